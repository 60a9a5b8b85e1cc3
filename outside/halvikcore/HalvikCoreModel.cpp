// The two product libraries of the stand-in ("3910": 16 bands, 8 channels; "angel4": 8 bands,
// 4 channels), their instruments on the bench and their response model.
#include <algorithm>
#include <cmath>

#include "HalvikCoreSim.h"
#include "bench/Identity.h"

namespace halvikcore {

namespace {

// The code that selects the larger product; the functions below treat other codes as the smaller
// one.
constexpr std::int16_t library3910 = 27;

const std::vector<Band> bands3910 = {
    {"125 Hz", 125}, {"500 Hz", 500},  {"1kHz", 1000}, {"1.5kHz", 1500},
    {"2kHz", 2000},  {"2.5kHz", 2500}, {"3kHz", 3000}, {"3.5kHz", 3500},
    {"4kHz", 4000},  {"4.5kHz", 4500}, {"5kHz", 5000}, {"5.5kHz", 5500},
    {"6kHz", 6000},  {"6.5kHz", 6500}, {"7kHz", 7000}, {"7.5kHz", 7500}};
const std::vector<Band> bandsAngel4 = {{"500 Hz", 500}, {"1 kHz", 1000}, {"2 kHz", 2000},
                                       {"3 kHz", 3000}, {"4 kHz", 4000}, {"5 kHz", 5000},
                                       {"6 kHz", 6000}, {"7 kHz", 7000}};
// Centre frequencies of channels 1 to 8. A product with 4 channels uses only the first four, so
// its top channel sits at 1500 Hz.
constexpr double channelFrequencies[] = {250, 500, 1000, 1500, 2300, 3500, 4500, 6000};

std::vector<std::string> wholeNumbers(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i));
    return texts;
}

// The parameter stores an index from 0 to max; its real value is base + index * step.
ParamDef numeric(std::string name, int max, int init, std::string unit, double base = 0,
                 double step = 1) {
    return {std::move(name), kindNumeric, 0, max, init, std::move(unit), base, step, {}};
}

// The value is an index into the texts, so the maximum follows from their number: three texts give
// 0 to 2.
ParamDef list(std::string name, std::vector<std::string> texts, int init) {
    const int max = static_cast<int>(texts.size()) - 1;
    return {std::move(name), kindList, 0, max, init, {}, 0, 1, std::move(texts)};
}

// Builds the list in a fixed order from the bands and channels of the product: 62 definitions for
// the 3910 (16 bands, 5 sets of 8 channel parameters, 6 others) and 33 for the other one, which
// has no "Noise Reduction".
std::vector<ParamDef> makeProgramDefs(std::int16_t code) {
    std::vector<ParamDef> defs;
    defs.push_back(numeric("WidebandGain", 36, 18, "dB"));
    // The base of 80 makes the initial index 30 stand for 110 dB.
    defs.push_back(numeric("AGCO", 40, 30, "dB", 80));
    for (const Band& band : bandsOf(code)) defs.push_back(numeric(band.name, 24, 6, "dB"));
    const int n = channelsOf(code);
    // Ratios start at 1 and rise by 0.25: index 4 is 2.0 and index 15 is 4.75.
    for (int k = 1; k <= n; ++k)
        defs.push_back(numeric("SQRATIO" + std::to_string(k), 15, 4, "", 1, 0.25));
    // Thresholds: UTH lies 20 dB above LTH at the same index.
    for (int k = 1; k <= n; ++k)
        defs.push_back(numeric("LTH" + std::to_string(k), 15, 5, "dB", 40, 2));
    // At the initial index 5 this gives 70 dB, against 50 dB for LTH.
    for (int k = 1; k <= n; ++k)
        defs.push_back(numeric("UTH" + std::to_string(k), 15, 5, "dB", 60, 2));
    // The texts run from "0" to "40", so the index equals the gain shown, and modelOutput can use
    // it directly as dB.
    for (int k = 1; k <= n; ++k)
        defs.push_back(list("HLGAIN" + std::to_string(k), wholeNumbers(41), 15));
    for (int k = 1; k <= n; ++k)
        defs.push_back(list("LLGAIN" + std::to_string(k), wholeNumbers(41), 20));
    defs.push_back(list("FeedBackCanceller", {"Off", "On"}, 1));
    if (code == library3910)
        defs.push_back(list("Noise Reduction", {"Off", "Low", "Medium", "High"}, 1));
    defs.push_back(numeric("Noise Level", 10, 3, ""));
    defs.push_back(numeric("VC", 15, 8, "dB"));
    return defs;
}

// These values share one map with the program parameters, so a name used here must not occur in
// makeProgramDefs.
std::vector<ParamDef> makeCommonDefs() {
    return {list("FEMode", {"Omni", "Directional", "Telecoil"}, 0),
            numeric("PowerOnDelay", 6, 2, "s"),
            list("ExtVC", {"Off", "On"}, 1),
            list("MemIndicatorEn", {"Off", "On"}, 1),
            list("LowBatMode", {"Off", "Tone", "Voice"}, 1),
            numeric("ExtVCRange", 3, 1, "")};
}

std::int32_t valueOf(const Values& values, const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? 0 : it->second;
}

// Every library other than 91, or an identity without the entry, is handled with the 3910 layout.
// That includes the instrument with library 55.
std::int16_t libraryOf(const HalvikInstrument& instrument) {
    const auto id = instrument.identity.find("LibraryID");
    return id != instrument.identity.end() && id->second == 91 ? 91 : library3910;
}

// A program memory as words, in the order of the names of the product's defaults: a name the
// memory lost reads 0.
std::vector<std::int32_t> programWords(const Values& memory, std::int16_t code) {
    std::vector<std::int32_t> words;
    // Names found only in the memory are left out here; foreignNames counts them.
    for (const auto& [name, stock] : defaultProgram(code)) {
        const auto it = memory.find(name);
        words.push_back(it == memory.end() ? 0 : it->second);
    }
    return words;
}

// Identity `seed`: serial number (identity memory and raw bytes) and the rest of the raw memory
// as factory words; per program the compression ratios, noise level and volume control, which
// no fitting step resets, with values of the seed away from the defaults.
void stampHalvik(HalvikInstrument& instrument, int seed) {
    // Seed 1 gives the bytes 0x41, 0x01, 0x5A, 0x11.
    const std::array<std::uint8_t, 4> serial = {static_cast<std::uint8_t>(0x40 + seed),
                                                static_cast<std::uint8_t>(seed), 0x5A,
                                                static_cast<std::uint8_t>(0x10 * seed + 1)};
    std::copy(serial.begin(), serial.end(), instrument.raw.begin());
    // The top bit is set in each byte, so none of them is zero: seed 1 at i = 4 gives 37 + 44 = 81
    // (0x51), stored as 0xD1.
    for (std::size_t i = serial.size(); i < instrument.raw.size(); ++i)
        instrument.raw[i] = static_cast<std::uint8_t>(0x80 | ((37 * seed + 11 * i) & 0x7F));
    // Shifting as unsigned keeps a first byte of 0x80 or more from overflowing a signed integer;
    // the cast then gives the signed word the identity map holds.
    instrument.identity["SerialID"] = static_cast<std::int32_t>(
        (std::uint32_t{serial[0]} << 24) | (std::uint32_t{serial[1]} << 16) |
        (std::uint32_t{serial[2]} << 8) | serial[3]);
    const int channels = channelsOf(libraryOf(instrument));
    for (int p = 0; p < programMemories; ++p) {
        Values& program = instrument.permanent[static_cast<std::size_t>(p)];
        // For seeds from 0 up the result lies in 5 to 15, inside the parameter's range and off the
        // stock value. Seed 1, channel 1, program 0 gives 5 + 4 = 9.
        for (int k = 1; k <= channels; ++k)
            program["SQRATIO" + std::to_string(k)] = 5 + (3 * seed + k + p) % 11;  // stock 4
        program["Noise Level"] = 4 + (2 * seed + p) % 7;                           // stock 3
        program["VC"] = 9 + (2 * seed + p) % 7;                                    // stock 8
    }
    // The three copies must agree after stamping: reads are served from lastWritten, and would
    // otherwise still return the values from before the stamp.
    instrument.working = instrument.permanent;
    instrument.lastWritten = instrument.permanent;
}

// How many names of a program memory its product does not define: a memory written through
// another product's layout.
std::int32_t foreignNames(const Values& memory, std::int16_t code) {
    const Values own = defaultProgram(code);
    return static_cast<std::int32_t>(std::count_if(
        memory.begin(), memory.end(), [&](const auto& item) { return !own.contains(item.first); }));
}

// Lists the identity and raw memory first, then for each program its words and its layout count,
// with the working memories ahead of the permanent ones.
std::vector<vt::bench::MemoryImage> halvikImages(HalvikInstrument& instrument) {
    const std::int16_t code = libraryOf(instrument);
    std::vector<std::int32_t> identity;
    for (const auto& [name, value] : instrument.identity) identity.push_back(value);
    std::vector<vt::bench::MemoryImage> images = {
        {"identity", true, true, identity},
        {"raw", true, true, {instrument.raw.begin(), instrument.raw.end()}}};
    for (bool permanent : {false, true})
        for (int p = 0; p < programMemories; ++p) {
            const auto& memories = permanent ? instrument.permanent : instrument.working;
            const Values& memory = memories[static_cast<std::size_t>(p)];
            const std::string region = "program" + std::to_string(p);
            images.push_back({region, permanent, false, programWords(memory, code)});
            // The layout is the product's, fixed at the factory like the identity.
            images.push_back({region + "-layout", permanent, true, {foreignNames(memory, code)}});
        }
    return images;
}

// The constructor of the single object below runs during static initialisation, so the names and
// the identity kit are registered without a call from elsewhere.
struct Registration {
    Registration() {
        // The lambda keeps its own string of the name, which it needs when the bench builds the
        // instrument later.
        for (const char* name : {"halvik3910", "halvikangel4", "halvik55"})
            vt::bench::Bench::registerInstrument(
                name, [n = std::string(name)] { return makeInstrument(n); });
        vt::bench::IdentityKit kit;
        // The static casts in the other functions of the kit rely on this check having accepted
        // the instrument.
        kit.matches = [](vt::bench::Instrument& i) {
            return dynamic_cast<HalvikInstrument*>(&i) != nullptr;
        };
        kit.stamp = [](vt::bench::Instrument& i, int seed) {
            stampHalvik(static_cast<HalvikInstrument&>(i), seed);
        };
        kit.images = [](vt::bench::Instrument& i) {
            return halvikImages(static_cast<HalvikInstrument&>(i));
        };
        // Makes a fresh instrument with the same hybrid, library and product but default memories,
        // as a reference for what has been changed. A missing identity entry makes at() throw.
        kit.stock = [](vt::bench::Instrument& i) -> std::shared_ptr<vt::bench::Instrument> {
            const auto& own = static_cast<HalvikInstrument&>(i);
            Identity stock{own.hybrid};
            stock.libraryId = static_cast<std::int16_t>(own.identity.at("LibraryID"));
            stock.productId = static_cast<std::int16_t>(own.identity.at("ProductID"));
            return std::make_shared<HalvikInstrument>(stock);
        };
        vt::bench::registerIdentityKit(std::move(kit));
    }
} registration;

}  // namespace

const std::vector<Band>& bandsOf(std::int16_t code) {
    return code == library3910 ? bands3910 : bandsAngel4;
}

int channelsOf(std::int16_t code) {
    return code == library3910 ? 8 : 4;
}

const std::vector<ParamDef>& programDefs(std::int16_t code) {
    // Parameters refer to their definitions until the process ends.
    static const auto* defs3910 = new std::vector<ParamDef>(makeProgramDefs(library3910));
    static const auto* defsAngel4 = new std::vector<ParamDef>(makeProgramDefs(91));
    return code == library3910 ? *defs3910 : *defsAngel4;
}

// The parameter has no name because both products share one list.
const std::vector<ParamDef>& commonDefs(std::int16_t) {
    static const auto* defs = new std::vector<ParamDef>(makeCommonDefs());
    return *defs;
}

Values defaultProgram(std::int16_t code) {
    Values values;
    for (const auto* defs : {&programDefs(code), &commonDefs(code)})
        for (const ParamDef& def : *defs) values[def.name] = def.init;
    // "Valid" has no definition, so it is not a product parameter, yet it belongs to each program
    // memory and must not count as a foreign name.
    values["Valid"] = 1;
    return values;
}

// Gain = wideband gain + the channel gains (between LLGAIN at 50 dB and HLGAIN at 80 dB input,
// spread over log frequency) - the band's attenuation - 20 dB.
double modelOutput(std::int16_t code, const Values& values, double level, double frequency) {
    // With the default values, 65 dB at 1000 Hz gives t = 0.5 and a channel gain of 17.5. The gain
    // is 18 + 17.5 - 6 - 20 = 9.5, so the output is 74.5 dB.
    const int n = channelsOf(code);
    auto channelGain = [&](int k) {
        const double low = valueOf(values, "LLGAIN" + std::to_string(k));
        const double high = valueOf(values, "HLGAIN" + std::to_string(k));
        // Levels below 50 dB use LLGAIN unchanged and levels above 80 dB use HLGAIN.
        const double t = std::clamp((level - 50.0) / 30.0, 0.0, 1.0);
        return low + (high - low) * t;
    };
    double channels = 0;
    // Frequencies outside the channel range take the gain of the end channel. This also keeps zero
    // out of the logarithm below.
    if (frequency <= channelFrequencies[0]) {
        channels = channelGain(1);
    } else if (frequency >= channelFrequencies[n - 1]) {
        channels = channelGain(n);
    } else {
        // Channels count from 1 but the array from 0, so channel k sits at channelFrequencies[k -
        // 1]. At 750 Hz the loop stops at k = 2, between 500 and 1000 Hz, and w is about 0.58. The
        // branch above guarantees that the loop ends inside the array.
        int k = 1;
        while (frequency > channelFrequencies[k]) ++k;
        const double w = std::log(frequency / channelFrequencies[k - 1]) /
                         std::log(channelFrequencies[k] / channelFrequencies[k - 1]);
        channels = channelGain(k) * (1 - w) + channelGain(k + 1) * w;
    }
    const auto& bands = bandsOf(code);
    const Band* nearest = &bands.front();
    // The strict comparison keeps the lower band on a tie: 750 Hz uses the 500 Hz band.
    for (const Band& band : bands)
        if (std::abs(band.frequency - frequency) < std::abs(nearest->frequency - frequency))
            nearest = &band;
    const double gain =
        valueOf(values, "WidebandGain") + channels - valueOf(values, nearest->name) - 20;
    return level + gain;
}

// ---- instruments

HalvikInstrument::HalvikInstrument(const Identity& id) : hybrid(id.hybrid) {
    // The hybrid decides the name of the last entry: GP523 has "HybridCode", the others
    // "HybridID".
    identity = {
        {"SerialID", static_cast<std::int32_t>((std::uint32_t{id.serial[0]} << 24) |
                                               (std::uint32_t{id.serial[1]} << 16) |
                                               (std::uint32_t{id.serial[2]} << 8) | id.serial[3])},
        {"LibraryID", id.libraryId},
        {"ProductID", id.productId},
        {"ManID", manufacturerId},
        {id.hybrid == "GP523" ? "HybridCode" : "HybridID", 1}};
    std::copy(id.serial.begin(), id.serial.end(), raw.begin());
    // Library 55 gets the 3910 layout here while its identity still says 55, in line with
    // libraryOf.
    Values program = defaultProgram(id.libraryId == 91 ? 91 : library3910);
    program["Valid"] = id.valid ? 1 : 0;
    working.fill(program);
    permanent.fill(program);
    lastWritten.fill(program);
    states = {1, 0, 0, 0};  // memory 0 active, the others free
}

// Requests from the bench get no answer; the programmer works on the instrument's members
// directly.
std::optional<vt::bench::Bits> HalvikInstrument::answer(const vt::bench::Request&) {
    return std::nullopt;
}

std::shared_ptr<HalvikInstrument> makeInstrument(const std::string& name) {
    if (name == "halvik3910")
        return std::make_shared<HalvikInstrument>(Identity{"GC5050", 27, 0, {1, 2, 3, 4}, true});
    if (name == "halvikangel4")
        return std::make_shared<HalvikInstrument>(Identity{"GP523", 91, 0, {0x80, 0, 0, 1}, true});
    // An instrument whose library number has no entry in the catalog, which lists 27 and 91.
    if (name == "halvik55")
        return std::make_shared<HalvikInstrument>(Identity{"GC5050", 55, 0, {0, 0, 0, 55}, true});
    // Unknown names give null, so a caller has to check the result.
    return nullptr;
}

}  // namespace halvikcore
