/*
 * Pushes pairs of parameter name and message into a ParamErrorQueue and reads them back in order
 * through its two readers. GetNextParamError answers 0 whether or not an entry was left, so an
 * empty name marks the end, while pop_param_error tells it by its result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/common/ParamErrorQueue.h"

using vt::boxes::ParamErrorQueue;

TEST(ParamErrorQueue, FaultsComeBackInTheOrderPushedThenEmptyTexts) {
    ParamErrorQueue queue;
    EXPECT_EQ(queue.haveAnyParamErrors(), 0);
    EXPECT_EQ(queue.push_param_error("matrix_gain", "above 47"), 1);
    EXPECT_EQ(queue.push_param_error("MPO_level", "above 11"), 1);
    EXPECT_EQ(queue.push_param_error("VC_pos", "above 31"), 1);
    EXPECT_EQ(queue.haveAnyParamErrors(), 1);

    char name[20], message[100];
    for (const char* expected : {"matrix_gain", "MPO_level", "VC_pos"}) {
        EXPECT_EQ(queue.GetNextParamError(name, message), 0);
        EXPECT_STREQ(name, expected);
    }
    // The x bytes replace what the loop left behind, so the empty strings below can only come from
    // the read of the drained queue.
    std::memset(name, 'x', sizeof(name));
    std::memset(message, 'x', sizeof(message));
    EXPECT_EQ(queue.GetNextParamError(name, message), 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(message, "");
    EXPECT_EQ(queue.haveAnyParamErrors(), 0);
}

TEST(ParamErrorQueue, TextsAtTheirLimitsAreKeptWholeAndLongerOnesRefused) {
    ParamErrorQueue queue;
    const std::string name19(19, 'n'), message99(99, 'm');
    EXPECT_EQ(queue.push_param_error(name19.c_str(), message99.c_str()), 1);
    // 19 characters plus the terminator fill name[20], and 99 plus one fill message[100]. One
    // character more in either text refuses the whole pair, so size stays 1.
    EXPECT_EQ(queue.push_param_error(std::string(20, 'n').c_str(), "x"), 0);
    EXPECT_EQ(queue.push_param_error("x", std::string(100, 'm').c_str()), 0);
    EXPECT_EQ(queue.size(), 1u);
    char name[20], message[100];
    ASSERT_TRUE(queue.pop_param_error(name, message));
    EXPECT_EQ(std::string(name), name19);
    EXPECT_EQ(std::string(message), message99);
    EXPECT_FALSE(queue.pop_param_error(name, message));
}

TEST(ParamErrorQueue, ClearRemovesEveryEntry) {
    ParamErrorQueue queue;
    queue.push_param_error("a", "b");
    queue.push_param_error("c", "d");
    queue.clear_param_errors();
    EXPECT_TRUE(queue.param_errors_empty());
}
