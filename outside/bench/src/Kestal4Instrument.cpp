/*
 * Simulates an instrument that takes bit frames: a frame yields a chip, a command and an item, the
 * command acts on memory, and a reply is built with a header and either words, an acknowledgement
 * or zeros. Loads change the working memory only, the two lock commands copy their own part into
 * permanent memory, and GetEeprom copies everything back. Accepted commands are listed for later
 * inspection, and faults_ can silence or spoil chosen replies. One mutex covers the answering and
 * the accessors.
 */
#include "bench/Kestal4Instrument.h"

#include "bench/BitFields.h"

namespace vt::bench {

namespace {

using bitfields::field;
using bitfields::put;

// Word k follows the 16-bit header, so word 2 starts at bit 48.
std::uint16_t word(const Bits& bits, int k) {
    return static_cast<std::uint16_t>(field(bits, 16 + 16 * static_cast<std::size_t>(k), 16));
}

// Codes 0 to 15 come straight from the frame's 4-bit field. Connected lies outside that range, so
// it can never be mistaken for a code that was sent.
enum Command {
    Read = 0,
    Load = 1,
    Lock = 2,
    AudioOn = 3,
    Detect = 4,
    ReadMda = 5,
    LoadMda = 6,
    LockMda = 7,
    TestTone = 9,
    GetEeprom = 10,
    SetVc = 14,
    Mute = 15,
    Connected = 92,
};

constexpr int kForeignChip = 90;

}  // namespace

// Stores the low 16 bits of each sum in the slot just after the words it covers: a total of 70000
// is kept as 4464. Call it after the last change to the memory, as nothing else recomputes these
// sums.
void Kestal4Memory::seal() {
    unsigned p = 0;
    for (std::size_t i = 0; i < 37; ++i) p += page[i];
    page[37] = static_cast<std::uint16_t>(p);
    unsigned m = 0;
    for (std::size_t i = 0; i < 99; ++i) m += mda[i];
    mda[99] = static_cast<std::uint16_t>(m);
}

Kestal4Instrument::Kestal4Instrument() {
    auto& page = permanent_.page;
    // Program p owns the six words from 6p on, so the five programs fill words 0 to 29.
    for (std::size_t p = 0; p < 5; ++p) {
        page[6 * p] = 0x7000 | 4u << 3 | 4u << 6 | 1u;  // matrix gain 0, preamps 4, input 1
        page[6 * p + 1] = page[6 * p + 2] = page[6 * p + 3] = 0xCCCC;  // band codes 12
        page[6 * p + 4] = 6u << 12;                                    // threshold 6
        page[6 * p + 5] = 1u << 6;                                     // output limit 1
    }
    page[32] = 0x0200 | 7u;  // time constants 7
    auto& mda = permanent_.mda;
    mda[0] = 21;
    mda[1] = 0x0102;      // algorithm version 1.2
    mda[2] = 0x1000 | 7;  // layout 1, manufacturer 7
    mda[3] = 400;
    // Sealing comes before the copy so that the working memory starts with the same valid sums.
    permanent_.seal();
    working_ = permanent_;
}

std::vector<int> Kestal4Instrument::commands() const {
    std::lock_guard guard(mutex_);
    return commands_;
}
std::vector<int> Kestal4Instrument::loadedRows() const {
    std::lock_guard guard(mutex_);
    return loadedRows_;
}
int Kestal4Instrument::activeProgram() const {
    std::lock_guard guard(mutex_);
    return activeProgram_;
}
int Kestal4Instrument::vcPosition() const {
    std::lock_guard guard(mutex_);
    return vcPosition_;
}
int Kestal4Instrument::beeps() const {
    std::lock_guard guard(mutex_);
    return beeps_;
}
bool Kestal4Instrument::muted() const {
    std::lock_guard guard(mutex_);
    return muted_;
}

// An empty result means the instrument stays silent. Frames with the wrong chip are dropped before
// they are listed, while a frame silenced by a fault is still listed.
std::optional<Bits> Kestal4Instrument::answer(const Request& request) {
    std::lock_guard guard(mutex_);
    const Bits& in = request.bits;
    const int chip = static_cast<int>(field(in, 8, 8));
    const int code = static_cast<int>(field(in, 0, 4));
    const int item = static_cast<int>(field(in, 4, 4));
    if (chip != 0 && chip != kChipField) return std::nullopt;  // another platform's frame
    // Chip 0 is accepted only when code and item are 0 too; that frame counts as Connected.
    if (chip == 0 && (code != 0 || item != 0)) return std::nullopt;
    const int command = chip == 0 ? Connected : code;
    commands_.push_back(command);
    // A negative command or row in faults_ matches anything, so command 0 with row -1 affects
    // every Read.
    const bool faulty = (faults_.command < 0 || faults_.command == command) &&
                        (faults_.row < 0 || faults_.row == item);
    if (faulty && faults_.silent) return std::nullopt;

    // The reply has the length the request asked for and starts as zeros, so an item out of range
    // still gets a header with an empty body.
    Bits out(request.answerBits, 0);
    put(out, 0, 0x8B, 8);
    put(out, 8, faulty && faults_.wrongWord ? kForeignChip : kChipField, 8);
    const int sumBump = faulty && faults_.badSum ? 1 : 0;
    bool ack = false;
    auto putWords = [&](const std::uint16_t* words, int count) {
        for (int k = 0; k < count; ++k)
            put(out, 16 + 16 * static_cast<std::size_t>(k), words[k], 16);
    };
    switch (command) {
        case Read:
            if (item < 10) {
                std::array<std::uint16_t, 4> w{};
                for (std::size_t k = 0; k < 4; ++k)
                    w[k] = working_.page[4 * static_cast<std::size_t>(item) + k];
                // Row 9 starts at word 36, so its second word is word 37, the page sum. Only the
                // copy is altered, never the memory.
                if (item == 9) w[1] = static_cast<std::uint16_t>(w[1] + sumBump);
                putWords(w.data(), 4);
            }
            break;
        case Load:
            if (item < 10) {
                // The words are stored as sent, without sealing, so the sender must supply the
                // matching sum in row 9.
                for (int k = 0; k < 4; ++k)
                    working_.page[static_cast<std::size_t>(4 * item + k)] = word(in, k);
                loadedRows_.push_back(item);
            }
            break;
        case Lock:
            // Only the page is made permanent here; manufacturer words need LockMda.
            permanent_.page = working_.page;
            ack = true;
            break;
        case AudioOn:
            // The frame counts programs from 1: a sent 1 becomes 0, and a sent 0 becomes -1.
            activeProgram_ = static_cast<int>(field(in, 16, 4)) - 1;
            ack = true;
            break;
        case Detect: {
            // Frame 0: manufacturer words 0-9; frame 1: words 10-13 and the sum of all fourteen.
            const auto& m = permanent_.mda;
            if (item == 0) {
                putWords(m.data(), 10);
            } else if (item == 1) {
                putWords(m.data() + 10, 4);
                unsigned sum = 0;
                for (std::size_t i = 0; i < 14; ++i) sum += m[i];
                // Bit 160 is the tenth word slot (16 + 16 * 9); the slots between the four words
                // and the sum stay zero.
                put(out, 160, static_cast<std::uint16_t>(sum + static_cast<unsigned>(sumBump)), 16);
            }
            break;
        }
        case ReadMda:
            if (item < 10) {
                std::array<std::uint16_t, 10> w{};
                for (std::size_t k = 0; k < 10; ++k)
                    w[k] = working_.mda[10 * static_cast<std::size_t>(item) + k];
                // The last word of row 9 is word 99, the manufacturer sum.
                if (item == 9) w[9] = static_cast<std::uint16_t>(w[9] + sumBump);
                putWords(w.data(), 10);
            }
            break;
        case LoadMda:
            if (item < 10)
                for (int k = 0; k < 10; ++k)
                    working_.mda[static_cast<std::size_t>(10 * item + k)] = word(in, k);
            break;
        case LockMda:
            permanent_.mda = working_.mda;
            ack = true;
            break;
        case TestTone:
            beeps_ += static_cast<int>(field(in, 16, 8));
            break;
        case GetEeprom:
            // Drops all loads that were not locked, in both the page and the manufacturer words.
            working_ = permanent_;
            break;
        case SetVc:
            vcPosition_ = static_cast<int>(field(in, 16, 8));
            break;
        case Mute:
            muted_ = true;
            break;
        default:
            break;
    }
    // An acknowledgement is fifteen set bits where the first word would be. No command that sets
    // ack also puts words, so the two never collide.
    if (ack && !(faulty && faults_.noAck)) put(out, 16, 0x7FFF, 15);
    return out;
}

}  // namespace vt::bench
