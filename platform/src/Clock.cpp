/*
 * Supplies the process-wide time source and sleeper, falling back to real ones when none has been
 * set. Callers reach both through accessors that read an atomic pointer on each call, so a
 * replacement takes effect at the next call. The setters keep only the raw pointer, so a
 * replacement must outlive its use or be reset with nullptr first.
 */
#include "platform/Clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>

namespace vt {

std::chrono::steady_clock::time_point SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wallNow() const {
    return std::chrono::system_clock::now();
}

double timeScaleFromEnvironment() {
    const char* text = std::getenv("VELTARO_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // The whole text must be one finite number: "0.5x" stops at the x and gives 1, as do "nan" and
    // "-2".
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0) return 1.0;
    return value;
}

ScaledSleeper::ScaledSleeper() : scale_(timeScaleFromEnvironment()) {}
ScaledSleeper::ScaledSleeper(double scale) : scale_(scale < 0 ? 0 : scale) {}

void ScaledSleeper::sleepFor(std::chrono::milliseconds duration) {
    if (scale_ == 0 || duration.count() <= 0) return;
    // Fractional milliseconds survive the scaling: 5 ms at scale 0.1 sleeps 0.5 ms instead of
    // being cut to zero.
    std::this_thread::sleep_for(
        std::chrono::duration<double, std::milli>(static_cast<double>(duration.count()) * scale_));
}

void RecordingSleeper::sleepFor(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    waits_.push_back(duration);
}

std::vector<std::chrono::milliseconds> RecordingSleeper::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

std::chrono::milliseconds RecordingSleeper::total() const {
    std::lock_guard lock(mutex_);
    return std::accumulate(waits_.begin(), waits_.end(), std::chrono::milliseconds{0});
}

void RecordingSleeper::clear() {
    std::lock_guard lock(mutex_);
    waits_.clear();
}

namespace {
SystemClock& defaultClock() {
    static SystemClock instance;
    return instance;
}
ScaledSleeper& defaultSleeper() {
    // Built on first use, so the environment's scale is read once and later changes to the
    // variable have no effect here.
    static ScaledSleeper instance;
    return instance;
}
std::atomic<Clock*> currentClock{nullptr};
std::atomic<Sleeper*> currentSleeper{nullptr};
}  // namespace

Clock& clock() {
    Clock* c = currentClock.load();
    return c != nullptr ? *c : defaultClock();
}

void setClock(Clock* c) {
    currentClock.store(c);
}

Sleeper& sleeper() {
    Sleeper* s = currentSleeper.load();
    return s != nullptr ? *s : defaultSleeper();
}

void setSleeper(Sleeper* s) {
    currentSleeper.store(s);
}

}  // namespace vt
