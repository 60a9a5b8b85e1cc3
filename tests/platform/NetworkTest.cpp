// The network probe and its override.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Network.h"

namespace {

TEST(Network, TheOverrideDecidesWhateverTheInterfacesSay) {
    setenv("VELTARO_NETWORK", "OFFLINE", 1);
    EXPECT_FALSE(vt::network::connected());
    // Small letters here and capitals above: case does not matter.
    setenv("VELTARO_NETWORK", "online", 1);
    EXPECT_TRUE(vt::network::connected());
    // The environment belongs to the whole process, so a leftover override would reach later
    // tests.
    unsetenv("VELTARO_NETWORK");
}

TEST(Network, OnlyTheTwoWordsOverride) {
    EXPECT_EQ(vt::network::parseOverride("Online"), true);
    EXPECT_EQ(vt::network::parseOverride("offline"), false);
    // The last word ends in a blank, which is not trimmed away.
    for (const char* other : {"", "1", "yes", "online "}) {
        EXPECT_EQ(vt::network::parseOverride(other), std::nullopt) << other;
    }
}

}  // namespace
