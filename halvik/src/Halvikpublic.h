#pragma once
// THalvikChip: the facade's object for one side. It holds that side's library objects
// (programmer, product library, product, parameter sets, memory images), the parameter cache
// and the autofit target.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "HalvikParam.h"
#include "UHalvikCore.h"
#include "devbridge/Upublic.h"

namespace halvik {

// Result codes of the chip object and the exports.
constexpr std::int32_t rcOpenFailed = 1;
constexpr std::int32_t rcDetectFailed = 2;
constexpr std::int32_t rcParamInvalid = 3;
constexpr std::int32_t rcNoChipObject = 4;
constexpr std::int32_t rcReadFailed = 5;

constexpr int ProgramRows = 4;  // programs 0..3 keep their values
constexpr int ResponsePoints = 65;
extern const double ResponseFrequencies[ResponsePoints];
extern const double TargetFrequencies[AudiometricPoints];
extern const double ChannelFrequencies[8];

// Display text of a parameter: numeric by its scale (impedances show "(Open)"/"(Short)"), lists
// by their items; `withUnit` appends the unit directly. Raises when the library fails.
std::string DisplayText(const Ref<IParameter2>& parameter, bool withUnit);
// As DisplayText, but "Open"/"Short" without brackets and the unit after a blank; a failure
// leaves the text built so far.
std::string ParameterText(const Ref<IParameter2>& parameter, bool withUnit);
// A number in general format with up to 15 significant digits.
std::string FormatNumber(double value);
// A whole number or a decimal number as written, read in the "C" locale; false when not one.
bool ParseWhole(const std::string& text, std::int32_t& value);
bool ParseNumber(const std::string& text, double& value);
// An output level as a 16-bit response value: nearest whole number (halves to even), held
// within 16 bits; raises for a value that is not a number.
std::int16_t ResponseLevel(double output);

class THalvikChip {
public:
    THalvikChip();
    ~THalvikChip();
    THalvikChip(const THalvikChip&) = delete;
    THalvikChip& operator=(const THalvikChip&) = delete;

    void SetReady(bool value) { Ready = value; }
    void SetSide(std::int16_t value) { Side = value; }
    void SetProgramCount(std::int16_t value) { ProgramCount = value; }

    // Selection and identity.
    std::int32_t SelectProgrammer(std::int32_t index);
    std::int32_t SelectLibrary(const std::string& name);
    std::int32_t SelectProduct(std::int32_t index);
    std::int32_t OpenProgrammer(const std::string& hostName);
    std::int32_t CloseProgrammer();
    std::int32_t DetectHybrid();
    std::int32_t ReadIdentity(std::int16_t& libraryCode, std::int16_t& productIndex);

    // Programs, memory transfer and the cache.
    // Selects a program's memory on the instrument: rcReadFailed when it did not follow, and
    // the program stays the one selected before.
    std::int32_t SelectProgram(std::int16_t program);
    void SyncProgram();
    std::int32_t ReadDevice();
    void BuildParamCache();
    std::int32_t WriteDevice();
    std::int32_t SaveDevice();
    void SetCacheValue(std::int32_t value, std::int32_t slot);
    std::int32_t GetParam(const char* name, std::int32_t** value, std::int32_t* count);
    std::int32_t GetParamDetail(const char* name, TPA** detail);
    std::int32_t SetParamValue(std::int32_t value, std::string& text, std::int32_t slot);
    // The translator of this object's library.
    std::int32_t* Translate(const char* name, std::int32_t& element, std::int32_t& slot);

    // Fitting and response.
    std::int32_t Autofit(const TAutofitTarget& target);
    double GainAt(int level, double frequency);
    double TargetAt(double frequency, int level) const;
    bool CanStepChannel(int channel, int direction, int level);
    void StepChannelGains(int direction, int level);
    void FinishFit3910();
    void FinishFitAngel4();
    std::int32_t GetFRArray(const std::string& level, std::int16_t* buffer, std::int32_t high);

    // Fields, in the order the object keeps them.
    TCore2 Core;
    Ref<ILibrary2> Library;
    Ref<IProduct2> Product;
    Ref<IProgrammer2> Programmer;
    Ref<IControllerInfo> ControllerInfo;
    Ref<IParameters> ProgramParams;
    Ref<IParameters> CommonParams;
    Ref<IParameter2> CurrentParam;
    Ref<IMemory2> WriteBase;
    Ref<IMemory2> BurnBase;
    Ref<IMemory2> IdentityImage;
    std::string HybridName;
    std::int32_t DefaultMemory = -1;
    std::int32_t ActiveMemory = -1;
    bool ActiveMemoryMode = false;
    bool Gc50Family = false;
    std::vector<std::string> ProductNames;
    bool Valid = false;
    bool Ready = false;
    bool Stale = true;
    std::int16_t Side = 0;
    bool ProductSelected = false;
    std::int16_t CurrentProgram = 0;
    std::int16_t ProgramCount = 3;
    std::int16_t CacheProgram = 0;
    TAutofitTarget Target{};
    std::array<std::vector<std::int32_t>, ProgramRows> ProgramValues;
    TParamCache ParamCache;
    std::int16_t LibraryCode = LibraryCode3910;
    std::int16_t ProductIndex = 0;
    // The serial number of the instrument this side identified ("ProductSN").
    std::int32_t Serial = 0;
    // Programs whose memory was read since the instrument was identified: only these may be
    // written or burnt, so the library's defaults never go over a fitting.
    std::array<bool, ProgramRows> ProgramRead{};
    // The instrument on this side was identified, through the product selected for it: only
    // then is its memory read, and so written or burnt in that product's layout.
    bool Identified = false;
    // Made on the simulation box: no programmer; the memories below stand for the instrument's.
    bool Simulated = false;
    std::array<Ref<IMemory2>, ProgramRows> SimulatedMemory;

    // Turns the object into a simulated instrument of the selected product, with the product's
    // own values in every memory; false when no product is selected.
    bool StartSimulation();

private:
    bool CurrentProgramRead() const;
    // ReadDevice without the bookkeeping of which programs were read.
    std::int32_t ReadMemory();
    std::int32_t ParamCount(const Ref<IParameters>& params);
    Ref<IParameter2> SlotParameter(std::int32_t slot);
    Ref<IParameter2> Parameter(const std::string& name);
    std::int32_t ValueOf(const std::string& name);
    // Sets a program parameter; false when the value did not move (refused or at a bound).
    bool Move(const std::string& name, std::int32_t value);
    void SetByName(const std::string& name, std::int32_t value);
    std::vector<std::int32_t>* CurrentRow();
    Ref<IResponse> Response();
    // One finishing step: while `condition` (g, t) holds, each named parameter moves by `step`
    // within its bound (`room` beyond the step), then g is measured again.
    struct TFinishStep;
    void RunFinishStep(const TFinishStep& step);
};

}  // namespace halvik
