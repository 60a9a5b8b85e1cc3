/*
 * Builds a small chip family whose driver records calls in memory instead of reaching a chip.
 * makeTraits describes the family as byte offsets into its three packed blocks, Table wraps the
 * shared fake driver in a set of lambdas, and TTestOperation passes both to TChipFamily. Calls
 * that come through the table are logged as text and answered with preset codes, while block calls
 * also copy data to or from the fake instrument of the current ear. The fake driver is one object
 * per process, so what a test leaves in it stays until Reset. Registration ties a family code to a
 * factory that makes a new operation each time.
 */
#include "TestFamily.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

using namespace devbridge;

namespace testfamily {

namespace {

const char* const inputLabels[4] = {"IN0", "IN1", "IN2", "IN3"};
const char* const ratioLabels[16] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                     "9", "10", "11", "12", "13", "14", "15", "16"};
const char* const bandLabels[4] = {"500Hz", "1000Hz", "2000Hz", "4000Hz"};

// The traits hold 16-bit offsets. The largest block, TestParams, has 104 bytes, so the cast loses
// nothing.
std::uint16_t at(std::size_t offset) {
    return static_cast<std::uint16_t>(offset);
}

TFamilyTraits makeTraits(std::int16_t code, std::int32_t platformId) {
    TFamilyTraits s;
    s.DllType = code;
    s.FamilyPlatformId = platformId;
    s.ConfigSize = sizeof(TestConfig);
    s.ParamsSize = sizeof(TestParams);
    s.MDASize = sizeof(TestMDA);
    s.ProgramCountOffset = at(offsetof(TestConfig, number_of_programs));
    s.PgTypePairs = {{"0", "1"},  {"1", "7"}, {"2", "1"}, {"3", "1"}, {"4", "0"},
                     {"5", "13"}, {"6", "1"}, {"7", "1"}, {"8", "8"}};
    s.FactoryPassCode = 0x55AA;
    // Offsets count bytes and a word has two, so 6 * 2 is word 6 of TestMDA.
    s.ManfData = TManfDataTraits{.FirstWordOffset = 6 * 2};
    // This has to agree with the fake Detect in Table, which writes the platform number as four
    // bytes at offset 0. The last field written there ends at byte 28, well within the 64 bytes
    // declared.
    s.DetectData = {.Size = 64, .Platform_ID = {0, 4}};
    // An offset into TestParams points at slot 0 of a five-slot array. VCEnable and ManfID exist
    // once per instrument, which is why they turn PerProgram off.
    s.Vocabulary = {
        {.Name = "PgType", .Kind = TParamKind::ProgramType, .Labels = labels::ProgramTypes},
        {.Name = "InputMux",
         .Offsets = {at(offsetof(TestParams, input_mux))},
         .Labels = inputLabels},
        {.Name = "BEQGain",
         .Offsets = {at(offsetof(TestParams, gain1)), at(offsetof(TestParams, gain2)),
                     at(offsetof(TestParams, gain3)), at(offsetof(TestParams, gain4))},
         .Labels = labels::EvenSteps21},
        {.Name = "BEQFR", .Kind = TParamKind::LabelsOnly, .Labels = bandLabels},
        {.Name = "MatrixGain",
         .Offsets = {at(offsetof(TestParams, matrix_gain))},
         .Labels = labels::MatrixGain48},
        {.Name = "FBCEnable", .Offsets = {at(offsetof(TestParams, fbc))}, .Labels = labels::OffOn},
        {.Name = "Ratio",
         .Offsets = {at(offsetof(TestParams, ratio1)), at(offsetof(TestParams, ratio2))},
         .Labels = ratioLabels},
        {.Name = "VCEnable",
         .Block = TBlockKind::Config,
         .PerProgram = false,
         .Offsets = {at(offsetof(TestConfig, vc_enable))},
         .Labels = labels::DisabledEnabled},
        {.Name = "ManfID",
         .Block = TBlockKind::MDA,
         .PerProgram = false,
         .Offsets = {3 * 2},
         .MarksMDA = true},
        {.Name = "ProductID", .Kind = TParamKind::ProductID},
        {.Name = "ProductSN", .Kind = TParamKind::ProductSN},
        {.Name = "PowerOnDelay", .Kind = TParamKind::Unsupported},
    };
    s.ProgramType = TProgramTypeTraits{
        .Block = TBlockKind::MDA,
        .Word = {7 * 2, 2},
        .Rules = {{{0, 2}, {4}, 4},
                  {{1}, {0, 3, 6, 7}, 0},
                  {{7}, {1, 8}, 1},
                  {{8}, {8}, 8},
                  {{13}, {5}, 5}},
    };
    // The limits follow the label tables: the sixteen ratio labels give indexes 0 to 15. Low and
    // high gain split the four bands into 0 to 1 and 2 to 3. SetLGain works on two parameters,
    // subtracting from both ratios and also changing the matrix gain.
    auto& gg = s.GuidedGain;
    gg[ggLowGain] = {{.Param = "BEQGain", .First = 0, .Last = 1, .Low = 0, .High = 20}};
    gg[ggHighGain] = {{.Param = "BEQGain", .First = 2, .Last = 3, .Low = 0, .High = 20}};
    gg[ggOverallGain] = {{.Param = "MatrixGain", .Low = 0, .High = 47}};
    gg[ggSetLGain] = {{.Param = "Ratio",
                       .First = 0,
                       .Last = 1,
                       .Change = TGainChange::Subtract,
                       .Low = 0,
                       .High = 15},
                      {.Param = "MatrixGain", .Low = 0, .High = 47}};
    gg[ggFBCEnable] = {{.Param = "FBCEnable", .Change = TGainChange::Assign, .Bounded = false}};
    // Fitted names the same five fields that the fake AutoFit writes, so keep the two in step. The
    // fbc field is listed twice on purpose, with 0 in Slot0Fixed and 1 in FixedAfter.
    s.Autofit = TAutofitTraits{
        .VCEnableOffset = at(offsetof(TestConfig, vc_enable)),
        .FromProgram = {at(offsetof(TestParams, input_mux))},
        .Slot0Fixed = {{at(offsetof(TestParams, fbc)), 0}},
        .Slot0Remembered = {at(offsetof(TestParams, exp_tk))},
        .Fitted = {at(offsetof(TestParams, gain1)), at(offsetof(TestParams, gain2)),
                   at(offsetof(TestParams, gain3)), at(offsetof(TestParams, gain4)),
                   at(offsetof(TestParams, matrix_gain))},
        .FixedAfter = {{at(offsetof(TestParams, fbc)), 1}},
        .Bands = {at(offsetof(TestParams, gain1)), at(offsetof(TestParams, gain2)),
                  at(offsetof(TestParams, gain3)), at(offsetof(TestParams, gain4))},
        .BandMax = 20,
        .MatrixGain = at(offsetof(TestParams, matrix_gain)),
    };
    return s;
}

// The size comes from the block type alone, so the caller's buffer must hold at least sizeof(T)
// bytes.
template <class T>
std::int16_t copyIn(T& to, void* from) {
    std::memcpy(&to, from, sizeof(T));
    return 0;
}
template <class T>
void copyOut(void* to, const T& from) {
    std::memcpy(to, &from, sizeof(T));
}

}  // namespace

// The object is created at first use, so it is ready even for a caller that runs during static
// initialisation.
TFakeDriver& FakeDriver() {
    static TFakeDriver driver;
    return driver;
}

// The log keeps the full text, but the result is looked up by the name before the parenthesis. A
// code set for Set_params thus answers Set_params(1) and Set_params(2) alike. A call without a
// parenthesis is looked up whole.
std::int16_t TFakeDriver::Answer(const std::string& call) {
    Calls.push_back(call);
    const auto name = call.substr(0, call.find('('));
    auto it = Results.find(name);
    return it == Results.end() ? 0 : it->second;
}

// Only a match at the start counts, and an empty prefix returns the whole log. To ask for one
// argument, include the closing parenthesis, since "Set_platform_id(2" would also match an id of
// 20.
std::vector<std::string> TFakeDriver::CallsOf(const std::string& Prefix) const {
    std::vector<std::string> out;
    for (const auto& c : Calls)
        if (c.rfind(Prefix, 0) == 0) out.push_back(c);
    return out;
}

// The lambdas hold a reference to this driver, not a copy, so results or responses changed after
// the table was handed out still take effect. The driver must outlive each table made from it.
TFamilyDriver TFakeDriver::Table() {
    auto a = [](std::int32_t v) { return "(" + std::to_string(v) + ")"; };
    TFamilyDriver t;
    auto& d = *this;
    // The ear is picked at the moment of each call: channel 1 is the second instrument and any
    // other value the first.
    auto ear = [&d]() -> TFakeInstrument& { return d.Instrument[d.Channel == 1 ? 1 : 0]; };
    t.SetInterfaceType = [&d, a](std::int16_t v) { return d.Answer("Set_interface_type" + a(v)); };
    // The channel changes even if a failure code is preset for this call.
    t.SetRLChannel = [&d, a](std::int16_t v) {
        d.Channel = v;
        return d.Answer("Set_RL_channel" + a(v));
    };
    t.Initialize = [&d] { return d.Answer("InitializeDriver"); };
    // The fields are written before the answer is looked up, so the record is filled even when
    // Detect is set to fail.
    t.Detect = [&d](void* rec) {
        auto* bytes = static_cast<std::byte*>(rec);
        std::memcpy(bytes, &d.DetectPlatform, 4);
        std::memcpy(bytes + 8, &d.DetectManfID, 2);
        std::memcpy(bytes + 16, &d.DetectReserve2, 4);
        std::memcpy(bytes + 20, &d.DetectReserve3, 4);
        std::memcpy(bytes + 24, &d.DetectReserve4, 4);
        return d.Answer("Detect");
    };
    t.AudioOn = [&d, a](std::int16_t pg) { return d.Answer("Audio_on" + a(pg)); };
    t.Mute = [&d] { return d.Answer("Mute"); };
    // The block is stored whatever code is returned, so a preset failure does not keep the old
    // values.
    t.SetParams = [&d, a, ear](std::int16_t v, void* rec) {
        copyIn(ear().Params, rec);
        return d.Answer("Set_params" + a(v));
    };
    t.GetParams = [&d, a, ear](std::int16_t v, void* rec) {
        copyOut(rec, ear().Params);
        return d.Answer("Get_params" + a(v));
    };
    t.SetConfig = [&d, a, ear](std::int16_t v, void* rec) {
        copyIn(ear().Config, rec);
        return d.Answer("Set_config" + a(v));
    };
    t.GetConfig = [&d, a, ear](std::int16_t v, void* rec) {
        copyOut(rec, ear().Config);
        return d.Answer("Get_config" + a(v));
    };
    t.SetMDA = [&d, a, ear](std::int16_t v, void* rec) {
        copyIn(ear().MDA, rec);
        return d.Answer("Set_MDA" + a(v));
    };
    // Unlike the other getters, this one leaves the caller's record alone unless the answer is 0.
    // The pass code is only logged, not checked.
    t.GetMDA = [&d, a, ear](std::int32_t pass, std::int16_t, void* rec) {
        const std::int16_t r = d.Answer("Get_MDA" + a(pass));
        if (r == 0) copyOut(rec, ear().MDA);
        return r;
    };
    t.ReadParams = [&d] { return d.Answer("ReadParams"); };
    t.ReadConfig = [&d] { return d.Answer("ReadConfig"); };
    t.ReadMDA = [&d] { return d.Answer("ReadMDA"); };
    t.LoadParams = [&d] { return d.Answer("LoadParams"); };
    t.LoadConfig = [&d] { return d.Answer("LoadConfig"); };
    t.LoadMDA = [&d] { return d.Answer("LoadMDA"); };
    t.LockParams = [&d] { return d.Answer("LockParams"); };
    t.LockConfig = [&d] { return d.Answer("LockConfig"); };
    t.LockMDA = [&d] { return d.Answer("LockMDA"); };
    t.SetMicResponse = [&d](std::int32_t*) { return d.Answer("Set_mic_response"); };
    t.SetRecResponse = [&d](std::int32_t*) { return d.Answer("Set_rec_response"); };
    // The call is logged before the throw, so a test can still see that it was made. The caller's
    // array needs room for 65 floats.
    t.GetFRArray = [&d, a](std::int16_t level, float* values) {
        d.Calls.push_back("Get_FR_array" + a(level));
        if (d.ThrowOnResponse) throw std::runtime_error("response call failed");
        std::memcpy(values, d.Response.data(), sizeof d.Response);
        auto it = d.Results.find("Get_FR_array");
        return it == d.Results.end() ? std::int16_t{0} : it->second;
    };
    // The fit changes slot 0 of the driver's copy for the current ear, 9 in the four gains by
    // default and 10 in the matrix gain. The caller has to fetch the block to see it.
    t.AutoFit = [&d, a, ear](std::int16_t platform, std::int16_t, void*) {
        auto& p = ear().Params;
        p.gain1[0] = p.gain2[0] = p.gain3[0] = p.gain4[0] = d.FittedGain;
        p.matrix_gain[0] = 10;
        return d.Answer("AutoFit" + a(platform));
    };
    t.SetActiveProgram = [&d, a](std::int16_t pg) {
        return d.Answer("Set_active_program" + a(pg));
    };
    // The answer is fixed at 2 and does not follow SetActiveProgram.
    t.GetActiveProgram = [&d](std::int16_t* pg) {
        *pg = 2;
        return d.Answer("Get_active_program");
    };
    // A throwing close leaves no entry in the log, because the throw comes before Answer.
    t.Close = [&d] {
        if (d.ThrowOnClose) throw std::runtime_error("close failed");
        return d.Answer("Close");
    };
    t.Connected = [&d] { return d.Answer("Connected"); };
    t.SetPlatformId = [&d, a](std::int16_t id) { return d.Answer("Set_platform_id" + a(id)); };
    return t;
}

TTestOperation::TTestOperation(const TFamilyTraits& Traits)
    : TChipFamily(Traits, FakeDriver().Table()) {}

// The low word is widened without its sign, so a stored -1 counts as 65535 and does not lower the
// high part. Words 1 and 2 give 65538.
void TTestOperation::ReadProduct(TParamKind Kind) {
    if (Kind == TParamKind::ProductID) ProductID = M().words[8];
    if (Kind == TParamKind::ProductSN)
        ProductSN = static_cast<std::int32_t>(static_cast<std::uint32_t>(M().words[9]) * 65536u +
                                              static_cast<std::uint16_t>(M().words[10]));
}

// A serial number of 100000 is split into 1 and 34464. The second is stored as -31072 in 16 bits,
// and ReadProduct turns it back into 34464.
void TTestOperation::WriteProduct(TParamKind Kind) {
    if (Kind == TParamKind::ProductID) M().words[8] = static_cast<std::int16_t>(ProductID);
    if (Kind == TParamKind::ProductSN) {
        M().words[9] = static_cast<std::int16_t>(ProductSN / 65536);
        M().words[10] = static_cast<std::int16_t>(ProductSN);
    }
}

// Traits are made once for each pair of code and platform id. They sit behind a unique_ptr and are
// not removed, so the returned reference stays valid while the map grows.
const TFamilyTraits& TestTraits(std::int16_t Code, std::int32_t PlatformId) {
    static std::map<std::pair<std::int16_t, std::int32_t>, std::unique_ptr<TFamilyTraits>> known;
    auto& slot = known[{Code, PlatformId}];
    if (!slot) slot = std::make_unique<TFamilyTraits>(makeTraits(Code, PlatformId));
    return *slot;
}

// The factory may run long after this function has returned. The captured reference stays good
// because it refers to the object kept by TestTraits.
void RegisterTestFamily(std::int16_t Code, std::int32_t PlatformId) {
    const TFamilyTraits& traits = TestTraits(Code, PlatformId);
    TOperationFactory::RegisterFamily(
        Code, [&traits] { return std::make_unique<TTestOperation>(traits); });
}

// The traits are the same object that RegisterTestFamily would use for this pair. Only the class
// of the operation differs.
void RegisterOtherTestFamily(std::int16_t Code, std::int32_t PlatformId) {
    const TFamilyTraits& traits = TestTraits(Code, PlatformId);
    TOperationFactory::RegisterFamily(
        Code, [&traits] { return std::make_unique<TOtherTestOperation>(traits); });
}

}  // namespace testfamily
