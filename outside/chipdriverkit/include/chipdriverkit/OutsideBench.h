#pragma once
// Simulated instruments of the outside platforms. They sit in the ear slots of the instrument
// bench; their drivers talk to them directly, so box frames find them silent.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Bench.h"

// The kit is a shared library; what tests and the stand-in shells use is visible.
#define VT_OUTSIDE_API __attribute__((visibility("default")))

namespace vt::outside {

struct ToneRecord {
    std::int16_t frequency, level, duration;
    bool operator==(const ToneRecord&) const = default;
};

// One instrument: images of its memory in the layouts of the driver that talks to it.
struct VT_OUTSIDE_API OutsideInstrument : vt::bench::Instrument {
    std::optional<vt::bench::Bits> answer(const vt::bench::Request&) override {
        return std::nullopt;
    }

    std::string driver;  // the stand-in library that can talk to it
    std::int16_t platformId = 0;
    int recordSet = 0;  // which record layout of the driver its images use
    std::vector<std::uint8_t> detect, params, config, dataLog;
    bool muted = false;
    std::int16_t activeProgram = 0;
    std::int16_t validationMode = 0;
    std::vector<ToneRecord> tones;
    int loads = 0;
    int locks = 0;
};

// Seats (or, with nullptr, removes) an instrument in a bench slot (0 left, 1 right).
VT_OUTSIDE_API void seatInstrument(int side, std::shared_ptr<OutsideInstrument> instrument);
// The outside instrument in the slot, or nullptr (also for an instrument of the boxes' platforms).
VT_OUTSIDE_API std::shared_ptr<OutsideInstrument> instrumentAt(int side);
// Whether any instrument sits in the slot.
VT_OUTSIDE_API bool slotTaken(int side);
VT_OUTSIDE_API void clearSlots();

// Instruments with plausible contents. A settings file names them "vesk0" to "vesk6",
// "vesk3", "brannic", "sorvel4" and "sorvel".
VT_OUTSIDE_API std::shared_ptr<OutsideInstrument> makeVeskInstrument(
    std::int16_t platformId);                                               // 0 to 6
VT_OUTSIDE_API std::shared_ptr<OutsideInstrument> makeVesk3Instrument();    // platform 6
VT_OUTSIDE_API std::shared_ptr<OutsideInstrument> makeBrannicInstrument();  // platform 9
VT_OUTSIDE_API std::shared_ptr<OutsideInstrument> makeSorvelInstrument(
    std::int16_t algVerMajor = 5);

}  // namespace vt::outside
