// The desktop asynchronous file output: writes and background operations run on a small pool of
// threads that the writer starts as work needs them (never a thread per task). A write completes
// once its bytes are on disk. Each completion wakes the frame loop, when a waker is given.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/async_file.h"

namespace engine {
class FrameWaker;
}

namespace engine::desktop {

class ThreadedFileWriter final : public IAsyncFileWriter {
public:
    static constexpr std::size_t kDefaultThreads = 4;

    explicit ThreadedFileWriter(std::shared_ptr<FrameWaker> waker = nullptr,
                                std::size_t threads = kDefaultThreads);
    // Runs what is queued to its end, then ends the threads. Files and tasks may outlive the
    // writer: a file created by it can still be closed, not written.
    ~ThreadedFileWriter() override;

    std::unique_ptr<AsyncOutputFile> create(const std::filesystem::path& path) override;
    std::unique_ptr<AsyncFileTask> run(std::function<void()> operation) override;

    // The threads and their queue (threaded_file_writer.cpp), which the files it made refer to.
    class Pool;

private:
    std::shared_ptr<Pool> m_pool;
};

}  // namespace engine::desktop
