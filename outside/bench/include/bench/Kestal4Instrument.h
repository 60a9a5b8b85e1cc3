#pragma once
// A simulated Kestal4 hearing instrument (chip 92): working and permanent memory of the
// parameter page (40 words) and the manufacturer data (100 words), answering the platform's
// 80- and 176-bit command frames, with fault switches per command and row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "bench/Bench.h"

namespace vt::bench {

struct VT_BENCH_API Kestal4Memory {
    std::array<std::uint16_t, 40> page{};  // word 37 the sum of words 0-36
    std::array<std::uint16_t, 100> mda{};  // word 98 the pass code, word 99 the sum of 0-98

    // Recomputes both sums from the other words.
    void seal();
};

// Faults of the answers to `command` (-1: every command) in `row` (frame number; -1: every row).
struct Kestal4Faults {
    bool wrongWord = false;  // another platform's identification word (chip 90)
    bool badSum = false;     // page, manufacturer-data and detect sums one too high
    bool silent = false;     // no answer at all
    bool noAck = false;      // locks and audio-on without acknowledgement bits
    int command = -1;
    int row = -1;
};

class VT_BENCH_API Kestal4Instrument final : public Instrument {
public:
    static constexpr int kChipField = 92;

    // A new instrument: Platform_ID 21, pass code 0, a page whose every value is in range.
    Kestal4Instrument();

    std::optional<Bits> answer(const Request& request) override;

    // Guard the accessors below with lock() while a driver may be talking to the chip.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    Kestal4Memory& working() { return working_; }
    Kestal4Memory& permanent() { return permanent_; }
    Kestal4Faults& faults() { return faults_; }

    // What the chip was told, for tests: the command field of every frame it answered (92 for
    // connected), and the rows of the page loads.
    std::vector<int> commands() const;
    std::vector<int> loadedRows() const;
    int activeProgram() const;
    int vcPosition() const;
    int beeps() const;
    bool muted() const;

private:
    mutable std::mutex mutex_;
    Kestal4Memory working_;
    Kestal4Memory permanent_;
    Kestal4Faults faults_;
    RecentRecord<int> commands_;
    std::vector<int> loadedRows_;
    int activeProgram_ = -1;
    int vcPosition_ = -1;
    int beeps_ = 0;
    bool muted_ = false;
};

}  // namespace vt::bench
