#pragma once
// Time as the program sees it. Durations and timers use the monotonic reading; end times
// that a person reads use the wall clock. Tests own a ManualClock and move it by hand.
#include <atomic>
#include <chrono>

namespace base {

using Duration = std::chrono::nanoseconds;
// Time since an arbitrary start; only differences mean anything.
using Instant = std::chrono::time_point<std::chrono::steady_clock, Duration>;
using WallTime = std::chrono::system_clock::time_point;

using namespace std::chrono_literals;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual WallTime wallNow() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

// Starts at a fixed wall time so that tests that print dates are repeatable.
class ManualClock final : public Clock {
public:
    ManualClock() = default;
    explicit ManualClock(WallTime wallStart) : wallStart_(wallStart) {}

    Instant now() const override { return Instant(Duration(elapsed_.load())); }
    WallTime wallNow() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(Duration(elapsed_.load()));
    }
    void set(Duration sinceStart) { elapsed_ = sinceStart.count(); }
    void setWallStart(WallTime wall) { wallStart_ = wall; }

private:
    friend class ManualScheduler;
    std::atomic<Duration::rep> elapsed_{0};
    // 2026-01-01 00:00:00 UTC
    WallTime wallStart_{std::chrono::seconds(1767225600)};
};

// Seconds as a double, the unit most settings and texts use.
inline double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }
// Longer than anything is ever meant to wait, and far inside what a Duration or a WallTime
// holds: adding it to now stays a valid time.
inline constexpr double kLongestSeconds = 100.0 * 365.25 * 86400;
// Seconds from stored files and other processes may be anything: they are clamped to
// kLongestSeconds either way (NaN is zero) before converting, which is otherwise undefined.
inline Duration fromSeconds(double s) {
    if (!(s == s)) return Duration::zero();
    s = s < -kLongestSeconds ? -kLongestSeconds : s > kLongestSeconds ? kLongestSeconds : s;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

}  // namespace base
