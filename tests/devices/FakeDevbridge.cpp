/*
 * Stands in for the Devbridge function table, so that code calling through it runs without a
 * device and leaves a text record of its calls. The constructor puts the free functions below into
 * the global table, and they reach the one living instance through a file-level pointer. Typically
 * they record the call, pick an answer code and, on 0, change or hand out the state of the
 * selected side. Tests prepare instruments and answers first, send requests, then compare what
 * take returns.
 */
#include "FakeDevbridge.h"

#include <strings.h>
#include <cstring>
#include <stdexcept>

#include "logiclayer/DevbridgeApi.h"

namespace vt::test {

namespace {

// The table holds plain function pointers with no context argument, so the instance has to be
// found through this pointer. It is null while no fake exists.
FakeDevbridge* installed = nullptr;

FakeDevbridge& fake() {
    return FakeDevbridge::current();
}

// Joins the numbers with commas and no spaces, so {1,10,0} becomes "1,10,0" and an empty list
// gives "". Expected calls in the tests must match this form exactly.
std::string args(std::initializer_list<std::int64_t> values) {
    std::string text;
    for (auto v : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(v);
    }
    return text;
}

// Records before the answer is chosen, so a call that is told to fail shows up in the list as
// well.
std::int32_t simple(const char* name, std::initializer_list<std::int64_t> values = {}) {
    fake().record(std::string(name) + "(" + args(values) + ")");
    return fake().result(name);
}

// at throws for a side that has no entry, so functions that accept other sides check for 0 or 1
// before coming here.
FakeDevbridge::Instrument& ofSide(std::int32_t side) {
    return fake().ear.at(static_cast<std::size_t>(side));
}

std::int32_t VT_STDCALL fSetDllType(std::int32_t code, std::int32_t side) {
    return simple("SetDllType", {code, side});
}
void VT_STDCALL fSetInterfaceType(std::int32_t type, const char* host) {
    fake().record("SetInterfaceType(" + std::to_string(type) + "," + (host ? host : "") + ")");
}
std::int32_t VT_STDCALL fSetRLChannel(std::int32_t side) {
    fake().record("SetRLChannel(" + std::to_string(side) + ")");
    // The range test must come first: for side 2 it stops the expression before ofSide could
    // throw, and the call answers -1 unless a test set another code.
    const bool present = (side == 0 || side == 1) && ofSide(side).present;
    const std::int32_t code = fake().result("SetRLChannel", present ? 0 : -1);
    if (code != -1) fake().side = side;  // a refused side leaves the facade where it was
    return code;
}
std::int32_t VT_STDCALL fSetCurrentPg(std::int32_t pg) {
    const std::int32_t code = simple("SetCurrentPg", {pg});
    // The program is kept per side, and find later reads program values from it.
    if (code == 0) ofSide(fake().side).currentPg = static_cast<std::int16_t>(pg);
    return code;
}
std::int32_t VT_STDCALL fGetCurrentPg(std::int16_t* pg) {
    const std::int32_t code = simple("GetCurrentPg");
    if (code == 0) *pg = ofSide(fake().side).currentPg;
    return code;
}
std::int32_t VT_STDCALL fGetProgramNo(std::int32_t* count) {
    const std::int32_t code = simple("GetProgramNo");
    // Hands out one less than the number of programs, so 4 programs give 3. On failure the
    // caller's variable stays unwritten.
    if (code == 0) *count = ofSide(fake().side).programs - 1;
    return code;
}
std::int32_t VT_STDCALL fDetect(TDetectRec* rec) {
    // Recorded before ManfID is cleared below, so the text shows the value the caller passed in.
    fake().record("Detect(" + args({rec->Side, rec->DllType, rec->ManfID}) + ")");
    // The side is selected even when detection then fails, unlike in fSetRLChannel, where a
    // refusal keeps the old one.
    fake().side = rec->Side;
    const std::int32_t code = fake().result("Detect");
    if (code == 0 && (rec->Side == 0 || rec->Side == 1)) {
        auto& config = ofSide(rec->Side).config;
        // Without a ProductID in the fitted config the caller's own id stays in the record.
        if (config.count("ProductID")) rec->ProductID = config["ProductID"][0];
        rec->ManfID = 0;
    }
    return code;
}
std::int32_t VT_STDCALL fAudioOn() {
    return simple("AudioOn");
}
std::int32_t VT_STDCALL fMute() {
    return simple("Mute");
}
// high is the last index, not the count: 0 means one record and -1 none. A batch is recorded as
// one line, such as "SetParam(MPO[0]=6 pg1 side0; MPO[1]=7 pg1 side0)".
std::int32_t VT_STDCALL fSetParam(TParamRec* records, std::int32_t high) {
    std::string line = "SetParam(";
    for (std::int32_t i = 0; i <= high; ++i) {
        const TParamRec& r = records[i];
        if (i != 0) line += "; ";
        line += std::string(r.Name) + "[" + std::to_string(r.Index) +
                "]=" + std::to_string(r.Value) + " pg" + std::to_string(r.Pg) + " side" +
                std::to_string(r.Side);
    }
    fake().record(line + ")");
    // One code covers the whole batch; if it is not 0, no record is stored.
    const std::int32_t code = fake().result("SetParam");
    if (code != 0) return code;
    for (std::int32_t i = 0; i <= high; ++i) {
        const TParamRec& r = records[i];
        // Records for other sides appear in the text but change nothing.
        if (r.Side != 0 && r.Side != 1) continue;
        auto& instrument = ofSide(r.Side);
        // A negative index marks a scalar and goes to element 0. A name or element not there yet
        // is created, with zeros in the gap: index 2 on a new name gives three elements, the first
        // two 0.
        auto store = [&](std::map<std::string, std::vector<std::int32_t>>& values) {
            auto& v = values[r.Name];
            const std::size_t k = r.Index < 0 ? 0 : static_cast<std::size_t>(r.Index);
            if (v.size() <= k) v.resize(k + 1);
            v[k] = r.Value;
        };
        // A name found in the config belongs to the whole instrument, so its Pg is ignored.
        if (instrument.config.count(r.Name)) {
            store(instrument.config);
        } else if (r.Pg < 0) {
            // A negative Pg means the value goes into all programs.
            for (auto& program : instrument.program) store(program);
        } else if (r.Pg < 4) {
            store(instrument.program[static_cast<std::size_t>(r.Pg)]);
        }
    }
    return 0;
}
std::int32_t VT_STDCALL fSetAllParam() {
    return simple("SetAllParam");
}
std::int32_t VT_STDCALL fWriteParam(std::int32_t page) {
    return simple("WriteParam", {page});
}
std::int32_t VT_STDCALL fGetParam(const char* name, std::int32_t** values, std::int32_t* count) {
    fake().record(std::string("GetParam(") + name + ")");
    const std::int32_t code = fake().result("GetParam");
    if (code != 0) return code;
    // An unknown name is not an error code: the caller gets 0 with a null pointer and a count of
    // -2, and has to look at those.
    auto* found = fake().find(name);
    if (found == nullptr) {
        *values = nullptr;
        *count = -2;
        return 0;
    }
    FakeDevbridge& f = fake();
    *count = static_cast<std::int32_t>(found->size());
    // These two keep their full 32 bits even as single values; 70000 handed out as one word would
    // arrive as 4464.
    const bool identity = strcasecmp(name, "ProductID") == 0 || strcasecmp(name, "ProductSN") == 0;
    if (found->size() == 1 && !identity) {
        // As a facade hands out one 16-bit word of a block: nothing readable beyond it.
        f.word = std::make_unique<std::int16_t[]>(1);
        // The buffer is just two bytes long, so a caller must read it as a 16-bit value; reading
        // 32 bits would run past its end.
        f.word[0] = static_cast<std::int16_t>((*found)[0]);
        *values = reinterpret_cast<std::int32_t*>(f.word.get());
        return 0;
    }
    // The caller gets a copy, so writing through the pointer leaves the instrument alone. The next
    // GetParam that fills slots replaces the contents.
    f.slots = *found;
    *values = f.slots.data();
    return 0;
}
std::int32_t VT_STDCALL fGetParamDetail(const char* name, TPA** detail) {
    fake().record(std::string("GetParamDetail(") + name + ")");
    const std::int32_t code = fake().result("GetParamDetail");
    auto& details = ofSide(fake().side).details;
    auto it = details.find(name);
    // A name without detail gives a null pointer together with the chosen code, which may well be
    // 0.
    if (code != 0 || it == details.end()) {
        *detail = nullptr;
        return code;
    }
    FakeDevbridge& f = fake();
    // The label pointers below point into these strings, so the copy must be complete before they
    // are taken and must stay unchanged while the detail is in use.
    f.labelTexts = it->second.Labels;
    // N label pointers with N in the four bytes before the first, as the facade lays them out.
    f.labelBlock = std::make_unique<std::uint64_t[]>(f.labelTexts.size() + 1);
    auto* block = reinterpret_cast<char*>(f.labelBlock.get());
    const std::int32_t n = static_cast<std::int32_t>(f.labelTexts.size());
    // With two labels the block has three 8-byte slots: the count 2 sits in bytes 4 to 7 and the
    // pointers start at byte 8, which keeps them aligned.
    std::memcpy(block + 4, &n, sizeof n);
    auto** labels = reinterpret_cast<const char**>(block + 8);
    for (std::size_t i = 0; i < f.labelTexts.size(); ++i) labels[i] = f.labelTexts[i].c_str();
    f.detail = {it->second.Max, it->second.Min, labels};
    *detail = &f.detail;
    return 0;
}
std::int32_t VT_STDCALL fReadParam() {
    return simple("ReadParam");
}
std::int32_t VT_STDCALL fReadParamOnly() {
    return simple("ReadParamOnly");
}
std::int32_t VT_STDCALL fSaveParam() {
    return simple("SaveParam");
}
// The values themselves are not recorded, just the last index.
std::int32_t VT_STDCALL fSetMicResponse(std::int32_t*, std::int32_t high) {
    return simple("SetMicResponse", {high});
}
std::int32_t VT_STDCALL fSetRecResponse(std::int32_t*, std::int32_t high) {
    return simple("SetRecResponse", {high});
}
std::int32_t VT_STDCALL fGetFRArray(std::int32_t level, std::int16_t* points, std::int32_t high,
                                    std::int32_t side) {
    const std::int32_t code = simple("GetFRArray", {level, high, side});
    // A flat curve at the level plus the side, so replies show which was asked.
    for (std::int32_t i = 0; i <= high; ++i) points[i] = static_cast<std::int16_t>(level + side);
    return code;
}
std::int32_t VT_STDCALL fTestTone(std::int32_t a, std::int32_t b, std::int32_t c) {
    return simple("TestTone", {a, b, c});
}
std::int32_t VT_STDCALL fChipClose() {
    return simple("ChipClose");
}

}  // namespace

FakeDevbridge::FakeDevbridge() {
    // Throwing before anything is assigned leaves the first instance and its table as they were.
    if (installed != nullptr) throw std::logic_error("one FakeDevbridge at a time");
    installed = this;
    // Clearing first makes sure that an entry not assigned below keeps nothing from earlier use.
    Devbridge = {};
    Devbridge.SetDllType = fSetDllType;
    Devbridge.SetInterfaceType = fSetInterfaceType;
    Devbridge.SetRLChannel = fSetRLChannel;
    Devbridge.SetCurrentPg = fSetCurrentPg;
    Devbridge.GetCurrentPg = fGetCurrentPg;
    Devbridge.GetProgramNo = fGetProgramNo;
    Devbridge.Detect = fDetect;
    Devbridge.AudioOn = fAudioOn;
    Devbridge.Mute = fMute;
    Devbridge.SetParam = fSetParam;
    Devbridge.SetAllParam = fSetAllParam;
    Devbridge.WriteParam = fWriteParam;
    Devbridge.GetParam = fGetParam;
    Devbridge.GetParamDetail = fGetParamDetail;
    Devbridge.ReadParam = fReadParam;
    Devbridge.ReadParamOnly = fReadParamOnly;
    Devbridge.SaveParam = fSaveParam;
    Devbridge.SetMicResponse = fSetMicResponse;
    Devbridge.SetRecResponse = fSetRecResponse;
    Devbridge.GetFRArray = fGetFRArray;
    Devbridge.TestTone = fTestTone;
    Devbridge.ChipClose = fChipClose;
}

FakeDevbridge::~FakeDevbridge() {
    Devbridge = {};
    installed = nullptr;
}

FakeDevbridge& FakeDevbridge::current() {
    if (installed == nullptr) throw std::logic_error("no FakeDevbridge installed");
    return *installed;
}

// Each queued code serves one call, in the order given.
void FakeDevbridge::answer(const std::string& entry, std::int32_t code) {
    queued_[entry].push_back(code);
}
// Holds for all later calls of the entry, but only once its queue is empty; a second call replaces
// the code.
void FakeDevbridge::answerAlways(const std::string& entry, std::int32_t code) {
    always_[entry] = code;
}

// Queue first, then the standing code, then the fallback. After answer("Detect", 0) and
// answer("Detect", 2) the calls get 0, 2 and from then on the standing code or fallback.
std::int32_t FakeDevbridge::result(const std::string& entry, std::int32_t fallback) {
    auto& queue = queued_[entry];
    if (!queue.empty()) {
        const std::int32_t code = queue.front();
        queue.pop_front();
        return code;
    }
    auto it = always_.find(entry);
    return it != always_.end() ? it->second : fallback;
}

std::vector<std::string> FakeDevbridge::take() {
    std::vector<std::string> taken;
    // The swap empties the record, so the next take holds only calls made after this one.
    taken.swap(calls);
    return taken;
}

// Looks in the selected side's config first, then in its current program, ignoring case. The
// pointer leads into the instrument itself, and null means the name is in neither.
std::vector<std::int32_t>* FakeDevbridge::find(const std::string& name) {
    auto& instrument = ear.at(static_cast<std::size_t>(side));
    for (auto& [key, values] : instrument.config) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return &values;
    }
    auto& program = instrument.program.at(static_cast<std::size_t>(instrument.currentPg));
    for (auto& [key, values] : program) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return &values;
    }
    return nullptr;
}

}  // namespace vt::test
