#pragma once
// What the families of the outside drivers share beyond the chip-family pattern: the Vesk-style
// driver calls (VeskDriver, QuorthVesk3), the plain-name driver calls (Brannic, Sorvel), the
// identity-word rules, program-type reconciliation and the data-log decoding.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "OutsideDriverTables.h"
#include "UChipFamily.h"
#include "veskdriver/VeskRecords.h"

namespace devbridge {

// Byte offsets of the 32-bit identity words in a family's configuration record.
struct TProductWords {
    std::uint16_t PG, ID, SerialHigh, SerialLow;
};
// Fills the family's product field of Kind from the words, and writes it back. Where the
// "ProductPG" word also holds the program types, a "ProductPG" record replaces all of them: it
// is the product's identity word (a "PgType" record changes its own program's type only).
void ReadProductWords(TChipFamily& Family, TParamKind Kind, const TProductWords& Words);
void WriteProductWords(TChipFamily& Family, TParamKind Kind, const TProductWords& Words);

// The program type a program's input fits, by rules of the family; Stored when it fits.
std::int16_t ReconciledProgramType(std::span<const TProgramTypeRule> Rules, std::int16_t Input,
                                   std::int16_t Stored);

// GetParam("PgType") for a family whose type word or rules the pattern cannot describe: the
// stored type of CurrentPg reconciled with the program's input by Rules. A read writes nothing:
// neither the stored word nor the driver changes. The answer is held in ProgramTypeValue.
void AnswerProgramType(TChipFamily& Family, std::int16_t Stored,
                       std::span<const TProgramTypeRule> Rules, void*& Address,
                       std::int32_t& Count);

// Decodes a 2016-byte event log (clock at 4, event count at 8, 500 event words from 16) into
// the caller's record. At most one entry per event word is written, so a buffer of 500 entries
// always suffices; TotalNum counts the entries decoded.
void DecodeDataLog(std::span<const std::byte> Log, TDataLogStruct& Rec);

constexpr std::size_t OutsideResponseValues = 65;

// VeskDriver and QuorthVesk3: one export set, a page argument to load, a read of every page,
// and the response curve in tenths of dB.
class TVeskStyleFamily : public TChipFamily {
public:
    TVeskStyleFamily(const TFamilyTraits& Traits, const TVeskDriverTable& Table,
                     TFamilyDriver Roles);

    TVeskDriverTable Table;
    std::array<std::int16_t, FRArrayPoints> IntFRBuf{};

    std::int16_t WriteParam(std::int32_t Page) override;
    std::int16_t SaveParam() override;
    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;

protected:
    // One read of every page.
    std::int16_t ReadInstrument() override;
    // Mute as VeskDriver wants it: audio on first; its mute's 2 means muted.
    std::int16_t MuteAfterAudioOn();
    // The 50 dB curve as tenths of dB from get_IntFR_array, fetched into ResponseBuf; the
    // driver's code.
    std::int16_t IntCorrectionCurve(std::array<double, 65>& R);
};

// Roles of the chip-family pattern filled from a Vesk-style table; the parameter and
// configuration records through the Vesk_ exports or, with Vesk2Records, the Vesk2_ ones.
TFamilyDriver VeskRoles(const TVeskDriverTable& Table, bool Vesk2Records);

// Brannic and Sorvel: exports of the plain set, reads and loads with a page argument.
class TPlainDriverFamily : public TChipFamily {
public:
    TPlainDriverFamily(const TFamilyTraits& Traits, const TPlainDriverTable& Table);

    TPlainDriverTable Table;
    std::array<std::int16_t, FRArrayPoints> IntFRBuf{};

    std::int16_t WriteParam(std::int32_t Page) override;
    std::int16_t SaveParam() override;

protected:
    std::int16_t ReadInstrument() override;
    // The curve in tenths of dB from Get_IntFR_array into IntFRBuf, then the caller's points.
    std::int16_t IntFRArray(std::int32_t Level, std::span<std::int16_t> Points);
    // The same inside an exception guard: a driver exception leaves IntFRBuf and answers 0.
    std::int16_t GuardedIntFRArray(std::int32_t Level, std::span<std::int16_t> Points);
};

TFamilyDriver PlainRoles(const TPlainDriverTable& Table);

// A plain-name family whose response comes in tenths of dB without a guard and whose product
// words keep the program types in the "ProductPG" word (Brannic, Tovrek).
class TPlainProductFamily : public TPlainDriverFamily {
public:
    TPlainProductFamily(const TFamilyTraits& Traits, const TPlainDriverTable& Table,
                        const TProductWords& Words)
        : TPlainDriverFamily(Traits, Table), Words(Words) {}

    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;

private:
    TProductWords Words;
};

// Byte offset of element 0 of a per-program field.
constexpr std::uint16_t FieldAt(int Field, int ProgramSlots) {
    return static_cast<std::uint16_t>(Field * ProgramSlots * 2);
}

// Offsets of consecutive per-program fields.
std::vector<std::uint16_t> FieldsAt(int First, int Count, int ProgramSlots);

// Vocabulary rows.
namespace vocab {
inline TParamDef Program(const char* Name, std::vector<std::uint16_t> Offsets,
                         TLabelTable Labels = {}) {
    return {.Name = Name, .Offsets = std::move(Offsets), .Labels = Labels};
}
inline TParamDef Config(const char* Name, std::uint16_t Offset, TLabelTable Labels = {}) {
    return {.Name = Name,
            .Block = TBlockKind::Config,
            .PerProgram = false,
            .Offsets = {Offset},
            .Labels = Labels};
}
inline TParamDef LabelsOnly(const char* Name, TLabelTable Labels) {
    return {.Name = Name, .Kind = TParamKind::LabelsOnly, .Labels = Labels};
}
inline TParamDef Unsupported(const char* Name) {
    return {.Name = Name, .Kind = TParamKind::Unsupported};
}
inline TParamDef Product(const char* Name, TParamKind Kind) {
    return {.Name = Name, .Kind = Kind};
}
inline TParamDef ProgramType(TLabelTable Labels) {
    return {.Name = "PgType", .Kind = TParamKind::ProgramType, .Labels = Labels};
}
// A guided-gain step over elements First to Last (-1, -1: a scalar), bounded 0 to High.
inline TGainStep Gain(const char* Param, std::int16_t First, std::int16_t Last, std::int16_t High,
                      TGainChange Change = TGainChange::Add) {
    return TGainStep{Param, First, Last, Change, 0, High, true};
}
// The feedback canceller takes the given value as it is.
inline TGainStep FeedbackValue() {
    return TGainStep{"FBCEnable", -1, -1, TGainChange::Assign, 0, 0, false};
}
// Guided gain of the families with twelve bands, four ratios and one MPO word per program.
TGuidedGainTable FourChannelGuidedGain(std::int16_t BandMax, std::int16_t MpoMax);
}  // namespace vocab

}  // namespace devbridge

// Option labels the outside families use beside the shared tables.
namespace labels {
extern const char* const PreGain8[8];    // "0dB" ... "30dB"
extern const char* const PreGain4[4];    // "18dB" ... "27dB"
extern const char* const Ratio7[7];      // "1:1" ... "4.0:1"
extern const char* const Ratio16[16];    // "1:1" ... "4:1"
extern const char* const LTH7From40[7];  // "40dB" ... "70dB"
extern const char* const LTH7From45[7];  // "45dB" ... "75dB"
extern const char* const LTH8[8];        // "40dB" ... "75dB"
extern const char* const NoiseRDC4[4];   // "off", "low", "middle", "high"
extern const char* const FBCNotch7[7];   // "off", then quoted notch frequencies
extern const char* const TimeConstDCD16[16];
extern const char* const Bands12[12];  // "250Hz" ... "7250Hz"
extern const char* const SwitchMode2[2];
extern const char* const DirSpacing8[8];
extern const char* const OutMode2[2];
extern const char* const ToneFrequency4[4];
extern const char* const ToneLevel4Step6[4];  // "60dB" ... "78dB"
extern const char* const ToneLevel4Step5[4];  // "60dB" ... "75dB"
extern const char* const VCRange5[5];
extern const char* const MicCal32[32];  // "0", "-0.1" ... "-3.1"
extern const char* const CalInput2[2];
extern const char* const MPO12[12];            // "No limit", "MUO", "-2dB" ... "-20dB"
extern const char* const MPO7NoLimit[7];       // "No limit", "MUO", "-4dB" ... "-20dB"
extern const char* const InputMux8[8];         // "TC", "MIC 1" ... "Reserved"
extern const char* const BEQGain16Step2[16];   // "0", "2" ... "30"
extern const char* const VCSwitchNoLinear[2];  // "No VC", "Linear mode"
extern const char* const LowCut7[7];           // "200Hz" ... "3000Hz"
extern const char* const HighCut7[7];          // "off", "4000Hz" ... "1250Hz"
extern const char* const MPO7Step4[7];         // "0dB", "-4dB" ... "-24dB"
extern const char* const VCSwitch2[2];         // "VC Disabled", "VC Enabled"
extern const char* const PowerOnDelay4[4];     // "3 sec" ... "15 sec"
}  // namespace labels
