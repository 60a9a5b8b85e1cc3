#pragma once
// A simulated Kestal6 hearing instrument: working and permanent memory of the parameter,
// configuration and manufacturer-data pages, answering the platform's 176-bit command frames.
// Also the detect side of the foreign platforms a Kestal6 driver recognises.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "bench/RecentRecord.h"

#include "bench/Bench.h"

namespace vt::bench {

using Kestal6Words = std::array<std::uint16_t, 10>;

struct VT_BENCH_API Kestal6Memory {
    std::array<Kestal6Words, 11> params{};  // rows 2p, 2p+1 per program; row 10 word 2 checksum
    Kestal6Words config{};                  // word 4 checksum
    std::array<Kestal6Words, 10> mda{};     // row 9: word 8 pass code, word 9 checksum

    // Recomputes the three checksum words from the other words.
    void seal();
};

// Faults of the instrument's answers. `onlyCommand` limits them to one command code (-1: all).
struct Kestal6Faults {
    bool badHeader = false;         // the reply header names no known chip
    bool clearedAck = false;        // locks and audio-on answer without acknowledgement bits
    bool checksumOffByOne = false;  // read and detect checksums answered one too high
    bool noAnswer = false;          // the instrument stays silent
    int onlyCommand = -1;
};

class VT_BENCH_API Kestal6Instrument final : public Instrument {
public:
    static constexpr int kChipCode = 91;

    Kestal6Instrument();

    std::optional<Bits> answer(const Request& request) override {
        return answer(request.bits, request.answerBits);
    }

    // Answers one request frame (one byte per bit) with `answerBits` bits, or nullopt.
    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& request,
                                                    std::size_t answerBits);
    std::vector<MemoryWrite> journal() const override { return journal_.entries(); }

    // Guard the accessors below with lock() while a driver may be talking to the chip.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    Kestal6Memory& working() { return working_; }
    Kestal6Memory& permanent() { return permanent_; }
    Kestal6Faults& faults() { return faults_; }
    // Working memory := permanent memory, as after a power cycle.
    void powerCycle();

    // What the chip was told, for tests.
    std::vector<int> commands() const;  // command code of every frame answered
    int activeProgram() const { return activeProgram_; }
    int vcPosition() const { return vcPosition_; }
    int beeps() const { return beeps_; }
    int validationMode() const { return validationMode_; }
    int locks() const { return locks_; }

private:
    std::vector<std::uint8_t> reply(std::size_t answerBits, const Kestal6Words* words,
                                    bool ack) const;

    mutable std::mutex mutex_;
    Kestal6Memory working_;
    Kestal6Memory permanent_;
    Kestal6Faults faults_;
    MemoryJournal journal_;
    RecentRecord<int> commands_;
    int activeProgram_ = -1;
    int vcPosition_ = -1;
    int beeps_ = 0;
    int validationMode_ = 0;
    int locks_ = 0;
};

// An instrument of another platform as a Kestal6 driver sees it: it answers the connected
// frame with its own reply header and its detect pages in 80-bit frames.
class VT_BENCH_API ForeignDetectInstrument final : public Instrument {
public:
    ForeignDetectInstrument(int chipCode, std::vector<std::array<std::uint16_t, 4>> pages)
        : chipCode_(chipCode), pages_(std::move(pages)) {}

    std::optional<Bits> answer(const Request& request) override {
        return answer(request.bits, request.answerBits);
    }

    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& request,
                                                    std::size_t answerBits);
    Kestal6Faults& faults() { return faults_; }
    std::vector<int> pagesAsked() const;

private:
    int chipCode_;
    std::vector<std::array<std::uint16_t, 4>> pages_;
    Kestal6Faults faults_;
    mutable std::mutex mutex_;
    RecentRecord<int> pagesAsked_;
};

}  // namespace vt::bench
