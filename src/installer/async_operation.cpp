/*
 * Keeps the figures of one operation as its routine reports them and moves a run's shared totals
 * by the same amounts. Run resets the figures and starts the wrapped routine; the reports that
 * follow change them through Recounted, which takes the old share out of the totals and puts the
 * new one in. The two end reports also wake the frame loop.
 */
#include "installer/async_operation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/frame_waker.h"
#include "engine/log.h"
#include "engine/services.h"

namespace installer {

void Installer::OperationTotals::add(const OperationTotals& share, std::int32_t sign) {
    total += sign * share.total;
    current += sign * share.current;
    currentSize += sign * share.currentSize;
    keptUnits += sign * share.keptUnits;
    keptSize += sign * share.keptSize;
    completed += sign * share.completed;
    running += sign * share.running;
}

Installer::AsyncOperation::AsyncOperation(std::u16string name,
                                          std::shared_ptr<OperationTotals> totals)
    : m_name(std::move(name)), m_totals(std::move(totals)) {}

void Installer::AsyncOperation::Run(engine::ICoroutineExecutor& exec, std::int64_t total,
                                    engine::Routine routine) {
    Recounted([&] {
        m_error.reset();
        // The two sizes part ways here: 300 bytes give 1000 work units and a size of 300, and a
        // total of -1 gives 1000 units and a size of 0.
        m_total = std::max(total, MinimumTotal);
        m_size = std::max<std::int64_t>(total, 0);
        m_current = 0;
        m_kept = 0;
        m_state = AsyncState::Running;
    });
    ++s_changes;
    auto self = shared_from_this();
    exec.Start(Try(std::move(routine),
                   [self](const std::u16string& message, const std::exception_ptr& error) {
                       self->OnError(message, error);
                   }));
}

void Installer::AsyncOperation::Update(float progress) {
    // The default rounding mode rounds to nearest with ties to even.
    const double units = static_cast<double>(progress) * static_cast<double>(m_total);
    const auto current = static_cast<std::int64_t>(std::nearbyint(units));
    // Progress that moves by less than one unit changes nothing: with 1000 units, 0.2501 and
    // 0.2504 both round to 250.
    if (current != m_current) {
        Recounted([&] { m_current = current; });
        ++s_changes;
    }
}

namespace {

// Work units as bytes: below the minimum total both factors are under MinimumTotal, so the
// product cannot overflow.
std::int64_t sizeOf(std::int64_t units, std::int64_t total, std::int64_t size) {
    // Run sets at least MinimumTotal, so a zero total means Run has not been called; returning
    // here also avoids dividing by zero.
    if (total == 0) {
        return 0;  // not started
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(units, 0, total);
    // From MinimumTotal upwards one unit is one byte. Below it the units are scaled back: 500 of
    // 1000 units of a 300-byte bundle are 500 * 300 / 1000 = 150 bytes.
    return size >= Installer::AsyncOperation::MinimumTotal ? clamped : clamped * size / total;
}

}  // namespace

std::int64_t Installer::AsyncOperation::CurrentSize() const {
    return sizeOf(m_current, m_total, m_size);
}

std::int64_t Installer::AsyncOperation::KeptSize() const {
    return sizeOf(m_kept, m_total, m_size);
}

void Installer::AsyncOperation::Kept(float progress) {
    Recounted([&] {
        m_kept = static_cast<std::int64_t>(
            std::nearbyint(static_cast<double>(progress) * static_cast<double>(m_total)));
    });
}

void Installer::AsyncOperation::OnCompleted() {
    Recounted([&] {
        m_error.reset();
        m_state = AsyncState::Done;
        // The last Update may have stopped short of the end: the runtime's loading reports at most
        // half.
        m_current = m_total;
    });
    ++s_changes;
    wakeFrameLoop();
}

void Installer::AsyncOperation::OnError(std::u16string error, std::exception_ptr e) {
    if (e) {
        engine::logException(e);
    }
    // The figures stay where the failure found them; only the running count drops, and completed
    // does not rise.
    Recounted([&] {
        m_error = std::move(error);
        m_state = AsyncState::Error;
    });
    ++s_changes;
    wakeFrameLoop();
}

// An operation's end is news for the install run, which reads the totals again at its next frame:
// that frame is due at once, not after a frame's pause.
void Installer::AsyncOperation::wakeFrameLoop() {
    if (const auto& waker = engine::services().waker) {
        waker->wake();
    }
}

Installer::OperationTotals Installer::AsyncOperation::Share() const {
    return {m_total,
            m_current,
            CurrentSize(),
            m_kept,
            KeptSize(),
            m_state == AsyncState::Done ? 1 : 0,
            m_state == AsyncState::Running ? 1 : 0};
}

}  // namespace installer
