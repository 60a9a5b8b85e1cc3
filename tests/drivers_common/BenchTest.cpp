#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "testsupport/TestSupport.h"

using vt::bench::Box;

namespace {
class BenchSettings : public vt::boxes::test::BoxTest {};
}  // namespace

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
                        "pcmcia = PCMCIA\\Paradigm-Microconnect-C9A4 | Card (COM5)\n");
    ASSERT_TRUE(bench().loadSettings((dir / "sim.txt").string()));
    EXPECT_NE(bench().slot(0), nullptr);
    EXPECT_EQ(bench().slot(1), nullptr);
    EXPECT_EQ(bench().box(Box::Hipro).firmware, "2.05");
    EXPECT_EQ(bench().box(Box::Hipro).userId, "XVQ D1");
    EXPECT_EQ(bench().box(Box::Noahlink).nlInitCode, 258);
    EXPECT_TRUE(bench().box(Box::EMiniTec).timingFailure);
    EXPECT_TRUE(bench().box(Box::CF2).absent);
    ASSERT_EQ(bench().pcmciaDevices().size(), 1u);
    EXPECT_EQ(bench().pcmciaDevices()[0].friendlyName, "Card (COM5)");
}

TEST_F(BenchSettings, MissingFileChangesNothing) {
    EXPECT_FALSE(bench().loadSettings("/nonexistent/sim.txt"));
    EXPECT_EQ(bench().slot(0), nullptr);
}

TEST_F(BenchSettings, SilentInstrumentLooksLikeAnEmptySlot) {
    struct Silent final : vt::bench::Instrument {
        std::optional<vt::bench::Bits> answer(const vt::bench::Request&) override { return std::nullopt; }
    };
    bench().insert(1, std::make_shared<Silent>());
    vt::bench::Request request;
    request.ear = 1;
    request.answerBits = 80;
    EXPECT_FALSE(bench().exchange(request).has_value());
}

TEST_F(BenchSettings, ShortAnswerIsPaddedToTheBitsTheBoxClocks) {
    struct Short final : vt::bench::Instrument {
        std::optional<vt::bench::Bits> answer(const vt::bench::Request&) override { return vt::bench::Bits{1, 1}; }
    };
    bench().insert(0, std::make_shared<Short>());
    vt::bench::Request request;
    request.answerBits = 16;
    auto answer = bench().exchange(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), 16u);
    EXPECT_EQ((*answer)[15], 0);
}

TEST_F(BenchSettings, TheCallRecordKeepsOnlyTheLatestCalls) {
    auto& bench = vt::bench::Bench::instance();
    bench.clearCalls();
    const std::size_t kept = vt::bench::RecentRecord<std::string>::kKept;
    for (std::size_t i = 0; i < kept + 5; ++i)
        bench.record(vt::bench::Box::Hipro, "Call" + std::to_string(i));
    const auto calls = bench.calls(vt::bench::Box::Hipro);
    ASSERT_EQ(calls.size(), kept);
    EXPECT_EQ(calls.front(), "Call5");
    EXPECT_EQ(calls.back(), "Call" + std::to_string(kept + 4));
    bench.clearCalls();
}
