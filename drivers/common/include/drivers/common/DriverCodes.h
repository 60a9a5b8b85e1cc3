#pragma once
// The vocabulary every chip driver shares at its exports: box types, ears and result codes.
#include <cstdint>

namespace vt::boxes {

using errorCode = std::int16_t;

enum interface_type : std::int32_t {
    typeHipro = 0,
    typeMicrocard = 1,
    typeSimulation = 2,
    typeNoahlink = 3,
    typeCF2 = 4,
    typeEMiniTec = 5,
    typeExtension = 100,
};
// Kestal6 also accepts this type, which has no box module.
constexpr std::int32_t typeNoBox = 6;

enum RL_channel : std::int16_t { channelLeft = 0, channelRight = 1 };

inline constexpr errorCode veskOK = 0;
inline constexpr errorCode veskNoProgrammer = 1;
inline constexpr errorCode veskNoInstrument = 2;
inline constexpr errorCode veskBadArgument = 3;
inline constexpr errorCode veskNotInitialized = 4;
inline constexpr errorCode veskNotRead = 5;
inline constexpr errorCode veskChecksumError = 6;
inline constexpr errorCode veskInvalidVersion = 7;
inline constexpr errorCode veskProgrammerError = 8;
inline constexpr errorCode veskCMFError = 9;
inline constexpr errorCode veskWrongInstrument = 10;
inline constexpr errorCode veskBootError = 11;
inline constexpr errorCode veskNoNLDriver = 12;
inline constexpr errorCode veskNLInUse = 13;
inline constexpr errorCode veskNLNo_Programmer = 14;
inline constexpr errorCode veskNL_Write_Error = 15;
inline constexpr errorCode veskNL_Read_Error = 16;
inline constexpr errorCode veskNL_Alive_Failed = 17;
inline constexpr errorCode veskNL_LLCOM_Failed = 18;
inline constexpr errorCode veskLoadExtension = 19;
inline constexpr errorCode veskCallExtension = 20;
inline constexpr errorCode veskBufferOverrun = 21;

// The fixed text of a common code; "unknown error number" for any other.
const char* error_message(errorCode code);

}  // namespace vt::boxes
