#pragma once
// Inside of the Kestal16 server stand-in: the shared state that the objects and the control
// API work on.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestal16sim/Kestal16Control.h"

namespace kestal16sim {

class Server;

constexpr unsigned replyMark = 139;  // bits 0-7 of every answer an instrument gives

struct Failure {
    int times = 0;
    Kestal16_TLB::HRESULT status = Kestal16_TLB::E_FAIL;
    std::u16string description;
};

struct State {
    std::vector<std::string> calls;
    std::map<std::string, Failure> failures;
    std::map<std::string, std::int16_t> codes;
    std::vector<float> frequencyResponse;
    Entries fitResult;
    std::optional<TargetSnapshot> lastTarget;
    std::vector<Entries> workAreas;
    std::vector<Server*> servers;
    int objects = 0;
    int targets = 0;
};

State& state();

// The failure injected for `operation` (or for "operation:detail"), consumed by this call.
std::optional<Failure> takeFailure(const std::string& operation, const std::string& detail = {});

std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);

// The platform whose instruments answer with this chip code.
std::optional<std::int16_t> platformOfChip(std::uint8_t chip);

// The entries of one block of a memory (Kestal16Control.h numbers the blocks).
Entries& blockOf(Memory& m, unsigned block);

// `count` bits of a frame from bit `first` on, bit i of the value at bit first + i.
inline unsigned bitField(const vt::bench::Bits& bits, std::size_t first, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = 0; i < count && first + i < bits.size(); ++i)
        value |= static_cast<unsigned>(bits[first + i] & 1u) << i;
    return value;
}
inline void putBitField(vt::bench::Bits& bits, std::size_t first, std::size_t count,
                        std::uint32_t value) {
    for (std::size_t i = 0; i < count && first + i < bits.size(); ++i)
        bits[first + i] = static_cast<std::uint8_t>((value >> i) & 1u);
}

// Entry names of the dictionaries.
const std::vector<std::string>& configEntries();
const std::vector<std::string>& programEntries();
const std::vector<std::string>& mdaEntries();

}  // namespace kestal16sim
