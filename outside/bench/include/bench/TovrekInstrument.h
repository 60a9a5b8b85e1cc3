#pragma once
// A simulated Tovrek hearing instrument: a working and a permanent 56-word page answering the
// platform's 80-bit command frames, a detect page built from its permanent factory words, the
// volume-control start and table, tones and validation mode.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "bench/Bench.h"

namespace vt::bench {

using TovrekPage = std::array<std::uint16_t, 56>;

// Faults of the instrument's answers. `onlyCommand` limits them to one command code (-1: all).
struct TovrekFaults {
    bool badHeader = false;         // answers name no known chip
    bool clearedAck = false;        // lock and audio-on answer without acknowledgement bits
    bool checksumOffByOne = false;  // page and detect checksums answered one too high
    bool noAnswer = false;          // the instrument stays silent
    int silentFromRow = -1;         // read frames of this row and later get no answer
    int onlyCommand = -1;
};

struct TovrekTone {
    int frequency, level, duration;
};

class VT_BENCH_API TovrekInstrument final : public Instrument {
public:
    static constexpr int kChipField = 88;
    // Factory words of a fresh instrument (unlike any driver default).
    static constexpr std::uint16_t kReserved1 = 0x0107, kReserved2 = 0x1234, kReserved3 = 0x00A5;
    static constexpr int kDirSpacing = 3, kMicCal = 17, kCalInput = 1;
    static constexpr int kAlgVerMajor = 2, kAlgVerMinor = 5, kManfId = 0x42;

    TovrekInstrument();

    std::optional<Bits> answer(const Request& request) override;

    // Guard the accessors below with lock() while a driver may be talking to the chip.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    TovrekPage& working() { return working_; }
    TovrekPage& permanent() { return permanent_; }
    TovrekFaults& faults() { return faults_; }
    // Word 51 := the 16-bit sum of words 0..50, on both pages.
    void seal();

    // Factory fields as this instrument keeps them in its page.
    static int dirSpacing(const TovrekPage& page) { return (page[22] >> 4) & 0x7; }
    static int micCal(const TovrekPage& page) { return (page[22] >> 7) & 0x1F; }
    static int calInput(const TovrekPage& page) { return (page[30] >> 4) & 0x1; }

    std::vector<int> commands() const;  // command code of every frame answered
    std::vector<int> rowsLoaded() const;
    int activeProgram() const { return activeProgram_; }
    int vcStart() const { return vcStart_; }
    void setVcPosition(int position);  // what row 13 reports
    std::vector<std::uint16_t> vcTable() const { return vcTable_; }
    std::uint16_t vcTableSum() const { return vcTableSum_; }
    std::vector<TovrekTone> tones() const { return tones_; }
    int beeps() const { return beeps_; }
    int validationMode() const { return validationMode_; }
    int locks() const { return locks_; }

private:
    std::array<std::uint16_t, 4> detectRow(int row) const;

    mutable std::mutex mutex_;
    TovrekPage working_{};
    TovrekPage permanent_{};
    TovrekFaults faults_;
    std::vector<int> commands_;
    std::vector<int> rowsLoaded_;
    int activeProgram_ = -1;
    int vcStart_ = 0;
    std::vector<std::uint16_t> vcTable_;
    std::uint16_t vcTableSum_ = 0;
    std::vector<TovrekTone> tones_;
    int beeps_ = 0;
    int validationMode_ = 0;
    int locks_ = 0;
};

}  // namespace vt::bench
