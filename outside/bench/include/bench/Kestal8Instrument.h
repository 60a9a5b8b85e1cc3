#pragma once
// A simulated Kestal8 hearing instrument (chip 93): working and permanent memory of the
// parameter page (rows 0-17, row 17 word 3 the sum), the status row 18, the detect page and the
// event log, answering the platform's 80-bit command frames and 2440-bit log transfers, with
// fault switches per command and row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "bench/Bench.h"

namespace vt::bench {

using Kestal8Row = std::array<std::uint16_t, 4>;

struct VT_BENCH_API Kestal8Memory {
    std::array<Kestal8Row, 18> page{};

    // Recomputes the sum word (row 17, word 3) from the other 71 words.
    void seal();
};

// What the instrument says about itself (status row and detect page).
struct VT_BENCH_API Kestal8Identity {
    int platform = 23;
    int algMajor = 2;
    int algMinor = 5;
    int language = 1;  // English
    int manfId = 0x21;
    std::uint16_t reserved1 = 0x0815;
    std::array<std::uint16_t, 10> manf{};  // MANF_reserve_1 .. _10
};

// The log: DateCode, Clock, EventNum, EventPtr, then 500 events, 24 bits each.
using Kestal8Log = std::array<std::uint32_t, 504>;

// Faults of the answers to `command` (-1: every command) in `row` (row or transfer number;
// -1: every row).
struct Kestal8Faults {
    bool wrongWord = false;  // another platform's identification word (chip 90)
    bool badSum = false;     // page and detect sums one too high
    bool silent = false;     // no answer at all
    bool noAck = false;      // locks and audio-on without acknowledgement bits
    int command = -1;
    int row = -1;
    int silentLogTransfer = -1;  // this log transfer gets no answer
    bool badLogSum = false;      // the log's sum field one too high
};

class VT_BENCH_API Kestal8Instrument final : public Instrument {
public:
    static constexpr int kChipField = 93;

    // A new instrument: an in-range page whose manufacturer rows match its identity, and a
    // short log with one event of each kind 1 to 4.
    Kestal8Instrument();

    std::optional<Bits> answer(const Request& request) override;
    std::vector<MemoryWrite> journal() const override { return journal_.entries(); }

    // Guard the accessors below with lock() while a driver may be talking to the chip.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    Kestal8Memory& working() { return working_; }
    Kestal8Memory& permanent() { return permanent_; }
    Kestal8Identity& identity() { return identity_; }
    Kestal8Log& log() { return log_; }
    Kestal8Faults& faults() { return faults_; }

    // What the chip was told, for tests: the command field of every frame it answered (8 for
    // connected), the rows of the page loads, and the last prompt and tone arguments.
    std::vector<int> commands() const;
    std::vector<int> loadedRows() const;
    int activeProgram() const;
    int vcPosition() const;             // -1 until set
    bool vcHighBit() const;             // bit 15 of the last VC-position frame
    int validationMode() const;         // -1 until set
    std::array<int, 3> prompt() const;  // beeps, prompt 1, prompt 2 (all -1 until asked)
    std::array<int, 3> tone() const;    // frequency, level, duration
    bool muted() const;

private:
    std::optional<Bits> logAnswer(const Request& request, int transfer);

    mutable std::mutex mutex_;
    Kestal8Memory working_;
    Kestal8Memory permanent_;
    Kestal8Identity identity_;
    Kestal8Log log_{};
    Kestal8Faults faults_;
    MemoryJournal journal_;
    std::vector<int> commands_;
    std::vector<int> loadedRows_;
    int activeProgram_ = 0;
    int vcPosition_ = -1;
    bool vcHighBit_ = false;
    int validationMode_ = -1;
    std::array<int, 3> prompt_{-1, -1, -1};
    std::array<int, 3> tone_{-1, -1, -1};
    bool muted_ = false;
};

}  // namespace vt::bench
