// The desktop asynchronous file output: each write runs on its own thread, which the file joins
// when the write is finished or the file is closed. A write completes once its bytes are on disk.
// Each background operation runs on its own thread too.
#pragma once

#include "engine/async_file.h"

namespace engine::desktop {

class ThreadedFileWriter final : public IAsyncFileWriter {
public:
    std::unique_ptr<AsyncOutputFile> create(const std::filesystem::path& path) override;
    std::unique_ptr<AsyncFileTask> run(std::function<void()> operation) override;
};

}  // namespace engine::desktop
