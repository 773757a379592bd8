#include "engine/desktop/threaded_file_writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/desktop/unique_fd.h"
#include "engine/frame_waker.h"
#include "engine/log.h"

namespace engine::desktop {

// The threads and their queue. The threads share the queue's state, not the pool object, so that
// the pool may end on one of its own threads (a task that held the last reference to the writer):
// that thread is let go instead of joined, and leaves once the queue is empty.
class ThreadedFileWriter::Pool {
public:
    Pool(std::shared_ptr<FrameWaker> waker, std::size_t threads)
        : m_shared(std::make_shared<Shared>()), m_waker(std::move(waker)), m_limit(threads) {}

    ~Pool() {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stopping = true;
        }
        m_shared->ready.notify_all();
        for (std::thread& thread : m_threads) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    // Queues the job; a thread is started when none is idle and the limit allows one.
    void submit(std::function<void()> job) {
        std::unique_lock lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(job));
        if (m_shared->idle == 0 && m_threads.size() < m_limit) {
            m_threads.emplace_back([shared = m_shared] { work(*shared); });
        }
        lock.unlock();
        m_shared->ready.notify_one();
    }

    const std::shared_ptr<FrameWaker>& waker() const noexcept { return m_waker; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
        std::size_t idle = 0;
        bool stopping = false;
    };

    // Runs jobs until the pool ends and nothing is left queued.
    static void work(Shared& shared) {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            ++shared.idle;
            shared.ready.wait(lock, [&] { return shared.stopping || !shared.queue.empty(); });
            --shared.idle;
            if (shared.queue.empty()) {
                return;
            }
            std::function<void()> job = std::move(shared.queue.front());
            shared.queue.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what it held goes on this thread, before the lock is taken again
            lock.lock();
        }
    }

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<FrameWaker> m_waker;
    std::size_t m_limit;
    std::vector<std::thread> m_threads;  // changed only under m_shared->mutex by submit
};

namespace {

// The completion of one piece of work, which the owner waits for.
class Completion {
public:
    // release: publishes what the work wrote before it to whoever sees the flag set.
    void set() noexcept {
        m_done.store(true, std::memory_order_release);
        m_done.notify_all();
    }
    // relaxed: only the owner resets it, while no work runs for it; the queue's lock publishes
    // it to the work submitted next.
    void reset() noexcept { m_done.store(false, std::memory_order_relaxed); }
    // acquire: pairs with set(), so the work's results are visible once this gives true.
    bool isSet() const noexcept { return m_done.load(std::memory_order_acquire); }
    // acquire, as in isSet.
    void wait() const noexcept { m_done.wait(false, std::memory_order_acquire); }

private:
    std::atomic<bool> m_done{true};
};

// Signals the owner, then the frame loop. The job keeps what it signals alive (the owner may
// end as soon as it sees the completion), and wakes the loop only after publishing.
void complete(Completion& completion, const std::shared_ptr<FrameWaker>& waker) noexcept {
    completion.set();
    if (waker) {
        waker->wake();
    }
}

// The state a write shares with its job.
struct WriteState {
    std::error_code error;  // written by the job before the completion, read after it
    Completion completion;
};

class PooledOutputFile final : public AsyncOutputFile {
public:
    PooledOutputFile(UniqueFd fd, std::weak_ptr<ThreadedFileWriter::Pool> pool)
        : m_fd(std::move(fd)), m_pool(std::move(pool)), m_write(std::make_shared<WriteState>()) {}

    ~PooledOutputFile() override {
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
        if (!m_write->completion.isSet()) {
            throw std::logic_error("beginWrite while a write is in flight");
        }
        const std::shared_ptr<ThreadedFileWriter::Pool> pool = m_pool.lock();
        if (!pool) {
            throw std::logic_error("beginWrite after the file writer ended");
        }
        m_write->error.clear();
        m_write->completion.reset();
        // The file waits for the write before it closes, so the descriptor outlives the job.
        pool->submit(
            [fd = m_fd.get(), write = m_write, waker = pool->waker(), data = std::move(bytes)] {
                writeFully(fd, data, write->error);
                // Completion means the bytes are on disk, so a caller that records the file as
                // written afterwards never records what a power loss could take away.
                if (!write->error) {
                    syncData(fd, write->error);
                }
                complete(write->completion, waker);
            });
    }

    bool isCompleted() const override { return m_write->completion.isSet(); }

    void endWrite() override {
        m_write->completion.wait();
        if (std::error_code error = std::exchange(m_write->error, {})) {
            throw std::system_error(error);
        }
    }

    void close() override {
        m_write->completion.wait();
        if (std::error_code error = m_fd.close()) {
            throw std::system_error(error);
        }
    }

private:
    UniqueFd m_fd;
    std::weak_ptr<ThreadedFileWriter::Pool> m_pool;
    std::shared_ptr<WriteState> m_write;
};

// The state a task shares with its job, which may outlive the task's owner by a moment.
struct TaskState {
    std::exception_ptr error;  // set by the job before the completion, read after it
    Completion completion;
};

class PooledFileTask final : public AsyncFileTask {
public:
    explicit PooledFileTask(std::shared_ptr<TaskState> state) : m_state(std::move(state)) {}
    ~PooledFileTask() override { m_state->completion.wait(); }

    bool isCompleted() const override { return m_state->completion.isSet(); }

    void finish() override {
        m_state->completion.wait();
        if (std::exception_ptr error = std::exchange(m_state->error, nullptr)) {
            std::rethrow_exception(error);
        }
    }

private:
    std::shared_ptr<TaskState> m_state;
};

}  // namespace

ThreadedFileWriter::ThreadedFileWriter(std::shared_ptr<FrameWaker> waker, std::size_t threads)
    : m_pool(std::make_shared<Pool>(std::move(waker), threads == 0 ? 1 : threads)) {}

ThreadedFileWriter::~ThreadedFileWriter() = default;

std::unique_ptr<AsyncFileTask> ThreadedFileWriter::run(std::function<void()> operation) {
    auto state = std::make_shared<TaskState>();
    state->completion.reset();
    m_pool->submit([state, waker = m_pool->waker(), operation = std::move(operation)]() mutable {
        try {
            operation();
        } catch (...) {
            state->error = std::current_exception();
        }
        // What the operation held goes before its owner hears that it has finished.
        operation = nullptr;
        complete(state->completion, waker);
    });
    return std::make_unique<PooledFileTask>(std::move(state));
}

std::unique_ptr<AsyncOutputFile> ThreadedFileWriter::create(const std::filesystem::path& path) {
    std::error_code error;
    UniqueFd fd = openForWriting(path, false, error);
    if (error) {
        throw std::system_error(error, "Cannot create '" + path.string() + "'");
    }
    return std::make_unique<PooledOutputFile>(std::move(fd), m_pool);
}

}  // namespace engine::desktop
