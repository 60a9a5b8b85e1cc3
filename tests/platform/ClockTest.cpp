/*
 * Checks the time scale taken from the environment, where zero and positive numbers count and a
 * negative number or plain text gives 1, and the replaceable sleeper that waits go through.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

TEST(Clock, TimeScaleReadsTheEnvironmentAndRejectsNonsense) {
    struct Case {
        const char* value;
        double scale;
    } cases[] = {{"0", 0.0}, {"0.5", 0.5}, {"2", 2.0}, {"-1", 1.0}, {"abc", 1.0}, {"", 1.0}};
    for (const auto& c : cases) {
        setenv("VELTARO_TIME_SCALE", c.value, 1);
        EXPECT_DOUBLE_EQ(vt::timeScaleFromEnvironment(), c.scale) << c.value;
    }
    setenv("VELTARO_TIME_SCALE", "0", 1);
}

TEST(Clock, InjectedSleeperReceivesEveryWait) {
    vt::RecordingSleeper recording;
    vt::setSleeper(&recording);
    vt::sleeper().sleepFor(120ms);
    vt::sleeper().sleepFor(2000ms);
    // The sleeper is shared state, so it is reset before the local recorder goes away.
    vt::setSleeper(nullptr);
    EXPECT_EQ(recording.waits(), (std::vector<std::chrono::milliseconds>{120ms, 2000ms}));
    EXPECT_EQ(recording.total(), 2120ms);
}
