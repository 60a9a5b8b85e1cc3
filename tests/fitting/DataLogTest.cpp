/*
 * Checks the statistics worked out from an instrument's event log: counts, shares of time in
 * percent, and intervals between power-ons. Each test builds a Log, which lays its events out in a
 * full-size buffer behind a header, and passes that header with a capacity to DataLogStatistics.
 * The read-out time, TotalHours, closes whatever the last event left open, so it matters as much
 * as the events do.
 */
#include <gtest/gtest.h>

#include <vector>

#include "logiclayer/unDataLog.h"

namespace {

using vt::logic::DataLogStatistics;
using vt::logic::Json;

// The header points into this object's own events, so a Log must outlive the header's use, and a
// copy's header would still point at the source's buffer.
struct Log {
    std::vector<TDataLogEvent> events;
    TDataLogStruct header{};
    Log(std::int32_t totalHours, std::vector<TDataLogEvent> list, std::int32_t totalNum = -1)
        : events(std::move(list)) {
        // Resizing may move the storage, so it has to come before data() is taken below. The added
        // entries are zeroed.
        events.resize(vt::logic::DataLogCapacity);
        header.TotalHours = totalHours;
        header.TotalNum = totalNum >= 0 ? totalNum : static_cast<std::int32_t>(list.size());
        header.Events = events.data();
    }
};

// Takes the time before the volume state, which defaults to 0, whereas the struct stores the
// volume state first.
TDataLogEvent Event(int kind, int program, int time, int vc = 0) {
    return {kind, program, vc, time};
}

// The span runs from the first event at 10 to the read-out at 110, so 100 hours make shares equal
// hours. Program 1 holds from 10 to 30, giving 20, and program 2 from 30 to 110, giving 80.
// Power-ons at 10 and 50 give intervals of 40 and 60.
TEST(DataLogStatistics, WorkedExampleGivesProgramSharesCountsAndPowerOnIntervals) {
    std::vector<TDataLogEvent> list{Event(1, 0, 10), Event(2, 1, 30), Event(1, 1, 50)};
    Log log(110, list, 3);
    Json stats = DataLogStatistics(log.header, vt::logic::DataLogCapacity);
    EXPECT_EQ(stats["TotalNum"], 3);
    EXPECT_EQ(stats["TotalHours"], 110);
    EXPECT_EQ(stats["StartupNum"], 2);
    EXPECT_EQ(stats["VCNum"], 1);
    EXPECT_EQ(stats["PBNum"], 0);
    EXPECT_EQ(stats["LowBatNum"], 0);
    EXPECT_EQ(stats["Program"], (Json{{"1", 20}, {"2", 80}, {"3", 0}, {"4", 0}, {"5", 0}}));
    EXPECT_EQ(stats["PowerOn"], (Json{{"0", 40}, {"1", 60}}));
    EXPECT_EQ(stats["VC"]["0"], 100);
    EXPECT_EQ(stats["LowBattery"], Json::object());
}

TEST(DataLogStatistics, LowBatteryPeriodsCloseAtTheNextEventOrAtTheReadOut) {
    {
        Log log(100, {Event(1, 0, 0), Event(4, 0, 60)}, 2);
        EXPECT_EQ(DataLogStatistics(log.header, 510)["LowBattery"], (Json{{"0", 100}}));
    }
    {
        // 4 opens at 10, closes at 20 (which opens nothing), 4 opens at 30 and runs to 60.
        Log log(60, {Event(4, 0, 10), Event(4, 0, 20), Event(4, 0, 30)}, 3);
        // The periods last 10 and 30 hours, and each is given as its share of their sum, 40.
        EXPECT_EQ(DataLogStatistics(log.header, 510)["LowBattery"], (Json{{"0", 25}, {"1", 75}}));
    }
}

// Intervals are taken modulo 256, so a gap of 300 hours counts as 44. The last interval runs to
// the read-out, but a lone power-on yields none at all.
TEST(DataLogStatistics, PowerOnIntervalsUnwrapTheClockAndNeedTwoPowerOns) {
    Log wrapped(5, {Event(1, 0, 250), Event(1, 0, 10)}, 2);  // 10 - 250 -> 16, 5 - 10 -> 251
    EXPECT_EQ(DataLogStatistics(wrapped.header, 510)["PowerOn"], (Json{{"0", 16}, {"1", 251}}));
    Log longGap(400, {Event(1, 0, 0), Event(1, 0, 300)}, 2);  // 300 -> 44
    EXPECT_EQ(DataLogStatistics(longGap.header, 510)["PowerOn"], (Json{{"0", 44}, {"1", 100}}));
    Log single(50, {Event(1, 0, 10)}, 1);
    EXPECT_EQ(DataLogStatistics(single.header, 510)["PowerOn"], Json::object());
}

TEST(DataLogStatistics, GuardsAgainstZeroSpansCountsBeyondTheBufferAndOutOfRangeStates) {
    // Read-out at the first event's time: no span to share.
    Log zeroSpan(10, {Event(1, 0, 10)}, 1);
    Json stats = DataLogStatistics(zeroSpan.header, 510);
    EXPECT_EQ(stats["Program"], Json::object());
    EXPECT_EQ(stats["VC"], Json::object());

    // A period of zero length has no share to divide.
    Log zeroPeriod(10, {Event(4, 0, 10)}, 1);
    // The period opens at 10, the read-out time, and is still listed, with share 0.
    EXPECT_EQ(DataLogStatistics(zeroPeriod.header, 510)["LowBattery"], (Json{{"0", 0}}));

    // No events at all.
    Log empty(10, {}, 0);
    stats = DataLogStatistics(empty.header, 510);
    EXPECT_EQ(stats["StartupNum"], 0);
    for (const char* name : {"Program", "VC", "LowBattery", "PowerOn"})
        EXPECT_EQ(stats[name], Json::object()) << name;

    // TotalNum beyond the buffer reads only the buffer (ASan would catch a read past it).
    Log overfull(100, {Event(2, 9, 0, 40), Event(2, -1, 50, -3)}, 100000);
    stats = DataLogStatistics(overfull.header, 510);
    EXPECT_EQ(stats["TotalNum"], 100000);
    EXPECT_EQ(stats["VCNum"], 2);
    EXPECT_EQ(stats["Program"], (Json{{"1", 100}, {"2", 0}, {"3", 0}, {"4", 0}, {"5", 0}}));

    Log negative(100, {Event(1, 0, 0)}, -5);
    EXPECT_EQ(DataLogStatistics(negative.header, 510)["StartupNum"], 0);
}

}  // namespace
