// One extraction operation: the numbers its routine reports, and the totals of a run's operations
// that each keeps up to date. The run owns its operations for one run; the routine holds its own
// only as IAsyncProgress.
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

// The figures of a run's operations summed. Each operation adds the change of its own figures at
// each step, so that the run reads its progress at no cost per operation; integer sums, so they
// equal the sums taken afresh.
struct Installer::OperationTotals {
    std::int64_t total = 0;        // work units
    std::int64_t current = 0;      // work units done
    std::int64_t currentSize = 0;  // bytes done
    std::int64_t keptUnits = 0;
    std::int64_t keptSize = 0;
    std::int32_t completed = 0;
    std::int32_t running = 0;

    // Adds `share` (sign 1) or takes it away (sign -1).
    void add(const OperationTotals& share, std::int32_t sign);
};

class Installer::AsyncOperation final : public IAsyncProgress,
                                        public std::enable_shared_from_this<AsyncOperation> {
public:
    // Totals below this count as this many units, so that an operation of unknown or tiny size
    // still weighs in the progress.
    static constexpr std::int64_t MinimumTotal = 1000;

    // Counted in `totals` when given.
    explicit AsyncOperation(std::u16string name, std::shared_ptr<OperationTotals> totals = nullptr);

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
    // What this operation adds to its totals.
    OperationTotals Share() const;
    // Makes `change` to the figures and moves the totals by as much.
    template <class Change>
    void Recounted(Change&& change) {
        const OperationTotals before = Share();
        change();
        if (m_totals) {
            m_totals->add(before, -1);
            m_totals->add(Share(), 1);
        }
    }

    static inline std::uint64_t s_changes = 0;

    std::int64_t m_total = 0;
    std::int64_t m_current = 0;
    std::int64_t m_kept = 0;
    std::int64_t m_size = 0;
    std::optional<std::u16string> m_error;
    AsyncState m_state = AsyncState::None;
    const std::u16string m_name;
    const std::shared_ptr<OperationTotals> m_totals;
};

}  // namespace installer
