#include "engine/scheduler.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/log.h"

namespace engine {

void detail::suspend(RoutineCoroutine leaf, const Suspension& suspension) noexcept {
    auto& promise = leaf.promise();
    Scheduler& scheduler = *promise.scheduler;
    auto& slot = scheduler.m_slots[promise.slot];
    slot.leaf = leaf;
    slot.wait = suspension.kind;
    slot.check = suspension.check;
    slot.context = suspension.context;
    if (suspension.kind == WaitKind::RealSeconds) {
        slot.deadline = scheduler.m_clock->now() + suspension.seconds;
    }
}

Scheduler::Scheduler(std::shared_ptr<IClock> clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        throw std::invalid_argument("Scheduler needs a clock");
    }
}

Scheduler::~Scheduler() {
    stopAll();
}

RoutineHandle Scheduler::start(Routine routine) {
    if (!routine.valid()) {
        throw std::invalid_argument("started an empty routine");
    }
    std::uint32_t index;
    if (!m_freeSlots.empty()) {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    auto root = routine.release();
    auto& promise = root.promise();
    promise.scheduler = this;
    promise.slot = index;
    auto& slot = m_slots[index];
    slot.root = root;
    slot.leaf = root;
    slot.wait = detail::WaitKind::None;
    slot.stopRequested = false;
    // Stamped with the frame in progress, so a step under way does not resume it again.
    slot.startedFrame = m_stepping ? m_frame : m_frame - 1;
    ++m_count;
    const RoutineHandle handle{index, slot.generation};
    resume(index, root);
    return handle;
}

void Scheduler::stop(RoutineHandle handle) {
    if (!isRunning(handle)) {
        return;
    }
    auto& slot = m_slots[handle.slot];
    slot.stopRequested = true;
    --m_count;
    if (slot.executing) {
        return;  // destroyed when its step ends; a running frame cannot be destroyed
    }
    release(handle.slot, nullptr);
}

void Scheduler::stopAll() {
    // Destructors may start or stop routines; go round until nothing is left.
    bool any = true;
    while (any) {
        any = false;
        for (std::uint32_t index = 0; index < m_slots.size(); ++index) {
            const auto& slot = m_slots[index];
            if (slot.root && !slot.stopRequested) {
                stop({index, slot.generation});
                any = true;
            }
        }
    }
}

void Scheduler::step() {
    ++m_frame;
    m_stepping = true;
    const double now = m_clock->now();
    // Indexed, not iterated: a step may start routines and grow the table.
    for (std::uint32_t index = 0; index < m_slots.size(); ++index) {
        const auto& slot = m_slots[index];
        if (!slot.root || slot.stopRequested || slot.startedFrame == m_frame) {
            continue;
        }
        if (isDue(index, now)) {
            resume(index, m_slots[index].leaf);
        }
    }
    m_stepping = false;
}

std::optional<double> Scheduler::nextWake() const noexcept {
    std::optional<double> wake;
    for (const auto& slot : m_slots) {
        if (!slot.root || slot.stopRequested) {
            continue;
        }
        // A routine started in this frame, or between frames, holds its wait already. One that
        // waits to be woken wants no frame of its own: the wake makes the loop's next frame due.
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        const double at = slot.wait == detail::WaitKind::RealSeconds ? slot.deadline
                          : slot.wait == detail::WaitKind::Woken     ? kInfinity
                                                                     : -kInfinity;
        wake = wake ? std::min(*wake, at) : at;
    }
    return wake;
}

bool Scheduler::awaitsWake() const noexcept {
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) {
        return slot.root && !slot.stopRequested && slot.wait == detail::WaitKind::Woken;
    });
}

bool Scheduler::isRunning(RoutineHandle handle) const noexcept {
    if (!handle.valid() || handle.slot >= m_slots.size()) {
        return false;
    }
    const auto& slot = m_slots[handle.slot];
    return slot.root && slot.generation == handle.generation && !slot.stopRequested;
}

bool Scheduler::isDue(std::uint32_t index, double now) {
    const auto& slot = m_slots[index];
    switch (slot.wait) {
        case detail::WaitKind::NextFrame:
            return true;
        case detail::WaitKind::RealSeconds:
            return now >= slot.deadline;
        case detail::WaitKind::Condition:
        case detail::WaitKind::Woken:
            break;
        case detail::WaitKind::None:
            return false;
    }
    // The condition is the routine's own code: its error ends the routine, nothing else.
    m_slots[index].executing = true;
    bool holds = false;
    std::exception_ptr error;
    try {
        holds = slot.check(slot.context);
    } catch (...) {
        error = std::current_exception();
    }
    m_slots[index].executing = false;
    if (error) {
        release(index, error);
        return false;
    }
    if (m_slots[index].stopRequested) {
        release(index, nullptr);
        return false;
    }
    return holds;
}

void Scheduler::resume(std::uint32_t index, detail::RoutineCoroutine coroutine) {
    m_slots[index].wait = detail::WaitKind::None;
    m_slots[index].executing = true;
    coroutine.resume();
    m_slots[index].executing = false;
    finishIfEnded(index);
}

void Scheduler::finishIfEnded(std::uint32_t index) {
    const auto& slot = m_slots[index];
    if (slot.stopRequested) {
        release(index, nullptr);
    } else if (slot.root.done()) {
        // The error is taken before the frame goes so that logging sees a live exception.
        auto error = std::exchange(slot.root.promise().error, nullptr);
        --m_count;
        m_slots[index].stopRequested = true;
        release(index, error);
    }
}

void Scheduler::release(std::uint32_t index, std::exception_ptr error) {
    auto& slot = m_slots[index];
    if (!slot.stopRequested) {
        --m_count;
    }
    auto root = slot.root;
    slot.root = {};
    slot.stopRequested = false;
    slot.wait = detail::WaitKind::None;
    // Generation 0 means "no routine", so it is skipped when the counter wraps.
    if (++slot.generation == 0) {
        slot.generation = 1;
    }
    m_freeSlots.push_back(index);
    root.destroy();
    if (error) {
        logException(error);
    }
}

}  // namespace engine
