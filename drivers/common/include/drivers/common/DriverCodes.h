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

enum : errorCode {
    veskOK = 0,
    veskNoProgrammer = 1,
    veskNoInstrument = 2,
    veskBadArgument = 3,
    veskNotInitialized = 4,
    veskNotRead = 5,
    veskChecksumError = 6,
    veskInvalidVersion = 7,
    veskProgrammerError = 8,
    veskCMFError = 9,
    veskWrongInstrument = 10,
    veskBootError = 11,
    veskNoNLDriver = 12,
    veskNLInUse = 13,
    veskNLNo_Programmer = 14,
    veskNL_Write_Error = 15,
    veskNL_Read_Error = 16,
    veskNL_Alive_Failed = 17,
    veskNL_LLCOM_Failed = 18,
    veskLoadExtension = 19,
    veskCallExtension = 20,
    veskBufferOverrun = 21,
};

// The fixed text of a common code; "unknown error number" for any other.
const char* error_message(errorCode code);

}  // namespace vt::boxes
