/*
 * Fakes the fitting entries of the Devbridge table as free functions, since the table holds plain
 * function pointers that cannot carry a fixture. Each fake records its call with the current fake
 * device and returns the code scripted for its name; the extra data it hands out or keeps lies in
 * one script shared by the whole file. Set-up clears that script and then points the table at the
 * fakes, so a test fills in the script afterwards, through the fixture, and before it runs an
 * action.
 */
#include "FittingFixture.h"

#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/unGuideGain.h"
#include "logiclayer/unTarget.h"

namespace vt::test {

namespace {

FittingScript activeScript;

FakeDevbridge& fake() {
    return FakeDevbridge::current();
}

// Logs the call as name(args), the text that tests compare, before the scripted code is fetched,
// so a refused call is in the log too.
std::int32_t recorded(const std::string& name, const std::string& args) {
    fake().record(name + "(" + args + ")");
    return fake().result(name);
}

// Puts commas between the values without blanks: 2, 71, -1, 0 becomes "2,71,-1,0".
std::string join(std::initializer_list<std::int64_t> values) {
    std::string text;
    for (auto v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Leaves the effect of a fit in the instrument of the selected side. The program is zero-based,
// and one outside 0 to 3 changes nothing.
void fitCurrentProgram(std::int32_t pg) {
    auto& instrument = fake().ear.at(static_cast<std::size_t>(fake().side));
    if (pg >= 0 && pg < 4)
        instrument.program[static_cast<std::size_t>(pg)]["MatrixGain"] = {
            activeScript.fittedMatrixGain};
}

std::int32_t VT_STDCALL fAutofit(TAutofitTarget target, std::int32_t pg) {
    activeScript.autofitTargets.push_back(target);
    const std::int32_t code = recorded("Autofit", join({pg, target.MPO, target.ResGain}));
    // Only a target with ResGain 0 changes the faked program; the scripted code plays no part in
    // this.
    if (target.ResGain == 0) fitCurrentProgram(pg);
    return code;
}
std::int32_t VT_STDCALL fAutofit2(TAutofit2Target target, std::int32_t pg) {
    activeScript.autofit2Targets.push_back(target);
    const std::int32_t code = recorded("Autofit2", join({pg, target.MPO, target.ResGain}));
    if (target.ResGain == 0) fitCurrentProgram(pg);
    return code;
}
std::int32_t VT_STDCALL fSetProgramNo(std::int32_t count) {
    return recorded("SetProgramNo", join({count}));
}
std::int32_t VT_STDCALL fSetValidationMode(std::int32_t mode) {
    return recorded("SetValidationMode", join({mode}));
}
std::int32_t VT_STDCALL fPlayTone(std::int32_t f, std::int32_t l, std::int32_t d) {
    return recorded("PlayTone", join({f, l, d}));
}
std::int32_t VT_STDCALL fSetManfData(std::int32_t index, std::int32_t count, std::int16_t* words,
                                     std::int32_t high) {
    const std::int32_t code = recorded("SetManfData", join({index, count, high}));
    // A refused write leaves the stored words as they were. Each side has 32 words, so index 30
    // with count 2 fills the last two, and a longer block makes at() throw.
    if (code == 0) {
        for (std::int32_t i = 0; i < count; ++i)
            activeScript.manfData.at(static_cast<std::size_t>(fake().side))
                .at(static_cast<std::size_t>(index + i)) = words[i];
    }
    return code;
}
std::int32_t VT_STDCALL fGetManfData(std::int32_t index, std::int32_t count, std::int16_t* words,
                                     std::int32_t high) {
    const std::int32_t code = recorded("GetManfData", join({index, count, high}));
    if (code == 0) {
        for (std::int32_t i = 0; i < count; ++i)
            words[i] = activeScript.manfData.at(static_cast<std::size_t>(fake().side))
                           .at(static_cast<std::size_t>(index + i));
    }
    return code;
}
std::int32_t VT_STDCALL fGetDataLog(TDataLogStruct* log) {
    const std::int32_t code = recorded("GetDataLog", "");
    if (code != 0) return code;
    log->TotalHours = activeScript.totalHours;
    log->TotalNum = static_cast<std::int32_t>(activeScript.events.size());
    for (std::size_t i = 0; i < activeScript.events.size(); ++i)
        log->Events[i] = activeScript.events[i];
    return 0;
}

// The name is a template argument so that each export gets a function, and thus a pointer, of its
// own. The caller must have set Pg and Side in the first record, since both are logged before the
// report overwrites them.
template <const char* Name>
std::int32_t VT_STDCALL fGuide(std::int32_t step, TParamRec* records, std::int32_t high) {
    // The last argument is the highest index, not the size: 71 stands for 72 records.
    activeScript.reportSizes.push_back(static_cast<std::size_t>(high) + 1);
    const std::int32_t code = recorded(Name, join({step, high, records[0].Pg, records[0].Side}));
    if (code != 0) return code;
    std::size_t i = 0;
    for (const ReportedParam& p : activeScript.report) {
        // Keeps the last slot free for the end mark. With a highest index of 17, at most 17
        // parameters are written, to slots 0 to 16.
        if (i >= static_cast<std::size_t>(high)) break;
        records[i++] = {p.name.c_str(), p.value, p.index, static_cast<std::int16_t>(p.pg), 0};
    }
    records[i].Index = paramIndexEnd;
    return 0;
}

// clang-format off
#define VT_GUIDE_NAMES(X)                                                                   \
    X(doLowGain) X(doHighGain) X(doHGainOver4K) X(doHGainOver3K) X(doOverallGain) X(doMPO) \
    X(doLHGain) X(doHHGain) X(doFBCEnable) X(doSetHGain) X(doSetLGain) X(doOptimise)
// clang-format on
#define VT_GUIDE_NAME(entry) constexpr char entry##Name[] = #entry;
// Makes one named array for each export, because a string literal cannot be a template argument.
// SetUp expands the same list, so an export added there is named and installed together.
VT_GUIDE_NAMES(VT_GUIDE_NAME)
#undef VT_GUIDE_NAME

}  // namespace

void FittingTest::SetUp() {
    DeviceTest::SetUp();
    activeScript = {};
    vt::logic::RegisterFittingActions(transaction_.Actions(), transaction_);
    Devbridge.Autofit = fAutofit;
    Devbridge.Autofit2 = fAutofit2;
    Devbridge.SetProgramNo = fSetProgramNo;
    Devbridge.SetValidationMode = fSetValidationMode;
    Devbridge.PlayTone = fPlayTone;
    Devbridge.SetManfData = fSetManfData;
    Devbridge.GetManfData = fGetManfData;
    Devbridge.GetDataLog = fGetDataLog;
#define VT_GUIDE_INSTALL(entry) Devbridge.entry = fGuide<entry##Name>;
    VT_GUIDE_NAMES(VT_GUIDE_INSTALL)
#undef VT_GUIDE_INSTALL
}

void FittingTest::TearDown() {
    // These globals outlive the fixture. Without the reset, report sizes set by one test would
    // still hold in the next.
    EarAudiogram = {};
    EarTarget = {};
    GuideReportSizes = {};
    DeviceTest::TearDown();
}

FittingScript& FittingTest::script() {
    return activeScript;
}

Json FittingTest::cachedProgram(int program) {
    return Json{
        {"Program", program},
        {"InputMux", 1},
        {"PgType", 0},
        {"PreGain", {{"0", 0}, {"1", 0}}},
        {"MPO", {{"0", 6}, {"1", 6}}},
        {"MatrixGain", 22},
        {"BEQGain",
         Json::parse(
             R"({"0":5,"1":5,"2":5,"3":5,"4":5,"5":5,"6":5,"7":5,"8":5,"9":5,"10":5,"11":5})")}};
}

void FittingTest::fittedAndCached() {
    detected();
    for (int ear = 0; ear < 2; ++ear) {
        fitInstrument(ear);
        HI[static_cast<std::size_t>(ear)].ConfigPA =
            Json{{"ProductID", 1234}, {"ProductSN", 70000}};
        // Emptied first so that the list holds exactly four programs. Program numbers start at 1
        // but list positions at 0: program 2 is entry 1.
        HI[static_cast<std::size_t>(ear)].BasicPAList.clear();
        for (int program = 1; program <= 4; ++program)
            HI[static_cast<std::size_t>(ear)].BasicPAList.push_back(cachedProgram(program));
        HI[static_cast<std::size_t>(ear)].ParamsCached = 1;
    }
}

}  // namespace vt::test
