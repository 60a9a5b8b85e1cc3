#pragma once
// The abstract chip-family class with its 46 operations, and the factory of family objects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "UHashtable.h"
#include "UpublicLabels.h"
#include "devbridge/Upublic.h"

// The driver records a family keeps a copy of.
enum class TBlockKind : std::uint8_t { Config, Params, MDA };
// In the order blocks are handed to a driver.
inline constexpr std::array<TBlockKind, 3> AllBlockKinds = {TBlockKind::Params, TBlockKind::Config,
                                                            TBlockKind::MDA};

// The factory table's size: every family code (TDllType in Upublic.h) must be below it. A new
// family past the last code raises it; SetDllType reads 100 and above as fit modes.
constexpr std::int32_t FamilyCodeCount = 12;
static_assert(FamilyCodeCount <= 100, "family codes from 100 on are fit modes");

class TChipOperation {
public:
    TChipOperation();
    virtual ~TChipOperation();
    TChipOperation(const TChipOperation&) = delete;
    TChipOperation& operator=(const TChipOperation&) = delete;

    std::int32_t PlatformId = 0;
    std::int32_t CurrentPg = 0;
    std::int16_t DllType = 0;
    std::int32_t FitMode = 0;
    THashTable PgTypeMap{15};
    std::int32_t ProductSN = 0;
    std::int32_t ProductID = 0;
    std::int32_t ProductPG = 0;
    TPA Detail{};
    std::vector<std::int32_t> ElementBuf;
    // The ear whose instrument the object serves (0 or 1), given when the facade puts it on an
    // ear; -1 for an object of no ear, which writes no instrument.
    std::int32_t Ear = -1;

    // In one-sided fit mode the object has no instrument: it reads, loads and burns nothing.
    bool WithoutInstrument() const { return FitMode == 1; }

    // The 46 operations in slot order. Results are 16-bit codes. An operation the family does
    // not override answers rcNotAvailable and changes nothing.
    virtual std::int16_t SetInterfaceType(std::int32_t Type);                              // 0
    virtual std::int16_t SetRLChannel(std::int32_t Side);                                  // 1
    virtual std::int16_t Initialize();                                                     // 2
    virtual std::int16_t Detect(TDetectRec& Rec);                                          // 3
    virtual std::int16_t AudioOn();                                                        // 4
    virtual std::int16_t Mute();                                                           // 5
    virtual std::int16_t SetParam(std::span<const TParamRec> Records);                     // 6
    virtual std::int16_t SetAllParam();                                                    // 7
    virtual std::int16_t WriteParam(std::int32_t Page);                                    // 8
    virtual std::int16_t GetParam(const char* Name, void*& Address, std::int32_t& Count);  // 9
    virtual std::int16_t GetParamDetail(const char* Name, TPA*& Address);                  // 10
    virtual std::int16_t ReadParam();                                                      // 11
    virtual std::int16_t ReadParamOnly();                                                  // 12
    virtual std::int16_t SaveParam();                                                      // 13
    virtual std::int16_t SetMicResponse(std::span<const std::int32_t> Values);             // 14
    virtual std::int16_t SetRecResponse(std::span<const std::int32_t> Values);             // 15
    virtual std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                    std::int32_t Side);                             // 16
    virtual std::int16_t Reserved();                                                // 17
    virtual std::int16_t TestTone(std::int32_t A, std::int32_t B, std::int32_t C);  // 18
    virtual std::int16_t GetTinnitusFR(std::span<std::int32_t> Values);             // 19
    virtual std::int16_t Autofit(const TAutofitTarget& Target, std::int32_t Pg);    // 20
    virtual std::int16_t Autofit2(const TAutofit2Target& Target, std::int32_t Pg);  // 21
    virtual std::int16_t SetCurrentPg(std::int32_t Pg);                             // 22
    virtual std::int16_t GetCurrentPg(std::int16_t* Pg);                            // 23
    virtual std::int16_t SetProgramNo(std::int16_t Count);                          // 24
    virtual std::int16_t GetProgramNo(std::int32_t* Count);                         // 25
    virtual std::int16_t ChipClose();                                               // 26
    virtual std::int16_t Connected();                                               // 27
    virtual std::int16_t SetValidationMode(std::int32_t Mode);                      // 28
    virtual std::int16_t PlayTone(std::int16_t Frequency, std::int16_t Level,
                                  std::int16_t Duration);                                 // 29
    virtual std::int16_t GetDataLog(TDataLogStruct* Log);                                 // 30
    virtual std::int16_t SetPlatformId(std::int32_t Id);                                  // 31
    virtual std::int16_t doLowGain(std::int16_t Step, std::span<TParamRec> Records);      // 32
    virtual std::int16_t doHighGain(std::int16_t Step, std::span<TParamRec> Records);     // 33
    virtual std::int16_t doHGainOver4K(std::int16_t Step, std::span<TParamRec> Records);  // 34
    virtual std::int16_t doHGainOver3K(std::int16_t Step, std::span<TParamRec> Records);  // 35
    virtual std::int16_t doOverallGain(std::int16_t Step, std::span<TParamRec> Records);  // 36
    virtual std::int16_t doMPO(std::int16_t Step, std::span<TParamRec> Records);          // 37
    virtual std::int16_t doLHGain(std::int16_t Step, std::span<TParamRec> Records);       // 38
    virtual std::int16_t doHHGain(std::int16_t Step, std::span<TParamRec> Records);       // 39
    virtual std::int16_t doFBCEnable(std::int16_t Value, std::span<TParamRec> Records);   // 40
    virtual std::int16_t doSetHGain(std::int16_t Step, std::span<TParamRec> Records);     // 41
    virtual std::int16_t doSetLGain(std::int16_t Step, std::span<TParamRec> Records);     // 42
    virtual std::int16_t doOptimise(std::int16_t Step, std::span<TParamRec> Records);     // 43
    virtual std::int16_t SetManfData(std::int16_t Index, std::int16_t Count,
                                     std::span<const std::int16_t> Words);  // 44
    virtual std::int16_t GetManfData(std::int16_t Index, std::int16_t Count,
                                     std::span<std::int16_t> Words);  // 45

    // Blocks, for the one-sided fit mode and for keeping settings through a re-detection.
    // A family without a block of that kind answers an empty span.
    virtual std::span<std::byte> Block(TBlockKind Kind);
    virtual std::span<std::byte> BackupBlock(TBlockKind Kind);
    // Hands a block to the driver's setter without storing it; the driver's code.
    virtual std::int16_t SendBlock(TBlockKind Kind, std::span<const std::byte> Data);
    bool HasBlock(TBlockKind Kind) { return !Block(Kind).empty(); }
    // Blocks of another object are only taken when the layouts agree; false changes nothing.
    virtual bool PutBlock(TBlockKind Kind, std::span<const std::byte> Data);
    // Saves the own block into its backup, stores the given one and sends it.
    virtual std::int16_t SwapInBlock(TBlockKind Kind, std::span<const std::byte> Data);
    virtual void RestoreBlock(TBlockKind Kind);
    // Same family class and block sizes: blocks can move between the two objects.
    bool SameLayout(TChipOperation& Other);
    // Copies every block of Other; false (nothing copied) when the layouts differ.
    virtual bool CopyBlocksFrom(TChipOperation& Other);
    // As CopyBlocksFrom, but the object ends up with values of its own that no change on Other
    // reaches (the fit-mode ear beside its carrier).
    virtual bool CloneBlocksFrom(TChipOperation& Other) { return CopyBlocksFrom(Other); }
    // Exchanges the parameters kept for undoing the last autofit with Other's: a fit run on a
    // carrier for the fit-mode ear keeps each ear's undo with its ear.
    virtual void ExchangeUndo(TChipOperation&) {}

    // Copies High + 1 label pointers into Detail.Labels.
    void SetOptionLabels(const char* const* Table, std::int32_t High);
    void SetOptionLabels(const TLabelTable& Table) {
        SetOptionLabels(Table.Labels, Table.Count - 1);
    }

private:
    // Slot 0 holds the label count in its last four bytes, the labels follow.
    std::vector<const char*> LabelStore;
};

using TOperationCreator = std::function<std::unique_ptr<TChipOperation>()>;

// Creates the family object of a family code. Families register their creator once; a code
// without one gives no object.
class TOperationFactory {
public:
    std::unique_ptr<TChipOperation> CreateOperation(std::int16_t Code) const;

    // The creators of the process, one per family code. A code outside the table raises
    // std::out_of_range naming it: a family kept there could never be created.
    static void RegisterFamily(std::int16_t Code, TOperationCreator Creator);
    // The same, checked when it is built: a code past the table does not compile, and the
    // compiler names the code in RegisterFamily<Code>. The library's own families use this.
    template <std::int32_t Code>
    static void RegisterFamily(TOperationCreator Creator) {
        static_assert(Code >= 0 && Code < FamilyCodeCount,
                      "this family code is past the factory table: raise FamilyCodeCount in "
                      "devbridge/src/UBasicClass.h");
        RegisterFamily(static_cast<std::int16_t>(Code), std::move(Creator));
    }
    static void UnregisterFamily(std::int16_t Code);
    static bool IsRegistered(std::int16_t Code);
};

namespace devbridge {
// Product identity held in 32-bit words: a word above 65536 carries its value in the upper half.
std::int32_t ProductWord(std::int32_t Word);
// Serial number from its high (A) and low (B) words.
std::int32_t ProductSerial(std::int32_t A, std::int32_t B);
}  // namespace devbridge
