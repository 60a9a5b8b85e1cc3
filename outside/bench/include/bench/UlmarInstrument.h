#pragma once
// A simulated instrument of the Ulmar page format (Ulmar, BrannicNR, BrannicNR of platform 22):
// a working and a permanent 52-word page answering 80-bit command frames row by row, row 12
// read only, a detect page built from the permanent factory words, a status word and a boot
// loader. Its frames are coded here, apart from the drivers' codec.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "bench/Bench.h"

namespace vt::bench {

using UlmarPage = std::array<std::uint16_t, 52>;

enum class UlmarKind { Ulmar, BrannicNR, BrannicNR22 };

// Faults of the instrument's answers; `onlyCommand` limits them to one command code (-1: all).
struct UlmarFaults {
    bool badHeader = false;   // the answers name a chip no platform uses
    bool clearedAck = false;  // locks and audio-on answer without acknowledgement bits
    bool checksumOffByOne =
        false;               // the page checksum (word 47) and the detect check word read one high
    bool noAnswer = false;   // the instrument stays silent
    int silentFromRow = -1;  // rows from this one on (reads, loads, detect pages) get no answer
    int onlyCommand = -1;
};

class VT_BENCH_API UlmarInstrument final : public Instrument {
public:
    explicit UlmarInstrument(UlmarKind kind = UlmarKind::Ulmar);

    std::optional<Bits> answer(const Request& request) override;

    // Guard the accessors below with lock() while a driver may be talking to the instrument.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    UlmarPage& working() { return working_; }
    UlmarPage& permanent() { return permanent_; }
    UlmarFaults& faults() { return faults_; }
    // In the boot loader the instrument answers only the status commands, with status word 7,
    // until a reset-status command.
    bool& bootLoader() { return bootLoader_; }
    // Working memory := permanent memory, as after a power cycle.
    void powerCycle();

    int chipCode() const { return chip_; }
    int platformId() const;
    // Sum of words 0..46, the value word 47 must hold.
    static std::uint16_t pageChecksum(const UlmarPage& page);

    std::vector<int> commands() const;  // command code of every frame answered
    int activeProgram() const { return activeProgram_; }
    int beeps() const { return beeps_; }
    int locks() const { return locks_; }
    bool muted() const { return muted_; }

private:
    std::array<std::uint16_t, 4> detectRow(int row) const;

    UlmarKind kind_;
    int chip_;
    mutable std::mutex mutex_;
    UlmarPage working_{};
    UlmarPage permanent_{};
    UlmarFaults faults_;
    bool bootLoader_ = false;
    std::vector<int> commands_;
    int activeProgram_ = -1;
    int beeps_ = 0;
    int locks_ = 0;
    bool muted_ = false;
};

}  // namespace vt::bench
