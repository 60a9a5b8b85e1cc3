#pragma once
// The shape that the driver-backed chip families share: copies of the driver's records, a
// vocabulary over them, and the operations that move them between the object and the driver.
// A family supplies a TFamilyTraits (records, vocabulary, tables) and a TFamilyDriver (its
// driver's functions by role) and overrides only where its driver differs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "UBasicClass.h"

namespace devbridge {

// A chip driver's functions by the role they play for the family. Unit tests fill it with a
// recording fake; the shipped families bind it by name from their driver's handle.
struct TFamilyDriver {
    std::function<std::int16_t(std::int16_t)> SetInterfaceType;
    std::function<std::int16_t(std::int16_t)> SetRLChannel;
    std::function<std::int16_t()> Initialize;
    // The box's own code after a failed open; empty where the driver keeps none.
    std::function<std::int16_t()> LastInterfaceError;
    std::function<std::int16_t(void*)> Detect;  // the driver's detect-data record
    std::function<std::int16_t(std::int16_t)> AudioOn;
    std::function<std::int16_t()> Mute;
    // (version, record)
    std::function<std::int16_t(std::int16_t, void*)> SetParams, GetParams, SetConfig, GetConfig,
        SetMDA;
    // (pass code, version, record)
    std::function<std::int16_t(std::int32_t, std::int16_t, void*)> GetMDA;
    // Instrument reads, loads and locks, run in this order; unbound steps are skipped.
    std::function<std::int16_t()> ReadParams, ReadConfig, ReadMDA;
    std::function<std::int16_t()> LoadParams, LoadConfig, LoadMDA;
    std::function<std::int16_t()> LockParams, LockConfig, LockMDA;
    std::function<std::int16_t(std::int32_t*)> SetMicResponse, SetRecResponse;
    // (level, 65 single-precision values in dB)
    std::function<std::int16_t(std::int16_t, float*)> GetFRArray;
    // (platform id, mode, the driver's target record)
    std::function<std::int16_t(std::int16_t, std::int16_t, void*)> AutoFit;
    std::function<std::int16_t(std::int16_t)> SetActiveProgram;
    std::function<std::int16_t(std::int16_t*)> GetActiveProgram;
    // The program the driver's response model works on, chosen without a command to the
    // instrument; empty where the driver has no such call.
    std::function<std::int16_t(std::int16_t)> SelectProgram;
    std::function<std::int16_t()> Close, Connected;
    std::function<std::int16_t(std::int16_t)> SetPlatformId;
};

// A 16- or 32-bit word of a record.
struct TRecordWord {
    std::uint16_t Offset = 0;
    std::uint8_t Width = 2;
};

enum class TParamKind : std::uint8_t {
    Value,        // one or more Int16 fields of a block
    LabelsOnly,   // labels, no address; Max and Min left as they were
    Unsupported,  // recognised, but answered like an unknown name
    ProgramType,  // "PgType": a nibble per program, reconciled with the input
    ProductID,
    ProductSN,
    ProductPG,
};

// One name of a family's vocabulary.
struct TParamDef {
    const char* Name = nullptr;
    TParamKind Kind = TParamKind::Value;
    TBlockKind Block = TBlockKind::Params;
    bool PerProgram = true;              // field is Int16[ProgramSlots], element CurrentPg
    std::vector<std::uint16_t> Offsets;  // one per element, byte offset in the block
    TLabelTable Labels{};
    // Explicit (Min, Max); without it Max is the label count minus 1 and Min 0.
    std::optional<std::pair<std::int32_t, std::int32_t>> Range;
    bool MarksMDA = false;  // SetParam changing it marks the MDA block for writing back
};

enum class TGainChange : std::uint8_t { Add, Subtract, Assign };

// One parameter a guided-gain operation changes.
struct TGainStep {
    const char* Param = nullptr;
    std::int16_t First = -1;  // -1: scalar, reported with Index -1
    std::int16_t Last = -1;
    TGainChange Change = TGainChange::Add;
    std::int16_t Low = 0;
    std::int16_t High = 0;
    bool Bounded = true;
};

// Slots 32 to 43 of TChipOperation, in order.
enum TGuidedGainSlot : std::uint8_t {
    ggLowGain,
    ggHighGain,
    ggHGainOver4K,
    ggHGainOver3K,
    ggOverallGain,
    ggMPO,
    ggLHGain,
    ggHHGain,
    ggFBCEnable,
    ggSetHGain,
    ggSetLGain,
    ggOptimise,
    ggSlotCount
};
// An empty row: the family does not offer the operation.
using TGuidedGainTable = std::array<std::vector<TGainStep>, ggSlotCount>;

// Per-program field offsets and values of the common autofit scheme.
struct TAutofitTraits {
    std::uint16_t VCEnableOffset = 0;        // configuration word switched off around the fit
    std::vector<std::uint16_t> FromProgram;  // slot 0 := program p before the fit
    std::vector<std::pair<std::uint16_t, std::int16_t>> Slot0Fixed;
    std::vector<std::uint16_t> Slot0Remembered;  // program p's kept, slot 0 zeroed, put back into p
    std::vector<std::uint16_t> Fitted;           // slot 0 -> program p after the fit
    std::vector<std::pair<std::uint16_t, std::int16_t>> FixedAfter;
    // Level correction (HI-PRO only).
    std::vector<std::uint16_t> Bands;
    std::int16_t BandMax = 0;
    std::uint16_t MatrixGain = 0;
    std::int16_t MatrixMax = 47;
};

// Reconciliation rule of the program type: for an input in Inputs the stored type is kept
// when it is in Kept, otherwise Derived replaces it.
struct TProgramTypeRule {
    std::vector<std::int16_t> Inputs;
    std::vector<std::int16_t> Kept;
    std::int16_t Derived = 0;
};

struct TProgramTypeTraits {
    TBlockKind Block = TBlockKind::MDA;
    TRecordWord Word;  // program p in bits 4p to 4p+3
    std::vector<TProgramTypeRule> Rules;
    const char* InputName = "InputMux";
    std::int16_t UnmappedInput = 0;  // input for a type without a PgTypeMap pair
};

// Where the family reads the driver's detect-data record.
struct TDetectLayout {
    std::size_t Size = 0;
    TRecordWord Platform_ID{0, 2};
    TRecordWord MANF_ID{8, 2};
    TRecordWord MANF_reserve_2{16, 4};
    TRecordWord MANF_reserve_3{20, 4};
    TRecordWord MANF_reserve_4{24, 4};
};

// The layout of a driver's own Generic_Detect_data record (the drivers' records differ).
template <class Record>
TDetectLayout DetectLayoutOf() {
    auto word = [](std::size_t offset, std::uint8_t width) {
        return TRecordWord{static_cast<std::uint16_t>(offset), width};
    };
    return {.Size = sizeof(Record),
            .Platform_ID = word(offsetof(Record, Platform_ID), 2),
            .MANF_ID = word(offsetof(Record, MANF_ID), 2),
            .MANF_reserve_2 = word(offsetof(Record, MANF_reserve_2), 4),
            .MANF_reserve_3 = word(offsetof(Record, MANF_reserve_3), 4),
            .MANF_reserve_4 = word(offsetof(Record, MANF_reserve_4), 4)};
}

// The words of the manufacturer-data block that SetManfData and GetManfData address.
struct TManfDataTraits {
    std::uint16_t FirstWordOffset = 0;  // byte offset of word index 0 in the MDA block
    std::uint8_t WordWidth = 2;         // 2 or 4 bytes
};

struct TFamilyTraits {
    std::int16_t DllType = 0;
    std::int32_t FamilyPlatformId = 0;
    std::size_t ConfigSize = 0;
    std::size_t ParamsSize = 0;
    std::size_t MDASize = 0;  // 0: the platform has no manufacturer-data block
    std::int32_t ProgramSlots = 5;
    std::uint16_t ProgramCountOffset = 0;  // configuration Int16: highest program number
    std::vector<std::pair<const char*, const char*>> PgTypePairs;
    std::vector<TParamDef> Vocabulary;  // matched in this order
    std::optional<TProgramTypeTraits> ProgramType;
    TGuidedGainTable GuidedGain;
    std::optional<TAutofitTraits> Autofit;
    TDetectLayout DetectData;
    std::int32_t FactoryPassCode = 0;
    std::size_t ResponseValues = 97;  // most values SetMicResponse/SetRecResponse pass on
    bool SetAllSendsMDA = false;
    std::optional<TManfDataTraits> ManfData;  // families with a manufacturer-data area
};

// What FindParam located: an Int16 in a block, or an Int32 (ElementBuf, product fields).
struct TLocated {
    void* Address = nullptr;
    bool Wide = false;
    explicit operator bool() const { return Address != nullptr; }
};

// A family's traits for a factory pass code, made once per code and kept for the process: the
// family objects refer to them.
using TTraitsCache = std::map<std::int32_t, std::unique_ptr<TFamilyTraits>>;
const TFamilyTraits& KeptTraits(TTraitsCache& Cache, std::int32_t PassCode,
                                TFamilyTraits (*Make)(std::int32_t));

class TChipFamily : public TChipOperation {
public:
    TChipFamily(const TFamilyTraits& Traits, TFamilyDriver Driver);

    const TFamilyTraits& Traits;
    TFamilyDriver Driver;
    std::vector<std::byte> Config, Params, ParamsUndo, ParamsBackup, ConfigBackup, MDA, MDABackup;
    std::array<std::int32_t, 97> ResponseBuf{};
    bool MDAEditing = false;
    bool MDAChanged = false;
    // The MDA block is what the driver read from this ear's instrument; only such a block is
    // ever written back.
    bool MDAFromInstrument = false;
    // An object is made for one detection of its ear, and what the driver holds of the ear is
    // the instrument's only once a read of it came through. The driver's own guard outlives the
    // box's Close and Initialize that every detection of either ear makes, so only this object
    // sees the ear detected anew.
    bool ReadSinceDetection = false;
    std::int32_t ProgramTypeValue = 0;  // handed out by GetParam("PgType")
    bool ParamsUndoKept = false;        // an autofit left ParamsUndo to restore

    // Typed views of the blocks in the driver's own layout.
    template <class T>
    T& ParamsAs() {
        return As<T>(Params);
    }
    template <class T>
    T& ConfigAs() {
        return As<T>(Config);
    }
    template <class T>
    T& MDAAs() {
        return As<T>(MDA);
    }

    std::int32_t ReadWord(TBlockKind Kind, TRecordWord Word);
    void WriteWord(TBlockKind Kind, TRecordWord Word, std::int32_t Value);
    std::int16_t ProgramWord(std::uint16_t Offset, std::int32_t Pg);  // Params field, program Pg
    void SetProgramWord(std::uint16_t Offset, std::int32_t Pg, std::int16_t Value);

    const TParamDef* Lookup(const char* Name) const;
    TLocated FindParam(const char* Name, std::int32_t& Element);
    // Highest program of loops over all programs, within the program slots.
    std::int32_t HighestProgram();
    bool ValidProgram(std::int32_t Pg) const { return Pg >= 0 && Pg < Traits.ProgramSlots; }

    std::int16_t SetInterfaceType(std::int32_t Type) override;
    std::int16_t SetRLChannel(std::int32_t Side) override;
    std::int16_t Initialize() override;
    std::int16_t Detect(TDetectRec& Rec) override;
    std::int16_t AudioOn() override;
    std::int16_t Mute() override;
    std::int16_t SetParam(std::span<const TParamRec> Records) override;
    std::int16_t SetAllParam() override;
    std::int16_t WriteParam(std::int32_t Page) override;
    std::int16_t GetParam(const char* Name, void*& Address, std::int32_t& Count) override;
    std::int16_t GetParamDetail(const char* Name, TPA*& Address) override;
    std::int16_t ReadParam() override;
    std::int16_t ReadParamOnly() override;
    std::int16_t SaveParam() override;
    std::int16_t SetMicResponse(std::span<const std::int32_t> Values) override;
    std::int16_t SetRecResponse(std::span<const std::int32_t> Values) override;
    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;
    std::int16_t TestTone(std::int32_t A, std::int32_t B, std::int32_t C) override;
    std::int16_t Autofit(const TAutofitTarget& Target, std::int32_t Pg) override;
    std::int16_t SetCurrentPg(std::int32_t Pg) override;
    std::int16_t GetCurrentPg(std::int16_t* Pg) override;
    std::int16_t SetProgramNo(std::int16_t Count) override;
    std::int16_t GetProgramNo(std::int32_t* Count) override;
    std::int16_t ChipClose() override;
    std::int16_t Connected() override;
    std::int16_t SetPlatformId(std::int32_t Id) override;
    std::int16_t doLowGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doHighGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doHGainOver4K(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doHGainOver3K(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doOverallGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doMPO(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doLHGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doHHGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doFBCEnable(std::int16_t Value, std::span<TParamRec> Records) override;
    std::int16_t doSetHGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doSetLGain(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t doOptimise(std::int16_t Step, std::span<TParamRec> Records) override;
    std::int16_t SetManfData(std::int16_t Index, std::int16_t Count,
                             std::span<const std::int16_t> Words) override;
    std::int16_t GetManfData(std::int16_t Index, std::int16_t Count,
                             std::span<std::int16_t> Words) override;

    std::span<std::byte> Block(TBlockKind Kind) override;
    std::span<std::byte> BackupBlock(TBlockKind Kind) override;
    std::int16_t SendBlock(TBlockKind Kind, std::span<const std::byte> Data) override;
    bool PutBlock(TBlockKind Kind, std::span<const std::byte> Data) override;
    void ExchangeUndo(TChipOperation& Other) override;
    std::int16_t SwapInBlock(TBlockKind Kind, std::span<const std::byte> Data) override;
    void RestoreBlock(TBlockKind Kind) override;

    // Named block operations of the fit mode and of keeping settings.
    std::vector<std::byte> GetParamsBlock() { return Params; }
    std::vector<std::byte> GetConfigBlock() { return Config; }
    std::vector<std::byte> GetMDABlock() { return MDA; }

protected:
    // Hooks where the families differ.
    // Fills ProductID/ProductSN/ProductPG from the blocks before they are handed out.
    virtual void ReadProduct(TParamKind Kind);
    // Writes ProductID/ProductSN/ProductPG back into the blocks after SetParam stored it.
    virtual void WriteProduct(TParamKind Kind);
    // Sends a changed MDA block to the instrument at the end of SetParam; the first failing
    // step's code.
    virtual std::int16_t WriteMDAToInstrument();
    // The driver's target record for the fit of one program.
    virtual std::vector<std::byte> DriverTarget(const TAutofitTarget& Target);
    // The 50 dB response curve (dB) used by the level correction; the driver's code, or
    // CurveUnavailable when the call raised.
    virtual std::int16_t CorrectionCurve(std::array<double, 65>& R);
    static constexpr std::int16_t CurveUnavailable = 1;

    // Values the family fixes in program Pg after its fit, beyond the table's.
    virtual void AfterProgramFit(std::int32_t) {}
    // The program-type rules that hold for the instrument the blocks came from.
    virtual std::span<const TProgramTypeRule> ProgramTypeRules() {
        return Traits.ProgramType->Rules;
    }

    // The common autofit scheme; the ResGain undo is the caller's.
    std::int16_t RunAutofit(std::vector<std::byte> DriverTargetRecord,
                            const float (&sng50)[AudiometricPoints], std::int32_t Pg);
    std::int16_t UndoAutofit();
    // Corrects program CurrentPg; answers 0, or the failure that left it unchanged.
    std::int16_t AutofitLevelCorrection(const float (&sng50)[AudiometricPoints]);
    std::int16_t RunGuidedGain(TGuidedGainSlot Slot, std::int16_t Step,
                               std::span<TParamRec> Records);
    // The instrument reads of ReadParam and ReadParamOnly; the first failing read's code.
    virtual std::int16_t ReadInstrument();
    // 0 when the blocks may be loaded into and burnt in the instrument; else the drivers' "not
    // read since detection" (5).
    std::int16_t MayWriteInstrument() const;
    // Fetches the MDA block with the factory pass code; a failed fetch keeps the old block.
    // The driver's code (0 without an MDA block).
    std::int16_t FetchMDA();
    // Selects the object's ear on the driver, runs Prepare, then sends, loads and burns the MDA
    // block and switches the audio on, stopping at the first failing step; the driver is given
    // the facade's current ear back. Objects of no ear, or without an instrument, send nothing.
    std::int16_t BurnMDA(const std::function<std::int16_t()>& Prepare);
    std::int16_t ProgramTypeOf(std::int32_t Pg);
    void SetProgramType(std::int32_t Pg, std::int32_t Type);

private:
    template <class T>
    static T& As(std::vector<std::byte>& Block) {
        if (Block.size() != sizeof(T)) throw std::logic_error("record does not match the block");
        return *reinterpret_cast<T*>(Block.data());
    }
    // The manufacturer-data words Index .. Index + Count - 1, or nothing when they do not fit.
    bool ManfDataRange(std::int16_t Index, std::int16_t Count, std::size_t Words,
                       TRecordWord& First);
    void ApplyRecord(const TParamRec& Record);
    bool MDAFromInstrumentBackup = false;
    void StoreValue(const TLocated& At, std::int32_t Value);
    void FillDetail(const TParamDef& Def);
    std::int16_t SendParams();
};

}  // namespace devbridge
