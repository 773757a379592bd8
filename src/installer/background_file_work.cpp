#include "installer/background_file_work.h"

#include "engine/async_file.h"
#include "engine/services.h"

namespace installer {

engine::Routine runInBackground(std::function<void()> operation) {
    auto task =
        engine::require(engine::services().fileWriter, "fileWriter").run(std::move(operation));
    // The file worker wakes the frame loop when the task completes.
    co_await engine::waitUntilWoken([&task] { return task->isCompleted(); });
    task->finish();
}

}  // namespace installer
