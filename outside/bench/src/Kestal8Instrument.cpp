/*
 * Simulates an instrument with 18 rows of four words in a working and a permanent copy, a fixed
 * identity and a data log. answer() checks the chip, lists the command, applies faults and then
 * dispatches; log requests leave early through logAnswer. LOAD writes single working rows, LOCK
 * burns the whole memory, and GetEEPROMData reverses unlocked loads. Burns, loads and log resets
 * are journalled. One mutex is held through each answer and each accessor.
 */
#include "bench/Kestal8Instrument.h"

#include <algorithm>

#include "bench/BitFields.h"

namespace vt::bench {

namespace {

constexpr std::uint32_t kWordLow = 0x8B;
constexpr int kOtherChip = 90;

using bitfields::field;
using bitfields::put;

// Connected shares the 4-bit code range here, so a frame with code 8 and the right chip lands in
// the same case as an all-zero header.
enum Command {
    READ = 0,
    LOAD = 1,
    LOCK = 2,
    AUDIO_ON = 3,
    DETECT = 4,
    GetDataLog = 5,
    SetActive_VCPos = 6,
    Connected = 8,
    TestPrompt = 9,
    GetEEPROMData = 10,
    ResetDataLog = 11,
    SetValidationMode = 12,
    DoValTone = 13,
    Mute = 15,
};

// Leaves out the last word of the last row, where the sum itself is kept, so the result is the
// same before and after sealing.
std::uint16_t pageSum(const std::array<Kestal8Row, 18>& page) {
    unsigned s = 0;
    for (std::size_t r = 0; r < 18; ++r)
        for (std::size_t w = 0; w < 4; ++w)
            if (r != 17 || w != 3) s += page[r][w];
    return static_cast<std::uint16_t>(s);
}

// One program's rows in the instrument's own page layout: every code in range.
void newProgram(std::array<Kestal8Row, 18>& page, std::size_t p) {
    // Three 5-bit codes of 18 fill bits 0 to 14 (18 + 576 + 18432 = 19026) and leave bit 15 free.
    const auto bands = static_cast<std::uint16_t>(18 | 18 << 5 | 18 << 10);
    // input 0, preamps 4 and 4, matrix gain 15 as fine 3 and coarse 5
    page[3 * p] = {static_cast<std::uint16_t>(4 << 4 | 4 << 7 | 3 << 10 | 5 << 13), bands, bands,
                   bands};
    page[3 * p + 1] = {bands, 0, 0,
                       static_cast<std::uint16_t>(2 | 2 << 3 | 2 << 6 | 2 << 9 | 1 << 15)};
    page[3 * p + 2] = {static_cast<std::uint16_t>(2 | 2 << 3 | 2 << 6 | 2 << 9), 0x1111, 0x1111, 7};
}

}  // namespace

void Kestal8Memory::seal() {
    page[17][3] = pageSum(page);
}

Kestal8Instrument::Kestal8Instrument() {
    identity_.manf = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    auto& page = permanent_.page;
    for (std::size_t p = 0; p < 5; ++p) newProgram(page, p);
    // These three edits must follow newProgram, which assigns whole rows and would wipe them. Row
    // 3 is the first row of the second program, and its last word has bit 15 free.
    page[3][3] |= 1u << 15;                             // program 2's always-set bit
    // The existing 7 sits in the low bits, so the word becomes 7 + 384 = 391.
    page[5][3] |= static_cast<std::uint16_t>(12 << 5);  // microphone calibration 12
    page[14][3] |= static_cast<std::uint16_t>(identity_.manfId << 8);
    const auto& m = identity_.manf;
    // One reserved word, ten manufacturer words and the sum fill rows 15 to 17 exactly. The 0 in
    // the last slot is replaced by the seal.
    page[15] = {identity_.reserved1, m[0], m[1], m[2]};
    page[16] = {m[3], m[4], m[5], m[6]};
    page[17] = {m[7], m[8], m[9], 0};
    // Runs after all rows are final and before the copy, so both memories begin with a valid sum.
    permanent_.seal();
    working_ = permanent_;

    // Date, clock, four events, pointer after them; events of kinds 1-4.
    log_[0] = 0x0A1B2C;
    log_[1] = 0x000E10;
    log_[2] = 4;
    log_[3] = 4;
    // Each event has its kind above bit 16 and a value below: the first is 0x010100, the last
    // 0x040103.
    for (std::uint32_t k = 0; k < 4; ++k) log_[4 + k] = (k + 1) << 16 | (0x100 + k);
}

std::vector<int> Kestal8Instrument::commands() const {
    std::lock_guard guard(mutex_);
    return commands_;
}
std::vector<int> Kestal8Instrument::loadedRows() const {
    std::lock_guard guard(mutex_);
    return loadedRows_;
}
int Kestal8Instrument::activeProgram() const {
    std::lock_guard guard(mutex_);
    return activeProgram_;
}
int Kestal8Instrument::vcPosition() const {
    std::lock_guard guard(mutex_);
    return vcPosition_;
}
bool Kestal8Instrument::vcHighBit() const {
    std::lock_guard guard(mutex_);
    return vcHighBit_;
}
int Kestal8Instrument::validationMode() const {
    std::lock_guard guard(mutex_);
    return validationMode_;
}
std::array<int, 3> Kestal8Instrument::prompt() const {
    std::lock_guard guard(mutex_);
    return prompt_;
}
std::array<int, 3> Kestal8Instrument::tone() const {
    std::lock_guard guard(mutex_);
    return tone_;
}
bool Kestal8Instrument::muted() const {
    std::lock_guard guard(mutex_);
    return muted_;
}

// Sends one piece of the log as 101 values of 24 bits. Five transfers carry 505 values: the 504
// log words, then their sum as the last value of transfer 4. Higher transfer numbers get silence.
// It relies on answer() already holding the mutex and must not lock it again.
std::optional<Bits> Kestal8Instrument::logAnswer(const Request& request, int transfer) {
    if (transfer == faults_.silentLogTransfer || transfer > 4) return std::nullopt;
    Bits out(request.answerBits, 0);
    put(out, 0, kWordLow | kChipField << 8, 16);
    std::uint32_t sum = 0;
    // The sum wraps at 24 bits, the width of one value, so 0xFFFFFF plus 2 gives 1.
    for (const std::uint32_t v : log_) sum = (sum + v) & 0xFFFFFF;
    for (int k = 0; k < 101; ++k) {
        const int index = transfer * 101 + k;
        std::uint32_t value = 0;
        if (index < 504)
            value = log_[static_cast<std::size_t>(index)];
        else
            value = (sum + (faults_.badLogSum ? 1u : 0u)) & 0xFFFFFF;
        put(out, 16 + 24 * static_cast<std::size_t>(k), value, 24);
    }
    return out;
}

std::optional<Bits> Kestal8Instrument::answer(const Request& request) {
    std::lock_guard guard(mutex_);
    const Bits& in = request.bits;
    // Only the first 16 bits are looked at, or fewer if the request is shorter; an empty request
    // also counts as zero.
    const bool zero = std::none_of(
        in.begin(), in.begin() + static_cast<long>(std::min<std::size_t>(in.size(), 16)),
        [](std::uint8_t b) { return b != 0; });
    const int command = zero ? Connected : static_cast<int>(field(in, 0, 4));
    // Bit 15 is normally the top bit of the row, so the chip is compared on seven bits. For Mute
    // that bit belongs to the chip field, which is compared on all eight.
    const int chip = static_cast<int>(field(in, 8, command == Mute ? 8 : 7));
    if (!zero && chip != kChipField) return std::nullopt;  // another platform's frame
    // The row is split: its low four bits are at bit 4 and its fifth is at bit 15. Row 17 is sent
    // as 1 with bit 15 set.
    const int row = static_cast<int>(field(in, 4, 4) | field(in, 15, 1) << 4);
    commands_.push_back(command);

    // A negative command or row in faults_ matches all of them; both conditions must hold.
    const bool faulty = (faults_.command < 0 || faults_.command == command) &&
                        (faults_.row < 0 || faults_.row == row);
    if (faulty && faults_.silent) return std::nullopt;
    // The row serves as the transfer number. Leaving here means that, of the faults chosen by
    // command and row, only silence reaches a log reply; logAnswer has two of its own.
    if (command == GetDataLog) return logAnswer(request, row);

    Bits out(request.answerBits, 0);
    put(out, 0,
        kWordLow | static_cast<std::uint32_t>(faulty && faults_.wrongWord ? kOtherChip : kChipField)
                       << 8,
        16);
    auto words = [&](const Kestal8Row& w) {
        for (std::size_t j = 0; j < 4; ++j) put(out, 16 + 16 * j, w[j], 16);
    };
    auto ack = [&] {
        if (!(faulty && faults_.noAck)) put(out, 16, 0x7FFF, 15);
    };
    const std::uint16_t sumFault = faulty && faults_.badSum ? 1 : 0;
    switch (command) {
        case Connected:
            break;
        case READ:
            if (row < 18) {
                Kestal8Row w = working_.page[static_cast<std::size_t>(row)];
                // The last word of row 17 is the page sum; the fault changes this copy and not the
                // memory.
                if (row == 17) w[3] = static_cast<std::uint16_t>(w[3] + sumFault);
                words(w);
            } else if (row == 18) {
                // Row 18 lies past the stored rows and reports live state instead: program, volume
                // position, platform and packed versions. A negative position is sent as 0.
                words({static_cast<std::uint16_t>(activeProgram_),
                       static_cast<std::uint16_t>(std::max(vcPosition_, 0)),
                       static_cast<std::uint16_t>(identity_.platform),
                       static_cast<std::uint16_t>(identity_.algMinor | identity_.algMajor << 8 |
                                                  identity_.language << 12)});
            }
            break;
        case LOAD:
            if (row < 18) {
                Kestal8Row w{};
                for (std::size_t j = 0; j < 4; ++j)
                    w[j] = static_cast<std::uint16_t>(field(in, 16 + 16 * j, 16));
                // Rows are kept as sent and not resealed, so the sender has to load a matching sum
                // in row 17. Rows past 17 are neither stored nor journalled, but still get a
                // header.
                working_.page[static_cast<std::size_t>(row)] = w;
                loadedRows_.push_back(row);
                journal_.add(false, "LOAD", row, {w.begin(), w.end()});
            }
            break;
        case LOCK: {
            // Burns all 18 rows at once, and the journal entry lists their 72 words in row order.
            permanent_ = working_;
            std::vector<std::int32_t> all;
            for (const auto& w : permanent_.page) all.insert(all.end(), w.begin(), w.end());
            journal_.add(true, "LOCK", 0, all);
            ack();
            break;
        }
        case AUDIO_ON:
            // Programs are sent counting from 1, so 1 becomes 0. Switching audio on also ends a
            // mute.
            activeProgram_ = static_cast<int>(field(in, 16, 4)) - 1;
            muted_ = false;
            ack();
            break;
        case DETECT: {
            const auto& id = identity_;
            const auto& m = id.manf;
            const auto versions =
                static_cast<std::uint16_t>(id.algMinor | id.algMajor << 8 | id.language << 12);
            const std::array<Kestal8Row, 3> rows{
                {{static_cast<std::uint16_t>(id.manfId), versions,
                  static_cast<std::uint16_t>(id.platform), id.reserved1},
                 {m[0], m[1], m[2], m[3]},
                 {m[4], m[5], m[6], m[7]}}};
            // The sum in row 3 covers the words of all four detect rows, not just its own. The ten
            // manufacturer words set by the constructor add 1055 to it.
            unsigned s = static_cast<unsigned>(id.manfId + id.platform + id.reserved1) + versions;
            for (auto v : m) s += v;
            if (row < 3)
                words(rows[static_cast<std::size_t>(row)]);
            else if (row == 3)
                words({m[8], m[9], 0, static_cast<std::uint16_t>(s + sumFault)});
            break;
        }
        case SetActive_VCPos:
            // The position is the five-bit row, 0 to 31; its top bit is also kept apart so it can
            // be checked on its own.
            vcPosition_ = row;
            vcHighBit_ = field(in, 15, 1) != 0;
            break;
        case TestPrompt:
            // The cast to 16 signed bits keeps negative values: 0xFFFF is stored as -1.
            prompt_ = {static_cast<std::int16_t>(field(in, 16, 16)),
                       static_cast<std::int16_t>(field(in, 32, 16)),
                       static_cast<std::int16_t>(field(in, 48, 16))};
            break;
        case DoValTone:
            tone_ = {static_cast<std::int16_t>(field(in, 16, 16)),
                     static_cast<std::int16_t>(field(in, 32, 16)),
                     static_cast<std::int16_t>(field(in, 48, 16))};
            break;
        case GetEEPROMData:
            working_ = permanent_;
            break;
        case ResetDataLog:
            // Clears the date, clock and pointer words along with the events, so the log sum sent
            // afterwards is 0 unless a fault alters it.
            log_.fill(0);
            journal_.add(true, "ResetDataLog", 0, {});
            break;
        case SetValidationMode:
            validationMode_ = row;
            break;
        case Mute:
            muted_ = true;
            break;
        default:
            // Reached by codes 7 and 14, which have no case; they are listed but get no reply.
            return std::nullopt;
    }
    return out;
}

}  // namespace vt::bench
