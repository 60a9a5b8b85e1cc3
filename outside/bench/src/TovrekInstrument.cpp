/*
 * Simulates an instrument that answers bit frames out of two copies of a word page: working_,
 * which reads and loads use, and permanent_, which detection reports. answer is the entry point:
 * it decodes the header, applies the configured faults, runs one command and packs four data words
 * into the reply. LOAD changes the working page, LOCK copies it to the permanent one, and
 * GetEEPROMData copies it back. The mutex guards this state between answer and the accessors.
 */
#include "bench/TovrekInstrument.h"

#include <algorithm>

#include "bench/BitFields.h"

namespace vt::bench {

namespace {

constexpr int kUnknownChip = 83;

using bitfields::field;
using bitfields::put;

// Adds in unsigned and keeps the low 16 bits, so a total of 65537 comes back as 1.
std::uint16_t sumWords(const TovrekPage& page, int count) {
    unsigned s = 0;
    for (int i = 0; i < count; ++i) s += page[static_cast<std::size_t>(i)];
    return static_cast<std::uint16_t>(s);
}

// Values of the four-bit command field. Connected is also what answer substitutes for a frame
// addressed to chip 0, whatever its command bits say.
enum Command {
    READ = 0,
    LOAD = 1,
    LOCK = 2,
    AUDIO_ON = 3,
    Detect = 4,
    Cal = 5,
    SetVCStart = 6,
    GetVCStart = 7,
    Connected = 8,
    TestTone = 9,
    GetEEPROMData = 10,
    LoadVCTable = 11,
    SetValidationMode = 12,
    DoTone = 13,
    Mute = 15,
};

}  // namespace

TovrekInstrument::TovrekInstrument() {
    // Factory words where this platform keeps them; the rest of the page starts empty.
    permanent_[22] = static_cast<std::uint16_t>((kDirSpacing << 4) | (kMicCal << 7));
    // The manufacturer id sits in the high byte, where detectRow picks it up with a shift by 8.
    permanent_[30] = static_cast<std::uint16_t>((kCalInput << 4) | (kManfId << 8));
    permanent_[38] = kReserved1;
    permanent_[39] = kReserved2;
    permanent_[40] = kReserved3;
    permanent_[41] = 0x0001;  // program types
    permanent_[42] = 4711;    // product id
    permanent_[43] = 0x0002;
    permanent_[44] = 0x3039;  // serial number
    permanent_[53] = 20;      // volume-control position
    // Both pages start equal, so seal writes the same checksum into each.
    working_ = permanent_;
    seal();
}

// Word 51 holds the sum of words 0 to 50. LOAD does not call this: the sender supplies word 51 as
// the last word of row 12.
void TovrekInstrument::seal() {
    permanent_[51] = sumWords(permanent_, 51);
    working_[51] = sumWords(working_, 51);
}

std::vector<int> TovrekInstrument::commands() const {
    std::lock_guard guard(mutex_);
    return commands_;
}

std::vector<int> TovrekInstrument::rowsLoaded() const {
    std::lock_guard guard(mutex_);
    return rowsLoaded_;
}

// Word 53 lies outside the checksum and beyond the 52 words that LOCK and GetEEPROMData copy, so
// both pages are set here and no reseal is needed. A READ of row 13 returns it as the second word,
// since 4 * 13 = 52.
void TovrekInstrument::setVcPosition(int position) {
    std::lock_guard guard(mutex_);
    working_[53] = permanent_[53] = static_cast<std::uint16_t>(position);
}

// Takes no lock itself; answer calls it with the mutex held. Loaded words show up here only after
// a LOCK.
std::array<std::uint16_t, 4> TovrekInstrument::detectRow(int row) const {
    const TovrekPage& p = permanent_;
    const auto version = static_cast<std::uint16_t>((kAlgVerMajor << 8) | kAlgVerMinor);
    switch (row) {
        case 0:
            return {static_cast<std::uint16_t>(p[30] >> 8), version, p[38], p[39]};
        case 1:
            return {p[40], p[41], p[42], p[43]};
        case 2:
            return {p[44], p[45], p[46], p[47]};
        default: {
            // Sums the fifteen words sent before it across the four rows, cut to 16 bits on
            // return. Row numbers above 3 also land here.
            unsigned sum = (p[30] >> 8) + version + p[38] + p[39] + p[40];
            for (int i = 41; i <= 50; ++i) sum += p[static_cast<std::size_t>(i)];
            return {p[48], p[49], p[50], static_cast<std::uint16_t>(sum)};
        }
    }
}

std::optional<Bits> TovrekInstrument::answer(const Request& request) {
    std::lock_guard guard(mutex_);
    const Bits& in = request.bits;
    // Header layout: command in bits 0 to 3, item in bits 4 to 7, chip in bits 8 to 15.
    const int chip = static_cast<int>(field(in, 8, 8));
    const int command = chip == 0 ? Connected : static_cast<int>(field(in, 0, 4));
    const int item = static_cast<int>(field(in, 4, 4));
    if (chip != 0 && chip != kChipField) return std::nullopt;  // another platform's frame
    // A negative onlyCommand lets the faults hit every command. The silentFromRow test below
    // ignores this filter and concerns READ alone.
    const bool faulty = faults_.onlyCommand < 0 || faults_.onlyCommand == command;
    if (faulty && faults_.noAnswer) return std::nullopt;
    if (command == READ && faults_.silentFromRow >= 0 && item >= faults_.silentFromRow)
        return std::nullopt;
    // Comes after the silent exits, so requests that got no answer are not in the log.
    commands_.push_back(command);

    // Commands that change the chip act only on a whole frame: a box that clocks out the
    // header alone changes nothing.
    const bool whole = in.size() >= 80;
    // The data words start at bits 16, 32, 48 and 64, which makes a whole frame 80 bits long.
    std::array<std::uint16_t, 4> data{};
    for (std::size_t j = 0; j < 4; ++j)
        data[j] = static_cast<std::uint16_t>(field(in, 16 + 16 * j, 16));
    std::array<std::uint16_t, 4> out{};
    bool ack = false;
    int checksumWord = -1;
    switch (command) {
        case READ:
            // Rows are four words wide: row 12 covers words 48 to 51 and so ends with the
            // checksum. Rows 14 and 15 answer zeros.
            if (item < 14) std::copy_n(working_.begin() + 4 * item, 4, out.begin());
            if (item == 12) checksumWord = 3;
            break;
        case LOAD:
            if (whole && item < 13) {
                std::copy(data.begin(), data.end(), working_.begin() + 4 * item);
                rowsLoaded_.push_back(item);
            }
            break;
        case LOCK:
            // Without the value 6 in the first data word nothing is copied and no ack is sent.
            if (whole && data[0] == 0x6) {
                std::copy_n(working_.begin(), 52, permanent_.begin());
                ++locks_;
                ack = true;
            }
            break;
        case AUDIO_ON:
            // Programs are counted from 1 on the wire: a low nibble of 3 makes activeProgram_ 2,
            // and 0 is ignored without an ack.
            if (whole && (data[0] & 0xF) >= 1) {
                activeProgram_ = (data[0] & 0xF) - 1;
                ack = true;
            }
            break;
        case Detect:
            out = detectRow(item);
            if (item == 3) checksumWord = 3;
            break;
        case SetVCStart:
            if (whole && data[1] == 0x6) vcStart_ = data[0];
            break;
        case GetVCStart:
            out[0] = static_cast<std::uint16_t>(vcStart_);
            break;
        case TestTone:
            if (whole) beeps_ += data[0] & 0xFF;
            break;
        case GetEEPROMData:
            if (whole) std::copy_n(permanent_.begin(), 52, working_.begin());
            break;
        case LoadVCTable:
            if (whole && item < 8) {
                // resize keeps rows already stored and zeroes only new entries, so rows may arrive
                // in any order. Row 7 fills entries 28 to 31.
                vcTable_.resize(32, 0);
                std::copy(data.begin(), data.end(), vcTable_.begin() + 4 * item);
            }
            if (whole && item == 8 && data[1] == 6) vcTableSum_ = data[0];
            break;
        case SetValidationMode:
            // The mode travels in the item bits of the header, so no data word is read.
            validationMode_ = item;
            break;
        case DoTone:
            if (whole) tones_.push_back({data[0], data[1], data[2]});
            break;
        default:
            break;
    }
    // Only the outgoing copy is altered; the stored page keeps its checksum.
    if (faulty && faults_.checksumOffByOne && checksumWord >= 0) {
        out[static_cast<std::size_t>(checksumWord)] =
            static_cast<std::uint16_t>(out[static_cast<std::size_t>(checksumWord)] + 1);
    }
    if (faulty && faults_.clearedAck) ack = false;

    Bits bits(request.answerBits, 0);
    put(bits, 0, 0x8B, 8);
    put(bits, 8,
        static_cast<std::uint32_t>(faulty && faults_.badHeader ? kUnknownChip : kChipField), 8);
    for (std::size_t j = 0; j < 4; ++j) put(bits, 16 + 16 * j, out[j], 16);
    // Must follow the loop above, which would otherwise overwrite these 15 bits with the zeros in
    // out[0].
    if (ack) put(bits, 16, 0x7FFF, 15);
    return bits;
}

}  // namespace vt::bench
