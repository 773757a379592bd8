// Asynchronous file output: a whole byte array written in the background, its completion polled,
// its error raised when the write is finished; and whole-file operations (a file replaced through
// a synced temporary one) run in the background the same way, so that no frame waits on a sync.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

// An open output file. At most one write is in flight. The destructor waits for a pending write
// and closes the file, so the file is closed however its owner ends.
class AsyncOutputFile {
public:
    virtual ~AsyncOutputFile() = default;

    // Starts writing the whole array at the current end of the file. Throws std::logic_error when a
    // write is already in flight or the file is closed.
    virtual void beginWrite(std::vector<std::uint8_t> bytes) = 0;
    // True once the write started by beginWrite has finished (successfully or not).
    virtual bool isCompleted() const = 0;
    // Waits for the write to finish and raises its error (std::system_error with the platform's
    // message, for example "No space left on device").
    virtual void endWrite() = 0;
    // Waits for a pending write and closes the file; raises std::system_error when closing fails.
    // Closing twice is harmless.
    virtual void close() = 0;
};

// A file operation running in the background. The destructor waits for it.
class AsyncFileTask {
public:
    virtual ~AsyncFileTask() = default;

    // True once the operation has ended (successfully or not).
    virtual bool isCompleted() const = 0;
    // Waits for the operation to end and raises the error it raised.
    virtual void finish() = 0;
};

class IAsyncFileWriter {
public:
    virtual ~IAsyncFileWriter() = default;

    // Starts running `operation` on a background thread; it touches files only, nothing of the
    // main thread's.
    virtual std::unique_ptr<AsyncFileTask> run(std::function<void()> operation) = 0;

    // Creates the file, truncating an existing one, and opens it for writing. Throws
    // std::system_error with the platform's message when it cannot.
    virtual std::unique_ptr<AsyncOutputFile> create(const std::filesystem::path& path) = 0;
};

}  // namespace engine
