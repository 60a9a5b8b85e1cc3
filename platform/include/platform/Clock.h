#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vt {

// Injectable time source, so tests can run timers and time stamps deterministically.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

// Every fixed wait of the product goes through a sleeper.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clock.
class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
};

// Sleeps the given time multiplied by VELTARO_TIME_SCALE (default 1; 0 makes every wait zero).
class ScaledSleeper final : public Sleeper {
public:
    ScaledSleeper();  // reads VELTARO_TIME_SCALE
    explicit ScaledSleeper(double scale);
    void sleepFor(std::chrono::milliseconds duration) override;
    double scale() const { return scale_; }

private:
    double scale_;
};

// Records the waits instead of sleeping (for tests and benchmarks that report the fixed waits).
class RecordingSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::milliseconds duration) override;
    std::vector<std::chrono::milliseconds> waits() const;
    std::chrono::milliseconds total() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
};

// VELTARO_TIME_SCALE as a number; 1 when unset or unreadable, never negative.
double timeScaleFromEnvironment();

// Process-wide instances (each library has its own, as each keeps its own globals).
// Passing nullptr restores the default.
Clock& clock();
void setClock(Clock* clock);
Sleeper& sleeper();
void setSleeper(Sleeper* sleeper);

}  // namespace vt
