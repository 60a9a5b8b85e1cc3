#pragma once
// HalvikDLL's module state and the logic of its exports; the shell forwards each export here.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Halvikpublic.h"

namespace halvik {

struct TModuleState {
    std::array<std::unique_ptr<THalvikChip>, 2> ChipTable;  // by side; created by Detect
    std::int16_t CurrentSide = 0;
    std::int16_t ProgrammerIndex = 0;  // 3: no programmer (simulation)
    std::string HostProgramName;
};

TModuleState& Module();

// 1 when the side holds a chip object, else rcNoChipObject.
std::int32_t ChipGuard(std::int32_t side);
// Runs `body` on the current side's object; without one, the guard's answer.
template <class Body>
std::int32_t WithChip(Body body) {
    TModuleState& m = Module();
    const std::int32_t rc = ChipGuard(m.CurrentSide);
    return rc == 1 ? body(*m.ChipTable[static_cast<std::size_t>(m.CurrentSide)]) : rc;
}

std::int32_t DoSetInterfaceType(std::int32_t interfaceType, const char* hostName);
std::int32_t DoSetRLChannel(std::int32_t side);
std::int32_t DoDetect(TDetectRec* rec);
std::int32_t DoSetParam(TParamRec* records, std::int32_t high);
std::int32_t DoGetParam(const char* name, std::int32_t** values, std::int32_t* count);
std::int32_t DoGetParamDetail(const char* name, TPA** detail);
std::int32_t DoWriteParam();
std::int32_t DoSaveParam();
std::int32_t DoGetFRArray(std::int32_t level, std::int16_t* points, std::int32_t high);
std::int32_t DoAutofit(const TAutofitTarget& target);
std::int32_t DoSetCurrentPg(std::int32_t program);
std::int32_t DoGetCurrentPg(std::int16_t* program);
std::int32_t DoSetProgramNo(std::int32_t count);
std::int32_t DoGetProgramNo(std::int32_t* count);

}  // namespace halvik
