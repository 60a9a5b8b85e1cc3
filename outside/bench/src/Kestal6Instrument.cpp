/*
 * Simulates two instruments that answer bit frames. The first keeps parameters, configuration and
 * manufacturer data in a working and a permanent copy: loads touch the working copy, locks burn
 * one part into the permanent one, and a power cycle or GetEEPROMData restores the working copy.
 * Loads, locks and restores by command also go into a journal. The second answers detect pages
 * from a fixed table under a chosen chip code and gives other requests a bare header. Both take
 * settable faults, and their answers run under a mutex.
 */
#include "bench/Kestal6Instrument.h"

#include <algorithm>

#include "bench/BitFields.h"

namespace vt::bench {

namespace {

constexpr int kHeaderLow = 0x8B;  // low byte of every reply header
constexpr int kUnknownChip = 83;  // a chip code no platform uses

using bitfields::field;
using bitfields::put;

Kestal6Words wordsOf(const std::vector<std::uint8_t>& bits) {
    Kestal6Words w{};
    for (std::size_t j = 0; j < w.size(); ++j)
        w[j] = static_cast<std::uint16_t>(field(bits, 16 + 16 * j, 16));
    return w;
}

// Adds the first count words and keeps the low 16 bits, so 65535 and 2 give 1.
std::uint16_t sum(const Kestal6Words& w, std::size_t count) {
    unsigned s = 0;
    for (std::size_t j = 0; j < count; ++j) s += w[j];
    return static_cast<std::uint16_t>(s);
}

std::vector<std::int32_t> toWords(const Kestal6Words& w) {
    return {w.begin(), w.end()};
}

// Flattens the rows one after another, so the burn step can journal a block of rows and a single
// row through the same call.
template <std::size_t N>
std::vector<std::int32_t> toWords(const std::array<Kestal6Words, N>& rows) {
    std::vector<std::int32_t> words;
    for (const auto& row : rows) words.insert(words.end(), row.begin(), row.end());
    return words;
}

// A negative onlyCommand makes the fault apply to every command.
bool faultApplies(const Kestal6Faults& f, int command) {
    return f.onlyCommand < 0 || f.onlyCommand == command;
}

// The frame's command field has five bits, so 0 to 31 can be sent; Connected at 32 cannot clash
// with them.
enum Command {
    READParams = 0,
    READConfig = 1,
    READMDA = 2,
    LOADParams = 3,
    Detect = 4,
    LOADConfig = 5,
    LOADMDA = 6,
    LOCKParams = 7,
    LOCKConfig = 8,
    LOCKMDA = 9,
    AUDIO_ON = 10,
    SetVCActivePosition = 11,
    TestTone = 12,
    GetEEPROMData = 13,
    SetValidationMode = 14,
    PlayValidationTone = 15,
    Connected = 32,
};

}  // namespace

// Each of the three parts carries its own sum, and each sum leaves out the slot it is stored in.
// The parameter sum covers rows 0 to 9 plus the first two words of row 10, and the configuration
// sum covers words 0 to 3. Run it after any direct edit of the memory.
void Kestal6Memory::seal() {
    unsigned p = 0;
    for (std::size_t r = 0; r < 10; ++r) p += sum(params[r], 10);
    params[10][2] = static_cast<std::uint16_t>(p + params[10][0] + params[10][1]);
    config[4] = sum(config, 4);
    unsigned m = 0;
    // Row 9 stops after nine words because its tenth is the sum itself.
    for (std::size_t r = 0; r < 10; ++r) m += sum(mda[r], r == 9 ? 9 : 10);
    mda[9][9] = static_cast<std::uint16_t>(m);
}

Kestal6Instrument::Kestal6Instrument() {
    // A fresh instrument of this platform: platform id 20 in its manufacturer data.
    permanent_.mda[0][0] = 20;
    permanent_.mda[0][1] = 0x0102;  // algorithm version 1.2
    permanent_.mda[0][2] = 0x1000 | 7;
    permanent_.mda[0][3] = 600;
    // Must come before the copy, or the working memory would start with stale sums.
    permanent_.seal();
    working_ = permanent_;
}

// Loads that were never locked are lost; the command list, the journal and the other state stay as
// they are.
void Kestal6Instrument::powerCycle() {
    std::lock_guard guard(mutex_);
    working_ = permanent_;
}

std::vector<int> Kestal6Instrument::commands() const {
    std::lock_guard guard(mutex_);
    return commands_;
}

// Null words leave the body zero. The acknowledgement takes the place of the first word, so a
// reply carries one or the other; answer() never asks for both.
std::vector<std::uint8_t> Kestal6Instrument::reply(std::size_t answerBits,
                                                   const Kestal6Words* words, bool ack) const {
    std::vector<std::uint8_t> bits(answerBits, 0);
    put(bits, 0, kHeaderLow, 8);
    put(bits, 8, kChipCode, 7);
    if (words != nullptr)
        for (std::size_t j = 0; j < words->size(); ++j) put(bits, 16 + 16 * j, (*words)[j], 16);
    if (ack) put(bits, 16, 0x7FFF, 15);
    return bits;
}

// Decodes the frame, acts on it, then spoils the reply where a fault applies. Silence is an empty
// result. Unknown commands still get a plain header.
std::optional<std::vector<std::uint8_t>> Kestal6Instrument::answer(
    const std::vector<std::uint8_t>& request, std::size_t answerBits) {
    std::lock_guard guard(mutex_);
    // Requests carry the chip from bit 9, after five command bits and four item bits, while
    // replies carry it from bit 8.
    const int chip = static_cast<int>(field(request, 9, 7));
    const int command = chip == 0 ? Connected : static_cast<int>(field(request, 0, 5));
    const int item = static_cast<int>(field(request, 5, 4));
    if (chip != 0 && chip != kChipCode) return std::nullopt;  // another platform's frame
    // Listed before the fault check, so a command that goes unanswered still shows up.
    commands_.push_back(command);
    const bool faulty = faultApplies(faults_, command);
    if (faulty && faults_.noAnswer) return std::nullopt;

    const Kestal6Words data = wordsOf(request);
    Kestal6Words out{};
    const Kestal6Words* words = nullptr;
    bool ack = false;
    int checksumWord = -1;
    // Copies first and then journals the destination, so the entry shows what was burned. The
    // journal's item is the one from the frame, though the whole part is copied whatever the item.
    auto burn = [&](auto& to, const auto& from, const char* name) {
        to = from;
        journal_.add(true, name, item, toWords(to));
        ack = true;
        ++locks_;
    };
    switch (command) {
        case READParams:
            if (item <= 10) out = working_.params[static_cast<std::size_t>(item)];
            words = &out;
            // Row 10 holds the parameter sum in word 2. Naming the slot here lets the checksum
            // fault below find it.
            if (item == 10) checksumWord = 2;
            break;
        case READConfig:
            out = working_.config;
            words = &out;
            checksumWord = 4;
            break;
        case READMDA:
            if (item <= 9) out = working_.mda[static_cast<std::size_t>(item)];
            words = &out;
            if (item == 9) checksumWord = 9;
            break;
        case LOADParams:
            if (item <= 10) working_.params[static_cast<std::size_t>(item)] = data;
            // Journalled even when the item is past the last row and nothing was stored.
            journal_.add(false, "LOADParams", item, toWords(data));
            break;
        case LOADConfig:
            working_.config = data;
            journal_.add(false, "LOADConfig", item, toWords(data));
            break;
        case LOADMDA:
            if (item <= 9) working_.mda[static_cast<std::size_t>(item)] = data;
            journal_.add(false, "LOADMDA", item, toWords(data));
            break;
        case Detect: {
            // The detect pages are the identity words of the manufacturer data.
            const auto& m = permanent_.mda;
            if (item == 0) {
                out = m[0];
            } else {
                Kestal6Words page0 = m[0];
                out = Kestal6Words{m[1][0], m[1][1], m[1][2], m[1][3]};
                // The second page's sum covers both pages. If page 0 holds 20, 258, 4103 and 600
                // with zeros after them, and this page is zero, word 9 becomes 4981.
                out[9] = static_cast<std::uint16_t>(sum(page0, 10) + sum(out, 9));
                checksumWord = 9;
            }
            words = &out;
            break;
        }
        case LOCKParams:
            burn(permanent_.params, working_.params, "LOCKParams");
            break;
        case LOCKConfig:
            burn(permanent_.config, working_.config, "LOCKConfig");
            break;
        case LOCKMDA:
            burn(permanent_.mda, working_.mda, "LOCKMDA");
            break;
        case AUDIO_ON:
            // The low four bits count programs from 1, so 3 selects program 2 and 0 gives -1.
            activeProgram_ = static_cast<int>(data[0] & 0xF) - 1;
            ack = true;
            break;
        case SetVCActivePosition:
            vcPosition_ = data[0] & 0xFF;
            break;
        case TestTone:
            // The number of beeps travels in the item field and adds to the total.
            beeps_ += item;
            break;
        case SetValidationMode:
            validationMode_ = item;
            break;
        case GetEEPROMData:
            working_ = permanent_;
            journal_.add(false, "GetEEPROMData", item, {});
            break;
        default:
            break;
    }
    // Alters the outgoing copy only, so memory keeps its real sum and the next read without the
    // fault is right. A checksumWord of -1 means this reply has no sum to spoil.
    if (faulty && faults_.checksumOffByOne && checksumWord >= 0)
        out[static_cast<std::size_t>(checksumWord)] =
            static_cast<std::uint16_t>(out[static_cast<std::size_t>(checksumWord)] + 1);
    if (faulty && faults_.clearedAck) ack = false;
    std::vector<std::uint8_t> bits = reply(answerBits, words, ack);
    // Done last, because reply() has just written the proper chip code there.
    if (faulty && faults_.badHeader) put(bits, 8, kUnknownChip, 7);
    return bits;
}

// Detect frames here use a 4-bit command, a 4-bit page and an 8-bit chip, unlike the frames of the
// class above. Any frame that does not fit counts as Connected and gets the header alone.
std::optional<std::vector<std::uint8_t>> ForeignDetectInstrument::answer(
    const std::vector<std::uint8_t>& request, std::size_t answerBits) {
    std::lock_guard guard(mutex_);
    const bool detectPage =
        field(request, 0, 4) == 4 && static_cast<int>(field(request, 8, 8)) == chipCode_;
    const int command = detectPage ? 4 : Connected;
    const bool faulty = faultApplies(faults_, command);
    if (faulty && faults_.noAnswer) return std::nullopt;
    std::vector<std::uint8_t> bits(answerBits, 0);
    put(bits, 0, kHeaderLow, 8);
    put(bits, 8, static_cast<std::uint32_t>(faulty && faults_.badHeader ? kUnknownChip : chipCode_),
        7);
    if (detectPage) {
        const auto page = static_cast<std::size_t>(field(request, 4, 4));
        pagesAsked_.push_back(static_cast<int>(page));
        // A page past the table is still noted as asked and is answered with zeros.
        if (page < pages_.size())
            for (std::size_t j = 0; j < 4; ++j) put(bits, 16 + 16 * j, pages_[page][j], 16);
    }
    return bits;
}

std::vector<int> ForeignDetectInstrument::pagesAsked() const {
    std::lock_guard guard(mutex_);
    return pagesAsked_;
}

}  // namespace vt::bench
