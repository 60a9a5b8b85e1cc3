#pragma once
// A Tovrek driver core over HI-PRO with a Tovrek instrument in each slot of the bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "TovrekDriver.h"
#include "bench/Bench.h"
#include "bench/TovrekInstrument.h"

namespace tovrek::test {

class TovrekBench : public ::testing::Test {
protected:
    void SetUp() override {
        bench().reset();
        bench().insert(0, left);
        bench().insert(1, right);
        ASSERT_EQ(d.Tovrek_Set_interface_type(0), 0);
        ASSERT_EQ(d.Tovrek_Set_RL_channel(0), 0);
        ASSERT_EQ(d.Tovrek_Initialize(), 0);
    }
    static vt::bench::Bench& bench() { return vt::bench::Bench::instance(); }

    Tovrek_Params params() {
        Tovrek_Params p{};
        EXPECT_EQ(d.Tovrek_Get_params(1, p), 0);
        return p;
    }
    Tovrek_Config config() {
        Tovrek_Config c{};
        EXPECT_EQ(d.Tovrek_Get_config(1, c), 0);
        return c;
    }
    // Rows 0..12 of the instrument's page equal the driver's image of it.
    static void expectPage(const vt::bench::TovrekPage& instrument, const PageWords& driver) {
        for (int i = 0; i < kWrittenWords; ++i) {
            if (i == kChecksumWord) continue;  // the driver keeps 0 there after a read
            EXPECT_EQ(instrument[static_cast<std::size_t>(i)], driver[static_cast<std::size_t>(i)])
                << "word " << i;
        }
    }

    std::shared_ptr<vt::bench::TovrekInstrument> left =
        std::make_shared<vt::bench::TovrekInstrument>();
    std::shared_ptr<vt::bench::TovrekInstrument> right =
        std::make_shared<vt::bench::TovrekInstrument>();
    TovrekDriver d;
};

}  // namespace tovrek::test
