#include "engine/desktop/threaded_file_writer.h"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/desktop/unique_fd.h"
#include "engine/log.h"

namespace engine::desktop {
namespace {

class ThreadedOutputFile final : public AsyncOutputFile {
public:
    explicit ThreadedOutputFile(UniqueFd fd) : m_fd(std::move(fd)) {}

    ~ThreadedOutputFile() override {
        try {
            close();
        } catch (const std::exception& error) {
            // A destructor cannot raise; the owner that wanted the error calls close() itself.
            logException(error);
        }
    }

    void beginWrite(std::vector<std::uint8_t> bytes) override {
        if (!m_fd.valid()) {
            throw std::logic_error("beginWrite on a closed file");
        }
        if (m_writer.joinable()) {
            throw std::logic_error("beginWrite while a write is in flight");
        }
        m_error.clear();
        m_completed.store(false, std::memory_order_relaxed);
        m_writer = std::thread([this, data = std::move(bytes)] {
            writeFully(m_fd.get(), data, m_error);
            // Completion means the bytes are on disk, so a caller that records the file as
            // written afterwards never records what a power loss could take away.
            if (!m_error) {
                syncData(m_fd.get(), m_error);
            }
            m_completed.store(true, std::memory_order_release);
        });
    }

    bool isCompleted() const override { return m_completed.load(std::memory_order_acquire); }

    void endWrite() override {
        if (m_writer.joinable()) {
            m_writer.join();
        }
        if (std::error_code error = std::exchange(m_error, {})) {
            throw std::system_error(error);
        }
    }

    void close() override {
        if (m_writer.joinable()) {
            m_writer.join();
        }
        if (std::error_code error = m_fd.close()) {
            throw std::system_error(error);
        }
    }

private:
    UniqueFd m_fd;
    std::thread m_writer;
    std::error_code m_error;  // written by the writer thread before m_completed, read after join
    std::atomic<bool> m_completed{true};
};

class ThreadedFileTask final : public AsyncFileTask {
public:
    explicit ThreadedFileTask(std::function<void()> operation)
        : m_thread([this, operation = std::move(operation)] {
              try {
                  operation();
              } catch (...) {
                  m_error = std::current_exception();
              }
              m_completed.store(true, std::memory_order_release);
          }) {}

    ~ThreadedFileTask() override {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool isCompleted() const override { return m_completed.load(std::memory_order_acquire); }

    void finish() override {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (std::exception_ptr error = std::exchange(m_error, nullptr)) {
            std::rethrow_exception(error);
        }
    }

private:
    std::exception_ptr m_error;  // set by the thread before m_completed, read after join
    std::atomic<bool> m_completed{false};
    std::thread m_thread;  // last, so that it starts once the members above exist
};

}  // namespace

std::unique_ptr<AsyncFileTask> ThreadedFileWriter::run(std::function<void()> operation) {
    return std::make_unique<ThreadedFileTask>(std::move(operation));
}

std::unique_ptr<AsyncOutputFile> ThreadedFileWriter::create(const std::filesystem::path& path) {
    std::error_code error;
    UniqueFd fd = openForWriting(path, false, error);
    if (error) {
        throw std::system_error(error, "Cannot create '" + path.string() + "'");
    }
    return std::make_unique<ThreadedOutputFile>(std::move(fd));
}

}  // namespace engine::desktop
