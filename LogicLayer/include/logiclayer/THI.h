#pragma once
// What the logic layer knows about each ear; one record per ear, reset by LibraryInit.
#include <array>
#include <cstdint>
#include <vector>

#include "logiclayer/Json.h"

struct THI {
    std::int32_t Family = 0;
    std::vector<vt::logic::Json> BasicPAList;  // one object per program
    vt::logic::Json ConfigPA = vt::logic::Json::object();
    std::int32_t ProgramCount = 0;
    std::int32_t CurrentProgram = 0;
    std::int32_t ValidationMode = 0;
    std::int32_t TargetFormula = 0;
    std::array<float, 65> MicResponse{};
    std::array<float, 65> RecResponse{};
    std::uint8_t MicResponseSet = 0;
    std::uint8_t RecResponseSet = 0;
    std::uint8_t ParamsCached = 0;
    std::int32_t NoDevice = 0;
    // NoDevice because the last detection found no instrument, not because it simulated one.
    std::uint8_t DetectFailed = 0;
    // Detected over a box that brings back the instrument's answer to reading commands only
    // (CF2): a program switch there is never acknowledged.
    std::uint8_t SwitchesUnanswered = 0;
};

// Index 0 is the left ear (side 0), index 1 the right ear.
inline std::array<THI, 2> HI;

inline void ResetChannelInfo() {
    HI = {};
}
