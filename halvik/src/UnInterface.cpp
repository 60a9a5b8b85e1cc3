#include "UnInterface.h"

#include <strings.h>

namespace halvik {

namespace {

bool ValidSide(std::int32_t side) {
    return side == 0 || side == 1;
}

const char* LibraryName(std::int16_t code) {
    return code == LibraryCode3910 ? "3910" : code == LibraryCodeAngel4 ? "angel4" : nullptr;
}

// Selects the library of a code on the object; false for a code of no library.
bool SelectLibraryOf(THalvikChip& chip, std::int16_t code) {
    const char* name = LibraryName(code);
    if (name == nullptr) return false;
    chip.SelectLibrary(name);
    chip.LibraryCode = code;
    return true;
}

// Creates and prepares the object of a side with a programmer; only the opening counts.
std::int32_t PrepareSide(TModuleState& m, std::int16_t side) {
    auto& chip = m.ChipTable[static_cast<std::size_t>(side)];
    chip = std::make_unique<THalvikChip>();
    if (!chip->Ready) return rcOpenFailed;
    chip->SetSide(side);
    chip->SelectProgrammer(m.ProgrammerIndex);
    SelectLibraryOf(*chip, chip->LibraryCode);
    chip->SelectProduct(0);
    chip->CloseProgrammer();
    return chip->OpenProgrammer(m.HostProgramName);
}

// Hybrid detection and identification of the instrument on the side of `chip`, with the
// product of its library selected; rec.ProductSN takes its serial number.
std::int32_t Identify(THalvikChip& chip, TDetectRec& rec) {
    if (const std::int32_t rc = chip.DetectHybrid(); rc != 0) return rc;
    std::int16_t libraryCode = 0, productIndex = 0;
    std::int32_t result = chip.ReadIdentity(libraryCode, productIndex);
    if (result != 0) return result;
    if (libraryCode == 0) return rcDetectFailed;
    if (libraryCode != chip.LibraryCode || productIndex != chip.ProductIndex) {
        if (!SelectLibraryOf(chip, libraryCode)) return rcDetectFailed;
        result = chip.SelectProduct(productIndex);
        // The instrument is identified again through its own product: when it no longer
        // answers, the detection is not a success.
        std::int16_t sameCode = 0, sameIndex = 0;
        if (const std::int32_t again = chip.ReadIdentity(sameCode, sameIndex);
            result == 0 && again != 0)
            result = again;
    }
    rec.ProductSN = chip.Serial;
    return result;
}

bool IsName(const char* name, const char* wanted) {
    return name != nullptr && strcasecmp(name, wanted) == 0;
}

// The whole number an option label of the slot's parameter reads for `value`.
bool LabelNumber(THalvikChip& chip, const char* name, std::int32_t value, std::int32_t& number) {
    TPA* detail = nullptr;
    chip.GetParamDetail(name, &detail);
    if (detail == nullptr || value < detail->Min || value > detail->Max) return false;
    const std::int64_t index = std::int64_t{value} - detail->Min;
    if (index >= TPALabelCount(*detail)) return false;
    return ParseWhole(detail->Labels[index], number);
}

// The cached value of element `element` of a multi-element facade name.
bool CachedElement(THalvikChip& chip, const char* name, std::int32_t element, std::int32_t& value) {
    std::int32_t slot = -1;
    std::int32_t e = element;
    chip.Translate(name, e, slot);
    if (slot < 0 || static_cast<std::size_t>(slot) >= chip.ParamCache.size()) return false;
    value = chip.ParamCache[static_cast<std::size_t>(slot)].Value;
    return true;
}

// The HLGAIN/LLGAIN pair of one element stays within its thresholds: false refuses the record.
bool PairAllowed(THalvikChip& chip, const TParamRec& record, std::int32_t element) {
    if (element < 0) return false;
    const bool high = IsName(record.Name, "HLGAIN");
    std::int32_t hlValue = 0, llValue = 0, lthValue = 0, uthValue = 0;
    if (!CachedElement(chip, "HLGAIN", element, hlValue) ||
        !CachedElement(chip, "LLGAIN", element, llValue) ||
        !CachedElement(chip, "LTH", element, lthValue) ||
        !CachedElement(chip, "UTH", element, uthValue))
        return false;
    (high ? hlValue : llValue) = record.Value;
    std::int32_t hl = 0, ll = 0, lth = 0, uth = 0;
    // Labels that are not whole numbers refuse the record too.
    if (!LabelNumber(chip, "HLGAIN", hlValue, hl) || !LabelNumber(chip, "LLGAIN", llValue, ll) ||
        !LabelNumber(chip, "LTH", lthValue, lth) || !LabelNumber(chip, "UTH", uthValue, uth))
        return false;
    return !(std::int64_t{uth} - lth < std::int64_t{ll} - hl || hl > ll);
}

}  // namespace

TModuleState& Module() {
    static TModuleState state;
    return state;
}

std::int32_t ChipGuard(std::int32_t side) {
    return ValidSide(side) && Module().ChipTable[static_cast<std::size_t>(side)] ? 1
                                                                                 : rcNoChipObject;
}

std::int32_t DoSetInterfaceType(std::int32_t interfaceType, const char* hostName) {
    TModuleState& m = Module();
    switch (interfaceType) {
        case 0:
            m.ProgrammerIndex = 2;
            break;
        case 1:
            m.ProgrammerIndex = 1;
            break;
        case 2:
            m.ProgrammerIndex = 3;
            break;
        default:
            break;
    }
    m.HostProgramName = hostName != nullptr ? hostName : "";
    if (auto at = m.HostProgramName.find(".exe"); at != std::string::npos)
        m.HostProgramName.erase(at, 5);
    return 0;
}

std::int32_t DoSetRLChannel(std::int32_t side) {
    TModuleState& m = Module();
    if (!ValidSide(side)) return rcNoChipObject;
    std::int32_t rc = 0;
    if (side != m.CurrentSide) {
        auto& previous = m.ChipTable[static_cast<std::size_t>(m.CurrentSide)];
        rc = previous ? previous->OpenProgrammer(m.HostProgramName) : rcOpenFailed;
    }
    m.CurrentSide = static_cast<std::int16_t>(side);
    return rc;
}

std::int32_t DoDetect(TDetectRec* rec) {
    TModuleState& m = Module();
    if (rec == nullptr || !ValidSide(rec->Side)) return rcNoChipObject;
    m.CurrentSide = rec->Side;
    const auto current = static_cast<std::size_t>(m.CurrentSide);
    if (m.ProgrammerIndex == 3) {
        if (!m.ChipTable[current]) m.ChipTable[current] = std::make_unique<THalvikChip>();
        THalvikChip& chip = *m.ChipTable[current];
        chip.SetSide(m.CurrentSide);
        // The chip code in 16-bit arithmetic: library code * 1000 + product index.
        const std::int16_t code = rec->DllType;
        // A code of no library or product leaves nothing to fit: not a success.
        if (!SelectLibraryOf(chip, static_cast<std::int16_t>(code / 1000))) return rcDetectFailed;
        if (chip.SelectProduct(code % 1000) != 0 || !chip.StartSimulation()) return rcDetectFailed;
        return 0;
    }
    for (std::int16_t side = 0; side < 2; ++side) {
        // An object made on the simulation box has no programmer: it is prepared anew.
        const auto& existing = m.ChipTable[static_cast<std::size_t>(side)];
        if (existing && !existing->Simulated) continue;
        const std::int32_t opened = PrepareSide(m, side);
        if (opened == 0) continue;
        if (!m.ChipTable[static_cast<std::size_t>(side)]->Ready || side == 0) return opened;
        m.ChipTable[1].reset();  // closes its programmer
        PrepareSide(m, side);
    }
    THalvikChip& chip = *m.ChipTable[current];
    const std::int32_t result = Identify(chip, *rec);
    // What the side read before may be another instrument's, or be read through another
    // product: after a failed detection nothing is read, answered from the cache, written or
    // burnt until one succeeds.
    if (result != 0) {
        chip.Identified = false;
        chip.ProgramRead.fill(false);
        chip.Stale = true;
    }
    return result;
}

std::int32_t DoSetParam(TParamRec* records, std::int32_t high) {
    TModuleState& m = Module();
    if (records == nullptr || high < 0) return 1;
    const std::int32_t side = records[0].Side;
    if (!ValidSide(side) || ChipGuard(side) != 1 || side != m.CurrentSide) return rcNoChipObject;
    THalvikChip& chip = *m.ChipTable[static_cast<std::size_t>(side)];
    std::int32_t result = 1;
    chip.SyncProgram();
    for (std::int32_t i = 0; i <= high; ++i) {
        TParamRec record = records[i];  // the facade's own copy
        std::int32_t slot = -1;
        const std::int32_t element = record.Index;
        chip.Translate(record.Name, record.Index, slot);
        if (record.Index == -2 || slot < 0) continue;
        if (IsName(record.Name, "HLGAIN") || IsName(record.Name, "LLGAIN")) {
            // A record for all elements writes the last one: that one is checked.
            if (!PairAllowed(chip, record, element < 0 ? record.Index - 1 : element))
                return rcParamInvalid;
        }
        std::int32_t value = record.Value;
        const THalvikParam& entry = chip.ParamCache[static_cast<std::size_t>(slot)];
        if (IsName(record.Name, "BEQGain") || IsName(record.Name, "MatrixGain"))
            value = static_cast<std::int32_t>(std::int64_t{entry.Max} + entry.Min - value);
        std::string text;
        result = chip.SetParamValue(value, text, slot);
        if (result != 0) continue;  // the cache keeps what the library holds
        chip.SetCacheValue(value, slot);
        chip.ParamCache[static_cast<std::size_t>(slot)].Value = value;
    }
    return result;
}

std::int32_t DoGetParam(const char* name, std::int32_t** values, std::int32_t* count) {
    return WithChip([&](THalvikChip& chip) { return chip.GetParam(name, values, count); });
}

std::int32_t DoGetParamDetail(const char* name, TPA** detail) {
    return WithChip([&](THalvikChip& chip) { return chip.GetParamDetail(name, detail); });
}

std::int32_t DoWriteParam() {
    return WithChip([](THalvikChip& chip) { return chip.WriteDevice(); });
}

std::int32_t DoSaveParam() {
    return WithChip([](THalvikChip& chip) { return chip.SaveDevice(); });
}

std::int32_t DoGetFRArray(std::int32_t level, std::int16_t* points, std::int32_t high) {
    return WithChip([&](THalvikChip& chip) {
        return chip.GetFRArray(std::to_string(static_cast<std::int16_t>(level)), points, high);
    });
}

std::int32_t DoAutofit(const TAutofitTarget& target) {
    return WithChip([&](THalvikChip& chip) { return chip.Autofit(target); });
}

std::int32_t DoSetCurrentPg(std::int32_t program) {
    return WithChip([&](THalvikChip& chip) {
        // Programs beyond 3 have no memory: nothing changes for them.
        if (program != chip.CurrentProgram && program >= 0 && program <= chip.ProgramCount &&
            program < ProgramRows)
            return chip.SelectProgram(static_cast<std::int16_t>(program));
        return 0;
    });
}

std::int32_t DoGetCurrentPg(std::int16_t* program) {
    return WithChip([&](THalvikChip& chip) {
        if (program != nullptr) *program = chip.CurrentProgram;
        return 0;
    });
}

std::int32_t DoSetProgramNo(std::int32_t count) {
    return WithChip([&](THalvikChip& chip) {
        chip.SetProgramCount(static_cast<std::int16_t>(count));
        return 0;
    });
}

std::int32_t DoGetProgramNo(std::int32_t* count) {
    return WithChip([&](THalvikChip& chip) {
        if (count != nullptr) *count = chip.ProgramCount;
        return 0;
    });
}

}  // namespace halvik
