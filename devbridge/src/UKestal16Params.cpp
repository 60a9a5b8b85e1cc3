// The Kestal16 vocabulary: facade names over the entries of the server's dictionaries.
#include <strings.h>
#include <array>
#include <string>

#include "UKestal16Chip.h"
#include "UKestal16Labels.h"
#include "UKestal6Labels.h"
#include "UnInterface.h"

using namespace devbridge::kestal16;

namespace {

enum class TDict : std::uint8_t { Program, Config, Manufacturer, None };

// Selects the path a name takes. FindParam treats the first three kinds as dictionary entries and
// returns early for the others; SetParam uses the kind to send product values past FindParam.
enum class TKind : std::uint8_t {
    Value,         // labelled entries
    Manufacturer,  // manufacturer data without labels
    ReadOnly,      // manufacturer data that a write only reads
    ProductID,
    ProductSN,
    ProductPG,
    ProgramType,  // labels; the value goes through GetParam and SetParam
    LabelsOnly,   // labels only, value 0, range left as it was
    Silent,       // known, value 0, no labels
    Unsupported,  // answered like a name outside the vocabulary
};

// One facade name and where its value lives. The defaults suit a name without an entry, so a row
// lists only what differs. An empty label table leaves the labels and range set by an earlier
// name.
struct TK16Param {
    const char* Name;
    TKind Kind = TKind::Value;
    TDict Dict = TDict::None;
    const char* Entry = nullptr;  // single entry, or the stem of numbered entries
    std::int32_t Elements = 1;
    TLabelTable Labels{};
    // A write during SetParam that changes such an entry sets MDAChanged, and with it the write to
    // the instrument.
    bool MarksMDA = false;
};

namespace lk = labels::kestal16;  // tables no other family shares

// Matched in this order, case-insensitively.
const TK16Param Vocabulary[] = {
    {"InputMux", TKind::Value, TDict::Program, "Input_Mux", 1, labels::InputMux16},
    {"PreGain", TKind::Value, TDict::Program, "Preamp_Gain_", 2, lk::PreGain},
    {"Ratio", TKind::Value, TDict::Program, "Comp_Ratio_", 16, lk::Ratio},
    {"LTH", TKind::Value, TDict::Program, "Comp_Threshold_", 16, lk::Threshold},
    {"MPO", TKind::Value, TDict::Program, "MPO_Threshold_", 16, labels::kestal6::MPO},
    {"FBCEnable", TKind::Value, TDict::Program, "Feedback_Canceller", 1, lk::FBC},
    {"NoiseRDC", TKind::Value, TDict::Program, "Noise_Reduction", 1, lk::NoiseReduction},
    {"TimeConst", TKind::Value, TDict::Program, "Comp_Time_Consts_", 16, lk::TimeConst},
    {"MatrixGain", TKind::Value, TDict::Program, "Matrix_Gain", 1, labels::MatrixGain48},
    {"BEQGain", TKind::Value, TDict::Program, "BEQ_Gain_", 16, labels::EvenSteps21},
    {"AutoSave", TKind::Value, TDict::Config, "Auto_Save", 1, labels::OffOn},
    {"ATC", TKind::Value, TDict::Config, "Auto_Telecoil", 1, lk::OnOff},
    {"EnableHPmode", TKind::Value, TDict::Config, "High_Power_Mode", 1, labels::DisabledEnabled},
    {"NoiseLevel", TKind::Value, TDict::Config, "Noise_Level", 1, lk::NoiseLevel},
    {"PowerOnLevel", TKind::Value, TDict::Config, "Power_On_Level", 1, lk::PowerOnLevel},
    {"PowerOnDelay", TKind::Value, TDict::Config, "Power_On_Delay", 1, lk::PowerOnDelay},
    {"ADSense", TKind::Value, TDict::Config, "ADir_Sensitivity", 1, labels::ADSense4},
    {"CalInput", TKind::Value, TDict::Config, "Dir_Mic_Cal_Input", 1, labels::kestal6::CalInput},
    {"DirSpacing", TKind::Value, TDict::Config, "Dir_Spacing", 1, labels::kestal6::DirSpacing},
    {"MicCal", TKind::Value, TDict::Config, "Dir_Mic_Cal", 1, labels::kestal6::MicCal},
    {"PGMStartup", TKind::Value, TDict::Config, "Power_On_Program", 1, lk::PGMStartup},
    {"ProgramSwitchMode", TKind::Value, TDict::Config, "Switch_Mode", 1, lk::SwitchMode},
    {"ProgramPromptMode", TKind::Value, TDict::Config, "Program_Prompt_Mode", 1, lk::PromptMode},
    {"LowBattWarning", TKind::Value, TDict::Config, "Warning_Prompt_Mode", 1, lk::WarningMode},
    {"ToneFrequency", TKind::Value, TDict::Config, "Tone_Frequency", 1,
     labels::kestal6::ToneFrequency},
    {"ToneLevel", TKind::Value, TDict::Config, "Prompt_Level", 1, lk::ToneLevel},
    {"VCEnable", TKind::Value, TDict::Config, "VC_Enable", 1, labels::DisabledEnabled},
    {"VCAnalogRange", TKind::Value, TDict::Config, "VC_Analog_Range", 1,
     labels::kestal6::VCAnalogRange},
    {"VCDigitalNumSteps", TKind::Value, TDict::Config, "VC_Num_Steps", 1,
     labels::kestal6::VCDigitalNumSteps},
    {"VCStartUp", TKind::Value, TDict::Config, "Power_On_VC", 1, lk::VCStartUp},
    {"VCDigitalStepSize", TKind::Value, TDict::Config, "VC_Step_Size", 1,
     labels::kestal6::VCDigitalStepSize},
    {"VCMode", TKind::Value, TDict::Config, "VC_Mode", 1, lk::VCMode},
    {"VC_Prompt_Mode", TKind::Value, TDict::Config, "VC_Prompt_Mode", 1, lk::VCPromptMode},
    {"TessilonMode", TKind::Value, TDict::Config, "Tessilon_Mode", 1, lk::TessilonMode},
    {"TessilonSensitivity", TKind::Value, TDict::Config, "Tessilon_Sensitivity", 1,
     lk::TessilonSensitivity},
    {"ManfID", TKind::Manufacturer, TDict::Manufacturer, "MANF_ID", 1, {}, true},
    {"ModelID", TKind::Manufacturer, TDict::Manufacturer, "ModelID", 1, {}, true},
    {"LayoutVersion", TKind::ReadOnly, TDict::Manufacturer, "LayoutVersion", 1, {}, true},
    {"AlgVerMajor", TKind::ReadOnly, TDict::Manufacturer, "AlgVer_Major"},
    {"AlgVerMinor", TKind::ReadOnly, TDict::Manufacturer, "AlgVer_Minor"},
    {"ProductID", TKind::ProductID, TDict::Manufacturer, "MDA_1"},
    {"ProductSN", TKind::ProductSN, TDict::Manufacturer},
    {"ProductPG", TKind::ProductPG, TDict::Manufacturer, "MDA_0"},
    {"PgType", TKind::ProgramType, TDict::None, nullptr, 1, labels::ProgramTypes},
    {"BEQFR", TKind::LabelsOnly, TDict::None, nullptr, 1, lk::BandFrequencies},
    {"VCLevel", TKind::Silent},
    {"MemoryMelodiesIndex", TKind::Unsupported},
    {"OutMode", TKind::Unsupported},
    {"ProgramSwitchTone", TKind::Unsupported},
};

bool sameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Null stands for an unknown name, also when the name itself is null; FindParam, GetParam and
// SetParam treat that like Unsupported.
const TK16Param* lookup(const char* name) {
    for (const auto& p : Vocabulary)
        if (sameName(p.Name, name)) return &p;
    return nullptr;
}

// Elements count from 0 in the facade but from 1 in the server: element 0 of Comp_Ratio_ is
// Comp_Ratio_1 and element 15 is Comp_Ratio_16. The row must have an Entry; CopyEntries skips
// those without one, and FindParam returns before it gets here.
std::string entryOf(const TK16Param& p, std::int32_t element) {
    return p.Elements == 1 ? std::string(p.Entry) : p.Entry + std::to_string(element + 1);
}

// Program p's type lives in bits 4p to 4p+3 of "MDA_0"; MDA_0 has room for eight programs.
constexpr std::int32_t TypeSlots = 8;

// For word 0x21, program 0 gives 1 and program 1 gives 2. The shift is unsigned so that the sign
// isn't dragged along, and a program without a slot reads as type 0.
std::int32_t typeBits(std::int32_t word, std::int32_t program) {
    if (program < 0 || program >= TypeSlots) return 0;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(word) >> (4 * program)) & 0xFu);
}

// Replaces one program's four bits and leaves the others alone: word 0x21 with program 1 and type
// 5 becomes 0x51. The type is cut to four bits so it can't spill into the next slot. A program
// without a slot leaves the word unchanged.
std::int32_t withTypeBits(std::int32_t word, std::int32_t program, std::int32_t type) {
    if (program < 0 || program >= TypeSlots) return word;
    const std::uint32_t shift = static_cast<std::uint32_t>(4 * program);
    std::uint32_t w = static_cast<std::uint32_t>(word) & ~(0xFu << shift);
    w |= (static_cast<std::uint32_t>(type) & 0xFu) << shift;
    return static_cast<std::int32_t>(w);
}

// The type an input mux implies; other inputs keep the stored type.
std::int32_t typeForInput(std::int32_t input, std::int32_t type) {
    // Types 4, 5, 8, 9 and 10 each have an input of their own below, which decides the type
    // whatever was stored.
    switch (input) {
        // Six types share input 0, so a stored one among them is kept; a stored 9 belongs to input
        // 10 and falls back to 0.
        case 0:
            return (type == 0 || type == 1 || type == 2 || type == 3 || type == 6 || type == 7)
                       ? type
                       : 0;
        case 2:
            return 4;
        case 4:
            return 8;
        case 10:
            return 9;
        case 11:
            return 5;
        case 13:
            return 10;
        default:
            return type;
    }
}

}  // namespace

// Fetched anew from CurrentPg on each call, which is how SetParam steers a record to another
// program by changing that field.
ParamsDictionary TKestal16Operation::program() const {
    return GetProgram(Params, CurrentPg);
}

// SetParam uses this number as the index of the last program, so with 3 it covers programs 0 to 3.
std::int32_t TKestal16Operation::programCount() const {
    return GetValue(Config, "Num_Programs");
}

// Reads with a negative Value and writes with 0 or more. Index picks the element and also reports
// back: paramIndexEnd for an unknown name, or the element count after a whole array was read with
// -1. GetParam, GetParamDetail and applyRecord share this path, and server failures leave it as
// exceptions.
std::int32_t TKestal16Operation::FindParam(const char* Name, std::int32_t& Index,
                                           std::int32_t Value) {
    const TK16Param* p = lookup(Name);
    if (p == nullptr || p->Kind == TKind::Unsupported) {
        Index = paramIndexEnd;
        return 0;
    }
    if (!p->Labels.empty()) {
        SetOptionLabels(p->Labels);
        // The range follows the label count: the 36 ratio labels give 0 to 35.
        if (p->Kind != TKind::LabelsOnly) {
            Detail.Max = p->Labels.Count - 1;
            Detail.Min = 0;
        }
    }
    switch (p->Kind) {
        // These values are kept in members as well as returned, because GetParam hands out the
        // member's address.
        case TKind::ProductID:
        case TKind::ProductPG: {
            const std::int32_t v = devbridge::ProductWord(GetValue(MDA, p->Entry));
            (p->Kind == TKind::ProductID ? ProductID : ProductPG) = v;
            return v;
        }
        case TKind::ProductSN: {
            // The serial number is split over two entries, as SetParam writes it: 200000 is stored
            // as 3 and 3392, since 3 * 65536 + 3392 = 200000.
            const std::int32_t high = GetValue(MDA, "MDA_2");
            const std::int32_t low = GetValue(MDA, "MDA_3");
            std::int32_t sn = 0;
            // Here both parts are shifted up by 16 bits: 131072 and 196608 stand for 2 and 3, and
            // 131072 + 196608 / 65536 gives 131075, the same as 2 * 65536 + 3.
            if (high > 65536 && low > 65536) {
                sn = high + low / 65536;
            } else {
                std::uint32_t u =
                    static_cast<std::uint32_t>(high) * 65536u + static_cast<std::uint32_t>(low);
                // A low part read as a negative 16-bit number is lifted back to its unsigned
                // value: parts 1 and -2 give 65536 + 65534 = 131070.
                if (low < 0) u += 65536u;
                sn = static_cast<std::int32_t>(u);
            }
            if (devbridge::Facade().InterfaceType == typeSimulation) sn = 0;
            ProductSN = sn;
            return sn;
        }
        case TKind::ProgramType:
        case TKind::LabelsOnly:
        case TKind::Silent:
        case TKind::Unsupported:
            return 0;
        default:
            break;
    }

    const ParamsDictionary dict = p->Dict == TDict::Program  ? program()
                                  : p->Dict == TDict::Config ? Config
                                                             : MDA;
    // A read-only name takes the read branch even when a value is passed, so its current value is
    // returned and nothing changes.
    const bool write = Value >= 0 && p->Kind != TKind::ReadOnly;
    // A single entry ignores Index and leaves it as passed; GetParam recognises a scalar by its
    // untouched -1.
    if (p->Elements == 1) {
        if (!write) return GetValue(dict, p->Entry);
        // Only a change of the manufacturer data is written back to the instrument.
        if (p->MarksMDA && MDAEditing && GetValue(dict, p->Entry) != Value) MDAChanged = true;
        SetValue(dict, p->Entry, Value);
        return 0;
    }
    // An index outside the array, such as 16 for Ratio, falls through to the end: nothing is
    // written and 0 is returned.
    if (Index >= 0 && Index < p->Elements) {
        if (!write) return GetValue(dict, entryOf(*p, Index));
        SetValue(dict, entryOf(*p, Index), Value);
        return 0;
    }
    // Only a read may cover the whole array. The element count in Index then tells GetParam to
    // hand out ElementBuf.
    if (Index == -1 && !write) {
        ElementBuf.resize(static_cast<std::size_t>(p->Elements));
        for (std::int32_t k = 0; k < p->Elements; ++k)
            ElementBuf[static_cast<std::size_t>(k)] = GetValue(dict, entryOf(*p, k));
        Index = p->Elements;
    }
    return 0;
}

// The type the program's input implies; a read leaves the stored word and the server alone.
std::int16_t TKestal16Operation::readProgramType() {
    const std::int32_t type = typeBits(GetValue(MDA, "MDA_0"), CurrentPg);
    std::int32_t element = 0;
    const std::int32_t input = FindParam("InputMux", element, -1);
    return static_cast<std::int16_t>(typeForInput(input, type));
}

// Hands out the address of a member, not a copy. ValueCell and ElementBuf are reused, so the
// caller has to take the values before the next GetParam. Count becomes 1 for a scalar and the
// number of elements for an array.
std::int16_t TKestal16Operation::GetParam(const char* Name, void*& Address, std::int32_t& Count) {
    Count = -1;
    if (sameName(Name, "PgType")) {
        ValueCell = readProgramType();
        Address = &ValueCell;
        Count = 1;
    } else {
        const std::int32_t v = FindParam(Name, Count, -1);
        if (Count == -1) {
            const TK16Param* p = lookup(Name);
            const TKind kind = p != nullptr ? p->Kind : TKind::Unsupported;
            if (kind == TKind::ProductID) {
                Address = &ProductID;
            } else if (kind == TKind::ProductSN) {
                Address = &ProductSN;
            } else if (kind == TKind::ProductPG) {
                Address = &ProductPG;
            } else {
                ValueCell = v;
                Address = &ValueCell;
            }
            Count = 1;
        } else {
            Address = ElementBuf.data();
        }
    }
    MDAEditing = false;
    return 0;
}

// Gets labels and range through a normal read, so for a stored name the server is called too and
// may cause an exception. Starting with element 0 instead of -1 leaves ElementBuf untouched.
std::int16_t TKestal16Operation::GetParamDetail(const char* Name, TPA*& Address) {
    std::int32_t element = 0;
    FindParam(Name, element, -1);
    Address = &Detail;
    // As the other families: an unknown name leaves the detail of the name asked before.
    return element == paramIndexEnd ? static_cast<std::int16_t>(rcNotAvailable) : 0;
}

// A type is kept in two places: its bits in MDA_0 and the program's InputMux. Both are written,
// since readProgramType lets the input override the bits. Program has to equal CurrentPg, because
// FindParam picks the input's dictionary by CurrentPg.
void TKestal16Operation::writeProgramType(std::int32_t Program, std::int32_t Type) {
    const std::int32_t word = GetValue(MDA, "MDA_0");
    const std::int32_t typed = withTypeBits(word, Program, Type);
    if (typed != word) MDAChanged = true;
    SetValue(MDA, "MDA_0", typed);
    // A type without a mapped input gets input 0. Text that isn't a number makes std::stoi throw,
    // which applyRecord reports as a failed record.
    const std::string input = PgTypeMap.GetValue(std::to_string(Type));
    std::int32_t element = paramIndexScalar;
    FindParam("InputMux", element, input.empty() ? 0 : std::stoi(input));
}

// One record for the program in CurrentPg.
bool TKestal16Operation::applyRecord(const TParamRec& Record) {
    // Exceptions stop here so that one failing record doesn't keep later ones from being applied.
    // An unknown name throws nothing and counts as applied.
    try {
        if (sameName(Record.Name, "PgType")) {
            writeProgramType(CurrentPg, Record.Value);
        } else {
            std::int32_t element = Record.Index;
            FindParam(Record.Name, element, static_cast<std::int16_t>(Record.Value));
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Applies the records in order, then writes the manufacturer data to the instrument once if any of
// them changed it. CurrentPg is switched for each record, because program() depends on it, and put
// back before that write, which ends with AudioOn for CurrentPg.
std::int16_t TKestal16Operation::SetParam(std::span<const TParamRec> Records) {
    const std::int32_t kept = CurrentPg;
    MDAEditing = true;
    MDAChanged = false;
    // The marks never outlive the call, also when a product write leaves it.
    struct TClearMarks {
        TKestal16Operation& Op;
        ~TClearMarks() { Op.MDAChanged = Op.MDAEditing = false; }
    } clearMarks{*this};
    // Compares before storing, so the same value written again doesn't cause a write to the
    // instrument.
    auto setManufacturer = [this](const char* entry, std::int32_t value) {
        if (GetValue(MDA, entry) != value) MDAChanged = true;
        SetValue(MDA, entry, value);
    };
    bool applied = true;
    for (const TParamRec& r : Records) {
        CurrentPg = r.Pg;
        const TK16Param* p = lookup(r.Name);
        const TKind kind = p != nullptr ? p->Kind : TKind::Unsupported;
        if (kind == TKind::ProductID || kind == TKind::ProductPG || kind == TKind::ProductSN) {
            try {
                if (kind == TKind::ProductID) {
                    ProductID = r.Value;
                    setManufacturer("MDA_1", r.Value);
                } else if (kind == TKind::ProductPG) {
                    ProductPG = r.Value;
                    // This replaces the whole word and with it the type bits of all eight
                    // programs, which share MDA_0.
                    setManufacturer("MDA_0", r.Value);
                } else {
                    ProductSN = r.Value;
                    setManufacturer("MDA_2", r.Value / 65536);
                    setManufacturer("MDA_3", r.Value % 65536);
                }
            } catch (const std::exception&) {
                applied = false;
            }
        } else if (r.Pg == -1) {
            std::int32_t last = -1;
            try {
                last = programCount();
            } catch (const std::exception&) {
                applied = false;  // no configuration to count the programs by
            }
            for (std::int32_t pg = 0; pg <= last; ++pg) {
                CurrentPg = pg;
                // applyRecord stands first, because the other order would skip the remaining
                // programs after a failure.
                applied = applyRecord(r) && applied;
            }
        } else {
            applied = applyRecord(r) && applied;
        }
    }
    CurrentPg = kept;
    // A record the server did not take is a failed change, not a silent one; the others stand.
    const std::int16_t written = MDAChanged ? writeMDAToInstrument() : std::int16_t{0};
    return applied ? written : ServerCallFailed;
}

// ServerChannel remembers the side chosen last, so the server is called only when another one is
// needed. A failed switch leaves both fields as they were, and the next call tries again.
std::int16_t TKestal16Operation::selectOwnEar() {
    if (Ear != channelLeft && Ear != channelRight) return rcNoChip;
    if (ServerChannel == Ear) return 0;
    const std::int16_t code = server().SetRLChannel(static_cast<std::int16_t>(Ear));
    if (code == 0) {
        ServerChannel = Ear;
        EarUnsure = false;
    }
    return code;
}

// Selects the side again only while EarUnsure is set and there is an instrument; otherwise 0 means
// nothing had to be done.
std::int16_t TKestal16Operation::keepOwnEar() {
    return EarUnsure && !WithoutInstrument() ? selectOwnEar() : std::int16_t{0};
}

std::int16_t TKestal16Operation::writeMDAToInstrument() {
    // The values stay in the object; an ear without an instrument has nothing to burn.
    if (WithoutInstrument()) return 0;
    // A dictionary not read from this ear's instrument would burn another one's factory data.
    if (!MDAFromInstrument) return rcNoChip;
    // The lock burns the whole working memory: not while it may hold part of a failed load.
    if (LoadTorn) return LoadNotWhole;
    // Each step runs only if those before it returned 0, and the first other code is the result.
    // The ear is selected first so that the later calls reach the right instrument, and Lock waits
    // for SetMDA and load so that it burns the new data.
    std::int16_t code = selectOwnEar();
    if (code == 0) code = server().Read();
    if (code == 0) code = server().SetMDA(MDA, 0);
    if (code == 0) code = load();
    if (code == 0) code = server().Lock();
    if (code == 0) code = server().AudioOn(static_cast<std::int16_t>(CurrentPg));
    return code;
}

// Collects the group's names, expanding a numbered stem into its elements, and then copies one at
// a time so that a failed entry doesn't stop the rest.
void TKestal16Operation::CopyEntries(const ParamsDictionary& From, const ParamsDictionary& To,
                                     EntryGroup Group) {
    std::vector<std::string> names;
    const TDict dict = Group == EntryGroup::Program  ? TDict::Program
                       : Group == EntryGroup::Config ? TDict::Config
                                                     : TDict::Manufacturer;
    for (const TK16Param& p : Vocabulary) {
        if (p.Dict != dict || p.Entry == nullptr) continue;
        for (std::int32_t k = 0; k < p.Elements; ++k) names.push_back(entryOf(p, k));
    }
    // The vocabulary has no row for this entry, though SetParam needs it to count the programs.
    if (Group == EntryGroup::Config) names.emplace_back("Num_Programs");
    // The serial number's row has no Entry, so MDA_2 and MDA_3 must be named here. MDA_0 and MDA_1
    // turn up twice, which only repeats their copy.
    if (Group == EntryGroup::Manufacturer)
        for (const char* n : {"MDA_0", "MDA_1", "MDA_2", "MDA_3"}) names.emplace_back(n);
    for (const std::string& name : names) {
        try {
            SetValue(To, name, GetValue(From, name));
        } catch (const std::exception&) {
            // an entry the other instrument does not hold
        }
    }
}
