/*
 * Turns an instrument's event log into JSON statistics: event counts, percentages of time per
 * program and volume step, shares of low-battery spells, and hours between power-ons.
 * DataLogStatistics copies the usable events once and hands that copy to the helpers. They take
 * the events in stored order without sorting them, and measure the last stretch up to the log's
 * total hours. An empty log has to be answered before they run, because TimeInStates reads the
 * first event.
 */
#include "logiclayer/unDataLog.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "logiclayer/unTarget.h"

namespace vt::logic {
namespace {

// The kinds also index the counts array in DataLogStatistics, and PowerOn and LowBattery serve
// there as the bounds of the valid range.
constexpr int PowerOn = 1, VolumeChange = 2, PushButton = 3, LowBattery = 4;

// Time spent in each state (a program, or a volume step) between the events that switch it,
// the last one running until the read-out. `stateOf` answers the state an event switches to.
template <std::size_t N, class StateOf>
std::array<double, N> TimeInStates(const std::vector<TDataLogEvent>& events, double totalHours,
                                   StateOf stateOf) {
    std::array<double, N> time{};
    // Time in a state outside 0 to N-1 is dropped here but still belongs to the span, so the
    // shares may then add up to less than 100.
    auto add = [&](std::int32_t state, double span) {
        if (state >= 0 && static_cast<std::size_t>(state) < N)
            time[static_cast<std::size_t>(state)] += span;
    };
    std::int32_t current = stateOf(events.front());
    double last = events.front().EventTime;
    for (std::size_t i = 1; i < events.size(); ++i) {
        add(current, events[i].EventTime - last);
        current = stateOf(events[i]);
        last = events[i].EventTime;
    }
    // With events at hour 2 (state 0) and hour 5 (state 1) and a total of 10, state 0 gets 3 hours
    // and state 1 gets 5. Over the span of 8 that is 37.5 and 62.5 percent before rounding.
    add(current, totalHours - last);
    return time;
}

template <std::size_t N>
Json Shares(const std::array<double, N>& time, double span, int firstName) {
    Json shares = Json::object();
    // A zero span would divide by zero, so it gives an empty object.
    if (span == 0) return shares;
    for (std::size_t k = 0; k < N; ++k) {
        shares[std::to_string(static_cast<int>(k) + firstName)] =
            RoundHalfEven(time[k] / span * 100);
    }
    return shares;
}

Json LowBatteryShares(const std::vector<TDataLogEvent>& events, double totalHours) {
    std::vector<double> lengths;
    std::optional<double> openedAt;
    for (const TDataLogEvent& event : events) {
        // The next event of whatever kind ends an open spell, and that event does not open another
        // one.
        if (openedAt) {
            lengths.push_back(event.EventTime - *openedAt);
            openedAt.reset();
        } else if (event.EventKind == LowBattery) {
            openedAt = event.EventTime;
        }
    }
    if (openedAt) lengths.push_back(totalHours - *openedAt);
    double sum = 0;
    for (double length : lengths) sum += length;
    Json shares = Json::object();
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        // Each share is relative to the summed low-battery time, not to the whole log: spells of 2
        // and 6 hours give 25 and 75.
        shares[std::to_string(k)] = sum == 0 ? 0 : RoundHalfEven(lengths[k] * 100 / sum);
    }
    return shares;
}

// The instrument's clock wraps at 256 hours between power-ons.
std::int64_t UnwrappedInterval(std::int64_t d) {
    if (d > 256) return d - 256;
    // A power-on at 250 followed by one at 10 gives -240, which becomes 16 hours.
    if (d >= -255 && d <= -1) return d + 256;
    return d;
}

Json PowerOnIntervals(const std::vector<TDataLogEvent>& events, std::int32_t totalHours) {
    std::vector<std::int64_t> intervals;
    std::optional<std::int32_t> previous;
    for (const TDataLogEvent& event : events) {
        if (event.EventKind != PowerOn) continue;
        if (previous)
            intervals.push_back(UnwrappedInterval(std::int64_t{event.EventTime} - *previous));
        previous = event.EventTime;
    }
    Json result = Json::object();
    if (intervals.empty()) return result;  // fewer than two power-ons
    // The last power-on runs to the read-out, so power-ons at 10 and 30 with a total of 45 give 20
    // and 15.
    intervals.push_back(UnwrappedInterval(std::int64_t{totalHours} - *previous));
    for (std::size_t k = 0; k < intervals.size(); ++k) result[std::to_string(k)] = intervals[k];
    return result;
}

}  // namespace

Json DataLogStatistics(const TDataLogStruct& log, std::size_t capacity) {
    Json stats = Json::object();
    stats["TotalNum"] = log.TotalNum;
    stats["TotalHours"] = log.TotalHours;
    // A negative event count is treated as zero before the conversion to unsigned, and capacity
    // then bounds how many events are read from the buffer.
    std::size_t count = log.TotalNum > 0 ? static_cast<std::size_t>(log.TotalNum) : 0;
    if (count > capacity) count = capacity;
    if (log.Events == nullptr) count = 0;
    const std::vector<TDataLogEvent> events(log.Events, log.Events + count);

    int counts[5] = {};
    for (const TDataLogEvent& event : events) {
        if (event.EventKind >= PowerOn && event.EventKind <= LowBattery) ++counts[event.EventKind];
    }
    stats["StartupNum"] = counts[PowerOn];
    stats["VCNum"] = counts[VolumeChange];
    stats["PBNum"] = counts[PushButton];
    stats["LowBatNum"] = counts[LowBattery];

    if (events.empty()) {
        for (const char* name : {"Program", "VC", "LowBattery", "PowerOn"})
            stats[name] = Json::object();
        return stats;
    }
    const double totalHours = log.TotalHours;
    const double span = totalHours - events.front().EventTime;
    stats["Program"] = Shares(
        TimeInStates<5>(events, totalHours, [](const TDataLogEvent& e) { return e.EventProgram; }),
        span, 1);
    stats["VC"] = Shares(
        TimeInStates<32>(events, totalHours, [](const TDataLogEvent& e) { return e.EventVC; }),
        span, 0);
    stats["LowBattery"] = LowBatteryShares(events, totalHours);
    stats["PowerOn"] = PowerOnIntervals(events, log.TotalHours);
    return stats;
}

}  // namespace vt::logic
