// One extraction operation: the numbers its routine reports, read once per frame by the install
// run. The run owns its operations for one run; the routine holds its own only as IAsyncProgress.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "engine/coroutine_executor.h"
#include "engine/routine.h"
#include "installer/async_progress.h"
#include "installer/installer.h"

namespace installer {

class Installer::AsyncOperation final : public IAsyncProgress,
                                        public std::enable_shared_from_this<AsyncOperation> {
public:
    // Totals below this count as this many units, so that an operation of unknown or tiny size
    // still weighs in the progress.
    static constexpr std::int64_t MinimumTotal = 1000;

    explicit AsyncOperation(std::u16string name);

    // Marks the operation running and starts `routine`, wrapped by Try, on `exec`. Must be owned
    // by a shared_ptr: the wrapper keeps the operation alive until it has reported.
    void Run(engine::ICoroutineExecutor& exec, std::int64_t total, engine::Routine routine);

    std::int64_t Current() const { return m_current; }
    std::int64_t Total() const { return m_total; }
    // The bytes the operation was started with (0 for a negative size), and the part of them done:
    // Current scaled back from the work units, which count at least MinimumTotal.
    std::int64_t Size() const { return m_size; }
    std::int64_t CurrentSize() const;
    // The part of Current, in work units and in bytes, that an earlier run had done.
    std::int64_t KeptUnits() const { return m_kept; }
    std::int64_t KeptSize() const;
    const std::u16string& Name() const { return m_name; }
    const std::optional<std::u16string>& Error() const { return m_error; }
    AsyncState State() const { return m_state; }

    void Update(float progress) override;
    void OnCompleted() override;
    void Kept(float progress) override;

    // Counts every change of any operation's figures or state (main thread only), so that the
    // install run computes its progress again only in the frames after one changed.
    static std::uint64_t Changes() { return s_changes; }

private:
    // The failure step, also the error callback that Run gives to Try.
    void OnError(std::u16string error, std::exception_ptr e) override;
    static void wakeFrameLoop();

    static inline std::uint64_t s_changes = 0;

    std::int64_t m_total = 0;
    std::int64_t m_current = 0;
    std::int64_t m_kept = 0;
    std::int64_t m_size = 0;
    std::optional<std::u16string> m_error;
    AsyncState m_state = AsyncState::None;
    const std::u16string m_name;
};

}  // namespace installer
