// The scheduler's clock, injected: hosts use the real monotonic clock, tests a manual one that
// they advance frame by frame.
#pragma once

#include <chrono>

namespace engine {

class IClock {
public:
    virtual ~IClock() = default;
    // Real (unscaled) seconds since an arbitrary fixed point.
    virtual double now() const = 0;
};

class SteadyClock final : public IClock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class ManualClock final : public IClock {
public:
    double now() const override { return m_now; }
    void advance(double seconds) { m_now += seconds; }
    void set(double seconds) { m_now = seconds; }

private:
    double m_now = 0.0;
};

}  // namespace engine
