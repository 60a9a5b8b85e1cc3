/*
 * Checks the simulated bench that driver tests run against: its settings file, its two instrument
 * slots, the faults it plays and its record of calls. A driver call passes through enter(), which
 * records it, counts down pending faults and unplugging, and returns a code if the call is to
 * fail. Requests to an instrument go through exchange(), which picks the slot by ear and fits the
 * answer to the bits asked for. The tests share one bench instance, so state set in it outlives
 * the statement that set it. The last test leaves the boxes aside and compares the memory of
 * stamped and stock instruments.
 */
#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "bench/Identity.h"
#include "testsupport/TestSupport.h"

using vt::bench::Box;

namespace {
// Adds nothing to BoxTest; it gives these tests a suite name of their own.
class BenchSettings : public vt::boxes::test::BoxTest {};
}  // namespace

// A fail line reads function, count, code, split at colons with the blanks trimmed:
// "microcardSetSide : 2 : 11" gives count 2 and code 11. A repeated key adds a fault instead of
// replacing the first. In the pcmcia line the part after the bar is the friendly name.
TEST_F(BenchSettings, FileFillsSlotsSwitchesAndCards) {
    vt::test::TempDir dir;
    vt::test::writeFile(dir / "sim.txt",
                        "# manual run\n"
                        "left = Loopback\n"
                        "right = none\n"
                        "hipro.firmware = 2.05\n"
                        "hipro.user_id = XVQ D1\n"
                        "noahlink.init_code = 258\n"
                        "eminitec.timing_failure = 1\n"
                        "cf2.absent = 1\n"
                        "mcard.com_port = 5\n"
                        "mcard.fail = microcardSetSide : 2 : 11\n"
                        "mcard.fail = microcardInit\n"
                        "hipro.unplug_after = 4\n"
                        "pcmcia = PCMCIA\\Paradigm-Microconnect-C9A4 | Card (COM5)\n");
    ASSERT_TRUE(bench().loadSettings((dir / "sim.txt").string()));
    EXPECT_NE(bench().slot(0), nullptr);
    EXPECT_EQ(bench().slot(1), nullptr);
    EXPECT_EQ(bench().box(Box::Hipro).firmware, "2.05");
    EXPECT_EQ(bench().box(Box::Hipro).userId, "XVQ D1");
    EXPECT_EQ(bench().box(Box::Noahlink).nlInitCode, 258);
    EXPECT_TRUE(bench().box(Box::EMiniTec).timingFailure);
    EXPECT_TRUE(bench().box(Box::CF2).absent);
    EXPECT_EQ(bench().box(Box::Mcard).mcardComPort, 5);
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(bench().box(Box::Mcard).callFaults.size(), 2u);
    EXPECT_EQ(bench().box(Box::Mcard).callFaults[0].function, "microcardSetSide");
    EXPECT_EQ(bench().box(Box::Mcard).callFaults[0].remaining, 2);
    EXPECT_EQ(bench().box(Box::Mcard).callFaults[0].code, 11);
    // Without a code in the line the fault keeps none, and the caller's own default applies when
    // it strikes.
    EXPECT_FALSE(bench().box(Box::Mcard).callFaults[1].code.has_value());
    EXPECT_EQ(bench().box(Box::Hipro).callsUntilUnplug, 4);
    ASSERT_EQ(bench().pcmciaDevices().size(), 1u);
    EXPECT_EQ(bench().pcmciaDevices()[0].friendlyName, "Card (COM5)");
}

TEST_F(BenchSettings, MissingFileChangesNothing) {
    EXPECT_FALSE(bench().loadSettings("/nonexistent/sim.txt"));
    EXPECT_EQ(bench().slot(0), nullptr);
}

TEST_F(BenchSettings, SilentInstrumentLooksLikeAnEmptySlot) {
    struct Silent final : vt::bench::Instrument {
        std::optional<vt::bench::Bits> answer(const vt::bench::Request&) override {
            return std::nullopt;
        }
    };
    bench().insert(1, std::make_shared<Silent>());
    vt::bench::Request request;
    // Has to match the slot used in insert; otherwise the slot asked would be empty anyway and the
    // test would prove nothing.
    request.ear = 1;
    request.answerBits = 80;
    EXPECT_FALSE(bench().exchange(request).has_value());
}

// Two bits come back as sixteen, with zeros added at the end. The request leaves ear at its
// default, which reaches slot 0.
TEST_F(BenchSettings, ShortAnswerIsPaddedToTheBitsTheBoxClocks) {
    struct Short final : vt::bench::Instrument {
        std::optional<vt::bench::Bits> answer(const vt::bench::Request&) override {
            return vt::bench::Bits{1, 1};
        }
    };
    bench().insert(0, std::make_shared<Short>());
    vt::bench::Request request;
    request.answerBits = 16;
    auto answer = bench().exchange(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), 16u);
    EXPECT_EQ((*answer)[15], 0);
}

// enter() returns nothing when the call may go on. The 7 is the code for a fault that names none;
// the second fault brings its own 42. Four calls thus give none, 7, 42, none. The calls to the
// other function in between do not move the count, which goes by the name before the bracket.
TEST_F(BenchSettings, CallSwitchFailsTheNthCallOfItsFunctionOnce) {
    bench().failCall(Box::Noahlink, "_nl_readwrite", 2);
    bench().failCall(Box::Noahlink, "_nl_readwrite", 3, 42);
    const std::optional<int> expected[] = {std::nullopt, 7, 42, std::nullopt};
    for (const auto& want : expected) {
        EXPECT_EQ(bench().enter(Box::Noahlink, "_nl_is_initialized()", 7), std::nullopt)
            << "other functions";
        EXPECT_EQ(bench().enter(Box::Noahlink, "_nl_readwrite(0,16,0)", 7), want);
    }
    EXPECT_EQ(calls(Box::Noahlink).size(), 8u) << "failed calls are recorded too";
}

TEST_F(BenchSettings, UnpluggedBoxLosesItsSessionAfterTheCallsItWasGiven) {
    // Set by hand, so that there is a session to lose.
    bench().box(Box::Hipro).open = true;
    bench().unplug(Box::Hipro, 2);
    bench().enter(Box::Hipro, "SetEnableIO(1)", 5);
    bench().enter(Box::Hipro, "SetEnableIO(0)", 5);
    EXPECT_TRUE(bench().box(Box::Hipro).open);
    // Two calls were granted, so this third one finds the box gone.
    bench().enter(Box::Hipro, "SetEnableIO(1)", 5);
    EXPECT_FALSE(bench().box(Box::Hipro).open);
    EXPECT_TRUE(bench().box(Box::Hipro).absent);
    bench().plug(Box::Hipro);
    EXPECT_FALSE(bench().box(Box::Hipro).absent);
}

// A count of 0 and an empty function name each drop their line, while the file as a whole still
// counts as loaded.
TEST_F(BenchSettings, MalformedSwitchIsReportedAndIgnored) {
    vt::test::TempDir dir;
    vt::test::writeFile(dir / "sim.txt", "hipro.fail = SetSelectedHI:0\nhipro.fail = :2\n");
    ASSERT_TRUE(bench().loadSettings((dir / "sim.txt").string()));
    EXPECT_TRUE(bench().box(Box::Hipro).callFaults.empty());
}

TEST_F(BenchSettings, TheCallRecordKeepsOnlyTheLatestCalls) {
    // This local name hides the fixture's bench() for the rest of the test.
    auto& bench = vt::bench::Bench::instance();
    bench.clearCalls();
    const std::size_t kept = vt::bench::RecentRecord<std::string>::kKept;
    // Five calls more than the record holds push out Call0 to Call4, so the oldest one left is
    // Call5.
    for (std::size_t i = 0; i < kept + 5; ++i)
        bench.record(vt::bench::Box::Hipro, "Call" + std::to_string(i));
    const auto calls = bench.calls(vt::bench::Box::Hipro);
    ASSERT_EQ(calls.size(), kept);
    EXPECT_EQ(calls.front(), "Call5");
    EXPECT_EQ(calls.back(), "Call" + std::to_string(kept + 4));
    bench.clearCalls();
}

// Would catch: identities that leave a settings region alike on both ears or equal to the stock
// instrument, so that a block of one ear written to the other, or a reset, goes unseen.
TEST(BenchIdentities, EverySettingsRegionDiffersBetweenSeedsAndFromStock) {
    // Takes three instruments of each kind: one stamped with seed 1, one with seed 2, and one left
    // as it is made.
    for (const char* name : {"kestal6", "kestal4", "kestal8", "ulmar", "brannicnr", "tovrek"}) {
        SCOPED_TRACE(name);
        auto left = vt::bench::Bench::makeInstrument(name);
        auto right = vt::bench::Bench::makeInstrument(name);
        auto stock = vt::bench::Bench::makeInstrument(name);
        ASSERT_TRUE(left && right && stock);
        ASSERT_TRUE(vt::bench::stampIdentity(*left, 1));
        ASSERT_TRUE(vt::bench::stampIdentity(*right, 2));
        const auto l = vt::bench::memoryImages(*left);
        const auto r = vt::bench::memoryImages(*right);
        const auto s = vt::bench::memoryImages(*stock);
        // Regions are paired by index below, so the three lists must be equally long.
        ASSERT_EQ(l.size(), r.size());
        ASSERT_EQ(l.size(), s.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            SCOPED_TRACE(l[i].region);
            // Counts the words that differ, up to the end of the shorter list; a difference in
            // length adds nothing.
            auto differing = [&](const std::vector<std::int32_t>& other) {
                std::size_t n = 0;
                for (std::size_t w = 0; w < other.size() && w < l[i].words.size(); ++w)
                    n += l[i].words[w] != other[w];
                return n;
            };
            // Factory words and the page's tail hold nothing a fitting writes.
            if (l[i].factory || l[i].region == "tail") continue;
            // One or two differing words are not enough to pass.
            EXPECT_GE(differing(r[i].words), 3u);
            EXPECT_GE(differing(s[i].words), 3u);
        }
    }
}
