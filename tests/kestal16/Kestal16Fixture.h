#pragma once
// Every test starts from a fresh stand-in of the Kestal16 server found in the product folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UKestal16Server.h"
#include "kestal16sim/Kestal16Control.h"
#include "testsupport/TestSupport.h"

namespace kestal16test {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        devbridge::kestal16::SetServerFolder(vt::test::binDir());
        kestal16sim::reset();
    }
    void TearDown() override {
        devbridge::kestal16::SetServerFolder({});
        EXPECT_EQ(kestal16sim::liveObjects(), 0) << "server objects leaked";
    }
};

}  // namespace kestal16test
