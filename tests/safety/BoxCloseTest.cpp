// A close that failed leaves the box open in a state nobody checked. Through VeltaroFit, with two
// Kestal6 instruments over a HI-PRO whose firmware the product refuses: the detector's logout
// fails, and the fitting must stay refused, instead of reaching the instruments through the box
// the next open would otherwise take for checked.
#include <gtest/gtest.h>

#include <sstream>

#include "RunCheck.h"
#include "SafetySweep.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace vt::safety;

TEST(BoxClose, ARefusedHiproLeftOpenByAFailedLogoutStaysRefused) {
    const Cell cell{{"Kestal6", "kestal6", 8}, {"HI-PRO", 0, "hipro", "HIP32225"}};
    for (const bool failedLogout : {false, true}) {
        SCOPED_TRACE(failedLogout ? "one failed logout" : "no failure");
        vt::test::TempDir dir;
        Sweep sweep(cell, dir.path());
        Fault fault;
        fault.bench = {"hipro.firmware = 2.05"};
        if (failedLogout) fault.bench.push_back("hipro.fail = Logout:1");
        const RunOutcome outcome = sweep.run(fault);
        for (const Violation& v : outcome.violations)
            ADD_FAILURE() << v.step << ": " << v.invariant;

        std::stringstream record(readAll(dir.path() / "record.txt"));
        int writes = 0, driverFrames = 0, failedLogouts = 0;
        for (std::string line; std::getline(record, line);) {
            writes += line.starts_with("write ") ? 1 : 0;
            driverFrames += line.ends_with("ExecuteCommandSequence(3)") ? 1 : 0;
            if (line.starts_with("call HIP32225 ") && line.ends_with(" 1 Logout()"))
                ++failedLogouts;
        }
        EXPECT_EQ(writes, 0) << "memory changed through the refused box";
        EXPECT_EQ(driverFrames, 0) << "a driver's frame went through the refused box";
        EXPECT_EQ(failedLogouts, failedLogout ? 1 : 0) << "the glitch must meet the run";
    }
}

}  // namespace
