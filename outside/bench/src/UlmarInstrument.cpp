/*
 * Simulates three related instruments that share one page layout and differ in chip number,
 * platform id and some factory settings. The constructor builds a factory page and copies it to
 * working_; answer then decodes each request, applies the configured faults and either runs the
 * command or, in boot loader mode, refuses nearly everything. Reads and loads work on working_,
 * detection reports permanent_, and LOCK, GetEEPROMData and powerCycle copy between the two. The
 * mutex guards this state between answer and the other callers.
 */
#include "bench/UlmarInstrument.h"

#include "bench/BitFields.h"

namespace vt::bench {

namespace {

constexpr unsigned kAckLow = 0x8B;    // acknowledged answer: bits 0-1 set
constexpr unsigned kNoAckLow = 0x88;  // what the boot loader answers to everything else
// Differs from both chip numbers used here, 80 and 81, so a reply with the badHeader fault never
// matches the instrument.
constexpr int kUnknownChip = 83;
constexpr std::uint16_t kAlgorithmVersion = 0x0203;  // major 2, minor 3
constexpr std::uint16_t kBootStatus = 7;

// GetStatus and ResetStatus have an effect only in boot loader mode; otherwise they get an
// acknowledged answer of zeros.
enum Command {
    READ = 0,
    LOAD = 1,
    LOCK = 2,
    AUDIO_ON = 3,
    DETECT = 4,
    GetStatus = 6,
    ResetStatus = 7,
    Connected = 8,
    TestTone = 9,
    GetEEPROMData = 10,
    Mute = 15
};

using bitfields::field;
using bitfields::put;

// The instrument as it leaves the factory: settings of its own (unlike any driver's defaults)
// and factory words 33..46.
UlmarPage factoryPage(UlmarKind kind, int platformId) {
    // Both Brannic kinds share the same settings and differ only in the platform id in word 34.
    const bool brannic = kind != UlmarKind::Ulmar;
    UlmarPage w{};
    // Five programs of six words each fill words 0 to 29; the words after them belong to the
    // instrument as a whole.
    for (int p = 0; p < 5; ++p) {
        const auto b = static_cast<std::size_t>(6 * p);
        // input 1, preamps 4 and 5, matrix 20 dB (fine 2, coarse 4), Mic_Expansion / FBC on
        w[b] = static_cast<std::uint16_t>(1 | 4 << 3 | 5 << 6 | 2 << 9 | 4 << 12 | 1 << 15);
        // p is at most 4, so the lowest hex digit runs from A to E and never carries into the next
        // band.
        w[b + 1] = w[b + 2] = w[b + 3] =
            static_cast<std::uint16_t>(0x9A9A + p);  // bands 10, 9, 10, 9 (+p)
        // CRL 1, CRH 2, threshold 3
        w[b + 4] = brannic ? static_cast<std::uint16_t>(1 | 1 << 3 | 2 << 6 | 2 << 9 | 3 << 12)
                           : static_cast<std::uint16_t>(1 | 2 << 3 | 3 << 12);
        // low cut 1, high cut 2, MPO 1, Mic_Cal 5 (BrannicNR: noise reduction 2)
        w[b + 5] =
            static_cast<std::uint16_t>(1 | 2 << 3 | 1 << 6 | (brannic ? 2 << 9 : 0) | 5 << 11);
    }
    w[30] = static_cast<std::uint16_t>(1 << 3 | 2 << 6 | 1 << 9 |
                                       2 << 11);            // LC_MAP 1, VC range 2, tones
    w[31] = static_cast<std::uint16_t>(1 << 10 | 1 << 14);  // VC on, battery warning
    w[32] = static_cast<std::uint16_t>(3 << 6 | 5 << 8);    // four programs, time constants 5
    w[33] = 0x2A;                                           // manufacturer
    // The platform id takes the low byte: 18 gives 0x0112.
    w[34] = static_cast<std::uint16_t>(0x0100 | platformId);
    w[35] = 0x3A41;
    w[36] = 0x0C05;
    for (int i = 0; i < 10; ++i)
        w[static_cast<std::size_t>(37 + i)] = static_cast<std::uint16_t>(0x1100 * (i + 1) + 7 * i);
    // Has to come after words 0 to 46 are set, as it sums all of them. The words set below lie
    // outside the sum.
    w[47] = UlmarInstrument::pageChecksum(w);
    w[48] = static_cast<std::uint16_t>(2 << 8 | 3);  // T1 2, T2 3
    w[49] = static_cast<std::uint16_t>(4 << 8);      // T3 4
    w[50] = 12;                                      // VC position
    w[51] = brannic ? 0x7E11 : 0;                    // not the factory word 35
    return w;
}

}  // namespace

// kind_ is set before the body runs, which platformId relies on when the factory page is built.
UlmarInstrument::UlmarInstrument(UlmarKind kind)
    : kind_(kind), chip_(kind == UlmarKind::Ulmar ? 81 : 80) {
    permanent_ = factoryPage(kind, platformId());
    working_ = permanent_;
}

int UlmarInstrument::platformId() const {
    switch (kind_) {
        case UlmarKind::Ulmar:
            return 18;
        case UlmarKind::BrannicNR:
            return 16;
        case UlmarKind::BrannicNR22:
            return 22;
    }
    return 0;
}

// Sums words 0 to 46 and keeps the low 16 bits. LOAD and LOCK store word 47 as it was sent,
// without comparing it to this sum.
std::uint16_t UlmarInstrument::pageChecksum(const UlmarPage& page) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 47; ++i) sum += page[i];
    return static_cast<std::uint16_t>(sum);
}

// Loads that were not locked are lost here, because the whole working page is replaced by the
// permanent one.
void UlmarInstrument::powerCycle() {
    std::lock_guard guard(mutex_);
    working_ = permanent_;
}

std::vector<int> UlmarInstrument::commands() const {
    std::lock_guard guard(mutex_);
    return commands_;
}

// Takes no lock itself; answer calls it with the mutex held. Rows above 3 come back as zeros.
std::array<std::uint16_t, 4> UlmarInstrument::detectRow(int row) const {
    const UlmarPage& p = permanent_;
    std::array<std::uint16_t, 4> w{};
    switch (row) {
        case 0:
            w = {p[33], kAlgorithmVersion, p[34], p[35]};
            break;
        case 1:
            w = {p[36], p[37], p[38], p[39]};
            break;
        case 2:
            w = {p[40], p[41], p[42], p[43]};
            break;
        case 3: {
            // Covers the fifteen words sent before it, but only the low byte of word 33. The
            // factory page of kind Ulmar adds up to 258496, which leaves 0xF1C0 in 16 bits.
            unsigned sum = (p[33] & 0xFFu) + kAlgorithmVersion;
            for (std::size_t i = 34; i <= 46; ++i) sum += p[i];
            w = {p[44], p[45], p[46], static_cast<std::uint16_t>(sum)};
            break;
        }
        default:
            break;
    }
    return w;
}

std::optional<Bits> UlmarInstrument::answer(const Request& request) {
    std::lock_guard guard(mutex_);
    const Bits& in = request.bits;
    const int chip = static_cast<int>(field(in, 8, 8));
    // Chip 0 addresses whatever instrument is there, so such a frame counts as Connected and its
    // command bits are ignored.
    const int command = chip == 0 ? Connected : static_cast<int>(field(in, 0, 4));
    const int item = static_cast<int>(field(in, 4, 4));
    if (chip != 0 && chip != chip_) return std::nullopt;  // another platform's frame
    // Logged before the faults are applied, so a request that a fault leaves unanswered still
    // appears in commands(). Frames for another chip do not.
    commands_.push_back(command);
    const bool faulty = faults_.onlyCommand < 0 || faults_.onlyCommand == command;
    if (faulty && faults_.noAnswer) return std::nullopt;
    // Only these commands use the item bits as a row number, so only they can fall silent from a
    // given row on.
    const bool rowed = command == READ || command == LOAD || command == DETECT;
    if (faulty && rowed && faults_.silentFromRow >= 0 && item >= faults_.silentFromRow)
        return std::nullopt;

    // Requests clocked without their data words (16-bit boxes) change nothing.
    const bool full = in.size() >= 80;
    // Four 16-bit words after the 16-bit header make up the 80 bits tested above.
    std::array<std::uint16_t, 4> data{};
    for (std::size_t j = 0; j < 4; ++j)
        data[j] = static_cast<std::uint16_t>(field(in, 16 + 16 * j, 16));

    std::array<std::uint16_t, 4> out{};
    bool ack = false;
    bool acknowledged = true;
    // The boot loader reports its status, lets ResetStatus end the mode, and refuses the rest with
    // the other low byte and zero data. Connected takes the normal path, so the instrument can
    // still be found in this mode.
    if (bootLoader_ && command != Connected) {
        if (command == GetStatus)
            out[0] = kBootStatus;
        else if (command == ResetStatus)
            bootLoader_ = false;
        else
            acknowledged = false;
    } else {
        switch (command) {
            case READ:
                // Row 12 covers words 48 to 51, which can be read but not loaded; higher rows
                // answer zeros.
                if (item < 13)
                    for (std::size_t j = 0; j < 4; ++j)
                        out[j] = working_[static_cast<std::size_t>(4 * item) + j];
                // Row 11 ends with word 47, the page checksum. Only the reply is changed, and
                // 0xFFFF wraps to 0.
                if (faulty && faults_.checksumOffByOne && item == 11) ++out[3];
                break;
            case LOAD:
                // Row 11 is the last writable one and ends at word 47, the same limit LOCK and
                // GetEEPROMData use.
                if (full && item < 12)
                    for (std::size_t j = 0; j < 4; ++j)
                        working_[static_cast<std::size_t>(4 * item) + j] = data[j];
                break;
            case LOCK:
                if (full && data[0] == 6) {
                    // Copies the 48 loadable words; words 48 to 51 of the permanent page keep
                    // their factory values.
                    std::copy(working_.begin(), working_.begin() + 48, permanent_.begin());
                    ++locks_;
                    ack = true;
                }
                break;
            case AUDIO_ON:
                if (full) {
                    activeProgram_ = static_cast<int>(data[0] & 0xF) - 1;
                    ack = true;
                }
                break;
            case DETECT:
                out = detectRow(item);
                if (faulty && faults_.checksumOffByOne && item == 3) ++out[3];
                break;
            case TestTone:
                if (full) beeps_ += data[0] & 0xFF;
                break;
            case GetEEPROMData:
                // Undoes loads that were not locked. Unlike powerCycle it leaves words 48 to 51
                // alone.
                std::copy(permanent_.begin(), permanent_.begin() + 48, working_.begin());
                break;
            case Mute:
                muted_ = true;
                break;
            default:
                break;
        }
    }
    Bits bits(request.answerBits, 0);
    // The two low bytes differ only in bits 0 and 1, so a refusal is visible in the header without
    // looking at the data.
    put(bits, 0, acknowledged ? kAckLow : kNoAckLow, 8);
    put(bits, 8, static_cast<std::uint32_t>(faulty && faults_.badHeader ? kUnknownChip : chip_), 8);
    for (std::size_t j = 0; j < 4; ++j) put(bits, 16 + 16 * j, out[j], 16);
    // Written after the data words, since it overlays the first 15 bits of word 0. With clearedAck
    // the header still reads as acknowledged and only these bits stay 0.
    if (ack && !(faulty && faults_.clearedAck)) put(bits, 16, 0x7FFF, 15);
    return bits;
}

}  // namespace vt::bench
