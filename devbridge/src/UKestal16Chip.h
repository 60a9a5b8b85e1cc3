#pragma once
// The Kestal16 chip family: every operation is carried out by the outside Kestal16 server, and
// the object keeps counted references to the server's dictionaries where other families keep
// byte blocks.
#include <cstdint>
#include <memory>
#include <span>

#include "UBasicClass.h"
#include "UKestal16Server.h"

class TKestal16Operation final : public TChipOperation {
public:
    using ParamsDictionary = devbridge::kestal16::ParamsDictionary;
    using ProgramsDictionary = devbridge::kestal16::ProgramsDictionary;
    using SingleCollection = devbridge::kestal16::SingleCollection;
    // A server call that failed with an error status, where the family answers a code.
    static constexpr std::int16_t ServerCallFailed = 1;
    // A lock refused because the last load did not answer success (the drivers' guard answers
    // a lock of a page not written whole so too).
    static constexpr std::int16_t LoadNotWhole = 5;
    enum class EntryGroup : std::uint8_t { Program, Config, Manufacturer };
    // Copies the entries of the vocabulary's group that both dictionaries hold.
    static void CopyEntries(const ParamsDictionary& From, const ParamsDictionary& To,
                            EntryGroup Group);

    static constexpr std::int16_t FamilyPlatformId = 24;

    TKestal16Operation();
    ~TKestal16Operation() override;

    std::unique_ptr<devbridge::kestal16::TG_Kestal16> Server;
    ParamsDictionary Config;
    ProgramsDictionary Params;
    ProgramsDictionary ParamsUndo;
    ProgramsDictionary ParamsBackup;
    ParamsDictionary ConfigBackup;
    ParamsDictionary MDABackup;
    ParamsDictionary MDA;
    SingleCollection Fr;
    bool MDAEditing = false;
    bool MDAChanged = false;
    bool RereadAfterSave = false;
    // MDA is the dictionary ReadParam fetched from this ear's instrument; only such a
    // dictionary is ever written back.
    bool MDAFromInstrument = false;
    // The program values an ear kept through its re-detection: they go back over what its
    // instrument holds when ReadParamOnly has read it.
    ProgramsDictionary KeptParams;
    // The last load did not answer success: the instrument's working memory may hold part of
    // it, and a lock would make that permanent. A load that answers success clears it.
    bool LoadTorn = false;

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
    std::int16_t SetValidationMode(std::int32_t Mode) override;
    std::int16_t PlayTone(std::int16_t Frequency, std::int16_t Level,
                          std::int16_t Duration) override;
    std::int16_t GetDataLog(TDataLogStruct* Log) override;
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

    // Locates a name of the vocabulary and reads (Value below 0) or writes the server's entry.
    std::int32_t FindParam(const char* Name, std::int32_t& Index, std::int32_t Value);

    // Blocks of this family are dictionary references.
    void GetConfigBlock(ParamsDictionary& Out) const { Out = Config; }
    void GetParamsBlock(ProgramsDictionary& Out) const { Out = Params; }
    void GetMDABlock(ParamsDictionary& Out) const { Out = MDA; }
    void PutConfigBlock(const ParamsDictionary& D) { Config = D; }
    void PutParamsBlock(const ProgramsDictionary& D) { Params = D; }
    void PutMDABlock(const ParamsDictionary& D) {
        MDA = D;
        MDAFromInstrument = false;
    }
    std::int16_t SendConfigBlock(const ParamsDictionary& D);
    std::int16_t SendParamsBlock(const ProgramsDictionary& D);
    std::int16_t SendMDABlock(const ParamsDictionary& D);
    void SwapInConfigBlock(const ParamsDictionary& D);
    void SwapInParamsBlock(const ProgramsDictionary& D);
    void SwapInMDABlock(const ParamsDictionary& D);
    void RestoreConfigBlock() { Config = ConfigBackup; }
    void RestoreParamsBlock() { Params = ParamsBackup; }
    void RestoreMDABlock() {
        MDA = MDABackup;
        MDAFromInstrument = MDAFromInstrumentBackup;
    }

    // The facade's block interface: a block of this family is the dictionary reference itself,
    // so that the fit-mode and detection paths hand references between objects of this family.
    std::span<std::byte> Block(TBlockKind Kind) override;
    std::int16_t SendBlock(TBlockKind Kind, std::span<const std::byte> Data) override;
    bool PutBlock(TBlockKind Kind, std::span<const std::byte> Data) override;
    std::int16_t SwapInBlock(TBlockKind Kind, std::span<const std::byte> Data) override;
    void RestoreBlock(TBlockKind Kind) override;
    bool CopyBlocksFrom(TChipOperation& Other) override;
    // Dictionaries of the object's own server holding the other object's values.
    bool CloneBlocksFrom(TChipOperation& Other) override;
    void ExchangeUndo(TChipOperation& Other) override;

private:
    devbridge::kestal16::TG_Kestal16& server();
    ParamsDictionary program() const;   // dictionary of CurrentPg
    std::int32_t programCount() const;  // "Num_Programs": the highest program number
    std::int16_t readProgramType();
    // False when a server call failed: the record did not reach the dictionary.
    bool applyRecord(const TParamRec& Record);
    void writeProgramType(std::int32_t Program, std::int32_t Type);
    void correctGain(const TAutofitTarget& Target);
    std::int16_t guidedGain(int Slot, std::int16_t Step, std::span<TParamRec> Records);
    // Read, SetMDA, Load, Lock and AudioOn on the object's ear; the first failing code.
    std::int16_t writeMDAToInstrument();
    // The server's ear is the object's before the instrument is written.
    std::int16_t selectOwnEar();
    // The same, only where an earlier selection was refused: the server may still serve the
    // other ear's instrument.
    std::int16_t keepOwnEar();
    // The server's Load, keeping LoadTorn.
    std::int16_t load();

    std::int32_t ValueCell = 0;       // what GetParam hands out for a single value
    std::int32_t ServerChannel = -1;  // the ear last given to the server
    bool EarUnsure = false;           // the server refused the last selection
    bool MDAFromInstrumentBackup = false;
};
