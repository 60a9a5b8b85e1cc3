// The Kestal16 instrument on the bench, and the chip codes by which the server tells platforms
// apart in the connected reply.
#include <array>
#include <utility>

#include "Kestal16Sim.h"
#include "bench/Identity.h"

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

// MDA_0 holds a program type in each of its eight nibbles.
constexpr int kTypeSlots = 8;

// Identity `seed`: serial and product words of its own in the manufacturer data, a type of its
// own in every type slot (1-4), and in every program thresholds and band gains, in the config the
// levels and tone, each in its field's range.
void stamp(Kestal16Instrument& k, int seed) {
    Memory& m = k.permanent;
    std::uint32_t types = 0;
    for (int slot = 0; slot < kTypeSlots; ++slot)
        types |= static_cast<std::uint32_t>((seed + slot) % 4 + 1) << (4 * slot);
    m.mda["MDA_0"] = static_cast<std::int32_t>(types);
    m.mda["MDA_1"] = 1601 + 16 * seed;
    m.mda["MDA_2"] = 0x100 * seed;
    m.mda["MDA_3"] = 4242 + 1000 * seed;
    m.config["Noise_Level"] = (3 + seed) % 8;
    m.config["Power_On_Level"] = seed % 4;
    m.config["Power_On_Delay"] = (seed + 1) % 4;
    m.config["Tone_Frequency"] = seed % 8;
    m.config["Prompt_Level"] = (7 + 3 - seed) % 7;
    for (std::size_t p = 0; p < m.programs.size(); ++p) {
        for (int band = 1; band <= 16; ++band) {
            const std::string b = std::to_string(band);
            const int step = static_cast<int>((p + static_cast<std::size_t>(band)) % 3);
            m.programs[p]["Comp_Threshold_" + b] = (9 + 4 * seed + step) % 32;
            m.programs[p]["BEQ_Gain_" + b] = (9 + 3 * seed + step) % 21;
        }
    }
    k.working = m;
}

// The manufacturer data but for MDA_0, which holds the program types a fitting sets.
bool factoryEntry(const std::string& name) {
    return name != "MDA_0";
}

std::vector<vt::bench::MemoryImage> images(Kestal16Instrument& k) {
    std::vector<vt::bench::MemoryImage> out;
    for (bool permanent : {false, true}) {
        Memory& m = permanent ? k.permanent : k.working;
        std::vector<std::int32_t> config, programs, types, factory;
        for (const auto& name : blockEntries(configBlock)) config.push_back(m.config[name]);
        for (unsigned block = 1; block < mdaBlock; ++block)
            for (const auto& name : blockEntries(block))
                programs.push_back(blockOf(m, block)[name]);
        // The types word a slot a word, so that a types word of the other ear shows in most of
        // them.
        for (const auto& name : blockEntries(mdaBlock)) {
            if (factoryEntry(name)) {
                factory.push_back(m.mda[name]);
                continue;
            }
            const auto word = static_cast<std::uint32_t>(m.mda[name]);
            for (int slot = 0; slot < kTypeSlots; ++slot)
                types.push_back(static_cast<std::int32_t>(word >> (4 * slot) & 0xFu));
        }
        out.push_back({"config", permanent, false, config});
        out.push_back({"programs", permanent, false, programs});
        out.push_back({"types", permanent, false, types});
        out.push_back({"mda", permanent, true, factory});
    }
    return out;
}

struct Registration {
    Registration() {
        vt::bench::Bench::registerInstrument("kestal16",
                                             [] { return std::make_shared<Kestal16Instrument>(); });
        vt::bench::IdentityKit kit;
        kit.matches = [](vt::bench::Instrument& i) {
            return dynamic_cast<Kestal16Instrument*>(&i) != nullptr;
        };
        kit.stamp = [](vt::bench::Instrument& i, int seed) {
            stamp(static_cast<Kestal16Instrument&>(i), seed);
        };
        kit.images = [](vt::bench::Instrument& i) {
            return images(static_cast<Kestal16Instrument&>(i));
        };
        kit.stock = [](vt::bench::Instrument&) { return std::make_shared<Kestal16Instrument>(); };
        vt::bench::registerIdentityKit(std::move(kit));
    }
} registration;

}  // namespace

Kestal16Instrument::Kestal16Instrument() : working(defaultMemory()), permanent(working) {}

namespace {

// Every value of a memory, config first, then each program, then the manufacturer data.
std::vector<std::int32_t> valuesOf(Memory& m) {
    std::vector<std::int32_t> words;
    for (unsigned block = 0; block < blockCount; ++block)
        for (const auto& name : blockEntries(block)) words.push_back(blockOf(m, block)[name]);
    return words;
}

}  // namespace

std::optional<vt::bench::Bits> Kestal16Instrument::answer(const vt::bench::Request& request) {
    vt::bench::Bits bits(request.answerBits, 0);
    putBitField(bits, 0, 16, replyMark | (static_cast<unsigned>(kestal16ChipCode) << 8));
    const unsigned header = bitField(request.bits, 0, 16);
    const auto command = static_cast<Command>(header & 0xFu);
    const unsigned block = (header >> 4) & 0xFu;
    if (command != Command::ReadBlock && command != Command::WriteBlock) {
        if (command == Command::Lock) {
            permanent = working;
            journal_.add(true, "Lock", 0, valuesOf(permanent));
        }
        return bits;
    }
    if (block >= blockCount) return std::nullopt;
    const auto& names = blockEntries(block);
    // A frame too short for the block is not taken: nothing half received lands in memory.
    if (request.bits.size() < 16 + 32 * names.size()) return std::nullopt;
    Entries& entries = blockOf(working, block);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (command == Command::WriteBlock)
            entries[names[i]] = static_cast<std::int32_t>(bitField(request.bits, 16 + 32 * i, 32));
        putBitField(bits, 16 + 32 * i, 32, static_cast<std::uint32_t>(entries[names[i]]));
    }
    if (command == Command::WriteBlock)
        journal_.add(false, "WriteBlock", static_cast<int>(block), valuesOf(working));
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
