// The Kestal16 instrument on the bench, and the chip codes by which the server tells platforms
// apart in the connected reply.
#include <array>
#include <utility>

#include "Kestal16Sim.h"

namespace kestal16sim {

namespace {

// (chip code, platform id)
constexpr std::array<std::pair<std::uint8_t, std::int16_t>, 14> ChipPlatforms = {{
    {90, 1},
    {85, 5},
    {89, 6},
    {88, 7},
    {87, 8},
    {86, 9},
    {84, 10},
    {80, 16},
    {81, 18},
    {82, 19},
    {91, 20},
    {92, 21},
    {93, 23},
    {kestal16ChipCode, kestal16Platform},
}};

constexpr unsigned replyMark = 139;  // bits 0-7 of every connected reply

struct Registration {
    Registration() {
        vt::bench::Bench::registerInstrument("kestal16",
                                             [] { return std::make_shared<Kestal16Instrument>(); });
    }
} registration;

}  // namespace

Kestal16Instrument::Kestal16Instrument() : working(defaultMemory()), permanent(working) {}

namespace {

// Every value of a memory, config first, then each program, then the manufacturer data.
std::vector<std::int32_t> valuesOf(const Memory& m) {
    std::vector<std::int32_t> words;
    auto add = [&](const Entries& entries) {
        for (const auto& [name, value] : entries) words.push_back(value);
    };
    add(m.config);
    for (const Entries& program : m.programs) add(program);
    add(m.mda);
    return words;
}

}  // namespace

void Kestal16Instrument::load(const Memory& values) {
    working = values;
    journal_.add(false, "Load", 0, valuesOf(working));
}

void Kestal16Instrument::lock() {
    permanent = working;
    journal_.add(true, "Lock", 0, valuesOf(permanent));
}

std::optional<vt::bench::Bits> Kestal16Instrument::answer(const vt::bench::Request& request) {
    vt::bench::Bits bits(request.answerBits, 0);
    const unsigned header = replyMark | (static_cast<unsigned>(kestal16ChipCode) << 8);
    for (std::size_t i = 0; i < bits.size() && i < 16; ++i)
        bits[i] = static_cast<std::uint8_t>((header >> i) & 1u);
    return bits;
}

std::optional<std::uint8_t> chipCodeOfPlatform(int platformId) {
    for (const auto& [chip, platform] : ChipPlatforms)
        if (platform == platformId) return chip;
    return std::nullopt;
}

std::optional<std::int16_t> platformOfChip(std::uint8_t chip) {
    for (const auto& [code, platform] : ChipPlatforms)
        if (code == chip) return platform;
    return std::nullopt;
}

std::shared_ptr<vt::bench::Instrument> instrumentOfPlatform(int platformId) {
    if (platformId == kestal16Platform) return std::make_shared<Kestal16Instrument>();
    const auto chip = chipCodeOfPlatform(platformId);
    if (!chip) return nullptr;
    return std::make_shared<vt::bench::LoopbackInstrument>(*chip);
}

}  // namespace kestal16sim
