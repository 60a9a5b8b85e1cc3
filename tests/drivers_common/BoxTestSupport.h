#pragma once
// A fresh bench, the product folder as program folder (GXVQ and the extension libraries are
// loaded from there) and a sleeper that records the fixed waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/Bench.h"
#include "platform/Clock.h"

namespace vt::boxes::test {

class BoxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }
    std::vector<std::string> calls(vt::bench::Box box) { return bench().calls(box); }

    vt::RecordingSleeper sleeper_;
};

// A request frame of `nbits` elements with a recognisable pattern.
std::vector<std::uint8_t> patternFrame(std::size_t nbits);

}  // namespace vt::boxes::test
