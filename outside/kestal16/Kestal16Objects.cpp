/*
 * Implements the COM objects through which a client fits a simulated Kestal16 instrument: value
 * dictionaries, float collections, the fitting target and the server itself. The server holds its
 * own copy of an instrument's memory; the Set and Get calls exchange it with dictionaries, AutoFit
 * computes into it, and only Read and Load move whole blocks over the programming box. Each box
 * operation opens the link, sends its frames and releases the link again. A global state() records
 * calls and can force failures or result codes. Interface and ear are chosen first, and values
 * reach the permanent memory by Load and then Lock.
 */
#include "Kestal16Objects.h"

#include <algorithm>
#include <cmath>

namespace kestal16sim {

namespace {

// Worded like the .NET exception for a missing key, to go with the .NET status code it is returned
// with.
std::u16string missingKey(const std::string& key) {
    return u"The given key '" + toUtf16(key) + u"' was not present in the dictionary.";
}

const std::u16string outOfRange =
    u"Index was out of range. Must be non-negative and less than the size of the collection.";

// A COM out parameter carries a reference that the caller releases, so one is added for the caller
// while the holder keeps its own.
template <class T>
T* giveRef(T* object) {
    object->AddRef();
    return object;
}

std::string number(std::int32_t v) {
    return std::to_string(v);
}

}  // namespace

// ---- dictionaries and collections

HRESULT ParamsDictionary::GetValue(WideText name, std::int32_t* value) {
    // A null name becomes an empty key, so that an injected failure can be looked up before the
    // arguments are checked; the injected one wins.
    const std::string key = name != nullptr ? toUtf8(name) : std::string();
    if (HRESULT hr = injected("ParamsDictionary.GetValue", key); Failed(hr)) return hr;
    if (name == nullptr || value == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    auto it = entries_.find(key);
    // On a miss the caller's variable is left untouched.
    if (it == entries_.end()) return fail(COR_E_KEYNOTFOUND, missingKey(key));
    *value = it->second;
    return S_OK;
}

HRESULT ParamsDictionary::SetValue(WideText name, std::int32_t value) {
    const std::string key = name != nullptr ? toUtf8(name) : std::string();
    if (HRESULT hr = injected("ParamsDictionary.SetValue", key); Failed(hr)) return hr;
    if (name == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    // Only the entries of the instrument exist; a misspelt name must not pass unseen.
    auto it = entries_.find(key);
    if (it == entries_.end()) return fail(COR_E_KEYNOTFOUND, missingKey(key));
    it->second = value;
    return S_OK;
}

// Wraps each program in an object of its own, in slot order, so that GetProgram() can hand them
// out one by one.
ProgramsDictionary::ProgramsDictionary(const std::vector<Entries>& programs) {
    for (const auto& p : programs)
        programs_.push_back(vt::ComRef<ParamsDictionary>::adopt(new ParamsDictionary(p)));
}

HRESULT ProgramsDictionary::GetProgram(std::int32_t index, _ParamsDictionary** program) {
    if (HRESULT hr = injected("ProgramsDictionary.GetProgram", number(index)); Failed(hr))
        return hr;
    if (program == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    // Indexes count from 0 here, while the program blocks on the wire count from 1.
    if (index < 0 || static_cast<std::size_t>(index) >= programs_.size())
        return fail(COR_E_ARGUMENTOUTOFRANGE, outOfRange);
    *program = giveRef(programs_[static_cast<std::size_t>(index)].get());
    return S_OK;
}

// Collects the entries as they stand now. GetProgram() hands out the held objects themselves, so
// what a caller changed through them is included when SetParams() stores the list.
std::vector<Entries> ProgramsDictionary::programs() const {
    std::vector<Entries> out;
    for (const auto& p : programs_) out.push_back(p->entries());
    return out;
}

HRESULT SingleCollection::Clear() {
    if (HRESULT hr = injected("SingleCollection.Clear"); Failed(hr)) return hr;
    values_.clear();
    return S_OK;
}

HRESULT SingleCollection::Count(std::int32_t* count) {
    if (HRESULT hr = injected("SingleCollection.Count"); Failed(hr)) return hr;
    if (count == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    *count = static_cast<std::int32_t>(values_.size());
    return S_OK;
}

HRESULT SingleCollection::Add(float value) {
    if (HRESULT hr = injected("SingleCollection.Add"); Failed(hr)) return hr;
    values_.push_back(value);
    return S_OK;
}

HRESULT SingleCollection::Item(std::int32_t index, float* value) {
    if (HRESULT hr = injected("SingleCollection.Item", number(index)); Failed(hr)) return hr;
    if (value == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    // An empty collection refuses any index, 0 included.
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size())
        return fail(COR_E_ARGUMENTOUTOFRANGE, outOfRange);
    *value = values_[static_cast<std::size_t>(index)];
    return S_OK;
}

// ---- target object

TargetKestal16::TargetKestal16()
    : targets1_(vt::ComRef<SingleCollection>::adopt(new SingleCollection)),
      targets2_(vt::ComRef<SingleCollection>::adopt(new SingleCollection)),
      targets3_(vt::ComRef<SingleCollection>::adopt(new SingleCollection)) {
    // Counts the targets alive. The destructor takes one off again, so a count that stays up shows
    // a reference that was not released.
    ++state().targets;
}

TargetKestal16::~TargetKestal16() {
    --state().targets;
}

// Hands out the collection the target holds, not a copy: what the caller adds to it is what
// snapshot() later reads. The call is recorded before an injected failure can end it, so refused
// calls show in the record too.
HRESULT TargetKestal16::collection(const char* name, vt::ComRef<SingleCollection>& held,
                                   _SingleCollection** out) {
    const std::string op = std::string("Target.") + name;
    state().calls.push_back(op);
    if (HRESULT hr = injected(op); Failed(hr)) return hr;
    if (out == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    *out = giveRef(held.get());
    return S_OK;
}

// Fills the fields by position, the three target rows first and then the six options, so the order
// must follow the declaration of TargetSnapshot.
TargetSnapshot TargetKestal16::snapshot() const {
    return {targets1_->values(), targets2_->values(), targets3_->values(), options_[0], options_[1],
            options_[2],         options_[3],         options_[4],         options_[5]};
}

HRESULT TargetKestal16::GainTargets1(_SingleCollection** values) {
    return collection("GainTargets1", targets1_, values);
}
HRESULT TargetKestal16::GainTargets2(_SingleCollection** values) {
    return collection("GainTargets2", targets2_, values);
}
HRESULT TargetKestal16::GainTargets3(_SingleCollection** values) {
    return collection("GainTargets3", targets3_, values);
}

// Reads are neither recorded nor open to injected failures, unlike the writes in set().
HRESULT TargetKestal16::get(const char*, std::int16_t held, std::int16_t* out) {
    if (out == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    *out = held;
    return S_OK;
}

HRESULT TargetKestal16::set(const char* name, std::int16_t& held, std::int16_t value) {
    const std::string op = std::string("Target.") + name;
    // The record includes the value, but failures are looked up by the bare name, so one injected
    // for a property hits whatever value is written. The held value then stays as it was.
    state().calls.push_back(op + "(" + number(value) + ")");
    if (HRESULT hr = injected(op); Failed(hr)) return hr;
    held = value;
    return S_OK;
}

// ---- server

Server::Server() : memory_(defaultMemory()) {
    // Registers a plain pointer that keeps nothing alive; the destructor has to remove it, or the
    // list would point to a destroyed server.
    state().servers.push_back(this);
}

Server::~Server() {
    std::erase(state().servers, this);
}

// Common frame of the calls that return a 16-bit result. The returned status says whether the call
// itself worked, and `out` carries the server's own code or value. The steps run in a fixed order:
// record, injected failure, null check, forced code, body.
template <class Body>
HRESULT Server::answer(const std::string& name, const std::string& args, std::int16_t* out,
                       Body body) {
    state().calls.push_back(name + args);
    if (HRESULT hr = injected(name); Failed(hr)) return hr;
    if (out == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    // A forced code takes the place of the body. With one set for Load, the call returns S_OK with
    // that code in `out`, and no frame goes out.
    auto code = state().codes.find(name);
    if (code != state().codes.end() && code->second != codeOk) {
        *out = code->second;
        return S_OK;
    }
    // A COM server reports its own faults as a failed status, never by unwinding into the caller.
    try {
        *out = body();
    } catch (const std::exception& e) {
        // When the body throws, `out` has not been written.
        return fail(E_FAIL, toUtf16(e.what()));
    }
    return S_OK;
}

// Counterpart of answer() for calls that return an object. There is no result code, so codes
// forced through state() do not apply. The body makes a new object and its reference goes straight
// to the caller, which is why none is added here.
template <class T, class Body>
HRESULT Server::handOut(const std::string& name, const std::string& args, T** out, Body body) {
    state().calls.push_back(name + args);
    if (HRESULT hr = injected(name); Failed(hr)) return hr;
    if (out == nullptr) return fail(E_POINTER, u"Value cannot be null.");
    try {
        *out = body();
    } catch (const std::exception& e) {
        return fail(E_FAIL, toUtf16(e.what()));
    }
    return S_OK;
}

vt::bench::Box Server::box() const {
    using vt::bench::Box;
    // Types 1 and 2 lead to the same box; a type without a case falls back to the HI-PRO.
    switch (interfaceType_) {
        case 1:
        case 2:
            return Box::Mcard;
        case 3:
            return Box::Noahlink;
        case 4:
            return Box::CF2;
        case 5:
            return Box::EMiniTec;
        case 100:
            return Box::Extension;
        default:
            return Box::Hipro;
    }
}

// In simulation the body is not run at all: no box is opened, and Read and Load report success
// without changing anything.
template <class Body>
std::int16_t Server::onInstrument(Body body) {
    if (simulated_) return codeOk;  // the server's own values stand for the instrument's
    return throughBox(body);
}

template <class Body>
std::int16_t Server::throughBox(Body body) {
    // The release below also runs after a failed open, since the box may have been opened before
    // selecting the ear failed.
    std::int16_t code = link_.open(box(), channel_);
    if (code == codeOk) code = body();
    // A box left open would be taken for set up by the next driver to open it.
    const std::int16_t closed = link_.release();
    // The first failure is the one reported; a failed release shows only when everything before it
    // went well.
    return code != codeOk ? code : closed;
}

// Exchanges one frame and checks the mark in the first eight bits of the answer, lowest bit first.
// Bits that came back without the mark count as no instrument, so callers may rely on the mark
// after codeOk.
std::int16_t Server::frame(const vt::bench::Bits& request, vt::bench::Bits& answer) {
    if (const std::int16_t code = link_.exchange(request, answer); code != codeOk) return code;
    unsigned mark = 0;
    for (std::size_t i = 0; i < 8 && i < answer.size(); ++i)
        mark |= static_cast<unsigned>(answer[i] & 1u) << i;
    return mark == replyMark ? codeOk : codeNoInstrument;
}

namespace {

// Seven bits from bit 8 on; bit 15 is left out. Chip 93 (0x5D), for example, fits.
std::uint8_t chipOf(const vt::bench::Bits& answer) {
    return static_cast<std::uint8_t>(bitField(answer, 8, 7));
}

}  // namespace

// One Kestal16 frame: the command in bits 0 to 3, the block from bit 4, then 32 bits per entry if
// the command carries a block. `values` is sent for a write, filled for a read and ignored
// otherwise. `block` must be below blockCount.
std::int16_t Server::kestal16Frame(Command command, unsigned block,
                                   std::vector<std::int32_t>& values) {
    const bool carriesBlock = command == Command::ReadBlock || command == Command::WriteBlock;
    const std::size_t count = carriesBlock ? blockEntries(block).size() : 0;
    vt::bench::Bits request(16 + 32 * count, 0);
    putBitField(request, 0, 16, static_cast<unsigned>(command) | block << 4);
    // If `values` is shorter than the block, the rest goes out as zeros; surplus values are
    // dropped.
    if (command == Command::WriteBlock)
        for (std::size_t i = 0; i < count && i < values.size(); ++i)
            putBitField(request, 16 + 32 * i, 32, static_cast<std::uint32_t>(values[i]));
    vt::bench::Bits answer;
    if (const std::int16_t code = frame(request, answer); code != codeOk) return code;
    // Another chip may answer with a valid mark, so the chip code is checked before any word is
    // taken as a Kestal16 value.
    if (chipOf(answer) != kestal16ChipCode) return codeNotKestal16;
    if (command == Command::ReadBlock) {
        values.assign(count, 0);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<std::int32_t>(bitField(answer, 16 + 32 * i, 32));
    }
    return codeOk;
}

// For commands without entries: the frame is just the 16-bit header with block 0.
std::int16_t Server::command(Command which) {
    return onInstrument([&] {
        std::vector<std::int32_t> none;
        return kestal16Frame(which, 0, none);
    });
}

HRESULT Server::Connected(std::int16_t* code) {
    return answer("Connected", "", code, [&]() -> std::int16_t {
        if (simulated_) return codeOk;
        // The connected command is an all-zero 16-bit frame; any chip's answer will do.
        return throughBox([&] {
            vt::bench::Bits answer;
            return frame(vt::bench::Bits(16, 0), answer);
        });
    });
}

HRESULT Server::SetInterfaceType(std::int16_t type, std::int16_t* code) {
    return answer("SetInterfaceType", "(" + number(type) + ")", code, [&] {
        interfaceType_ = type;
        // Choosing an interface ends the simulation. To simulate, a client therefore sets type 2
        // first and the platform afterwards; in the other order the server goes to a box.
        simulated_ = false;
        return codeOk;
    });
}

HRESULT Server::SetPlatformId(std::int16_t id, std::int16_t* code) {
    return answer("SetPlatformId", "(" + number(id) + ")", code, [&] {
        platformId_ = id;
        // Type 2 is also the mCard box, but there the facade detects and never names the
        // platform: only the simulation box sets it.
        if (interfaceType_ == 2) simulated_ = true;
        return codeOk;
    });
}

// The id comes back in the place where other calls return their code, so a code forced for this
// call would be read as an id.
HRESULT Server::GetPlatformId(std::int16_t* id) {
    return answer("GetPlatformId", "", id, [&] { return platformId_; });
}

// Returns what the last detection stored and does not ask the instrument again.
HRESULT Server::GetDetectData(_ParamsDictionary** data) {
    return handOut("GetDetectData", "", data, [&] { return new ParamsDictionary(detectData_); });
}

HRESULT Server::Detect(std::int16_t* code) {
    return answer("Detect", "", code, [&]() -> std::int16_t {
        // Stays off afterwards, so the calls that follow a detection go to the box too.
        simulated_ = false;  // detection asks a box
        return throughBox([&] { return detect(); });
    });
}

// Sends the all-zero frame, turns the chip code of the reply into a platform id, then reads the
// identity in the way of that platform. Chip 91, for example, gives platform 20 and goes on to
// detectPage().
std::int16_t Server::detect() {
    vt::bench::Bits reply;
    if (const std::int16_t c = frame(vt::bench::Bits(16, 0), reply); c != codeOk) return c;
    const auto platform = platformOfChip(chipOf(reply));
    // An unknown chip leaves the platform id and the detect data of the last detection in place.
    if (!platform) return codeUnknownInstrument;
    // Zeroed before the identity is read, so that a platform with no branch below, such as 7,
    // reports zeros and not the data of the instrument detected before it.
    detectData_ = {
        {"MANF_ID", 0}, {"MANF_reserve_2", 0}, {"MANF_reserve_3", 0}, {"MANF_reserve_4", 0}};
    std::int16_t c = codeOk;
    // The two headers place the chip code differently: 4 | 91 << 9 is 0xB604, 4 | 92 << 8 is
    // 0x5C04. Both fit the 16-bit header.
    if (*platform == 20)
        c = detectPage(4u | (91u << 9));  // Kestal6: page 0 (command 4, item 0, chip 91)
    else if (*platform == 21)
        c = detectPage(4u | (92u << 8));  // Kestal4: frame 0 (command 4, frame 0, chip 92)
    else if (*platform == 23)
        c = detectKestal8();
    else if (*platform == kestal16Platform)
        c = detectKestal16();
    // A platform whose identity could not be read is not named.
    if (c == codeOk) platformId_ = *platform;
    return c;
}

// Sends a header padded to `bits` and splits the answer after its first 16 bits into unsigned
// 16-bit words. 176 bits give (176 - 16) / 16 = 10 words, 80 bits give 4. `bits` must be at least
// 16.
std::int16_t Server::detectFrame(unsigned header, std::size_t bits,
                                 std::vector<std::int32_t>& words) {
    vt::bench::Bits request(bits, 0);
    putBitField(request, 0, 16, header);
    vt::bench::Bits answer;
    if (const std::int16_t code = frame(request, answer); code != codeOk) return code;
    // The words are read at fixed places, so a shorter answer is refused before any of them is
    // touched.
    if (answer.size() < bits) return codeNoInstrument;
    words.assign((bits - 16) / 16, 0);
    for (std::size_t j = 0; j < words.size(); ++j)
        words[j] = static_cast<std::int32_t>(bitField(answer, 16 + 16 * j, 16));
    return codeOk;
}

std::int16_t Server::detectPage(unsigned header) {
    std::vector<std::int32_t> w;
    if (const std::int16_t c = detectFrame(header, 176, w); c != codeOk) return c;
    // Only the low 12 bits of the third word are the manufacturer id: 0xF011 would give 0x011,
    // which is 17.
    detectData_ = {{"MANF_ID", w[2] & 0xFFF},
                   {"MANF_reserve_2", w[5]},
                   {"MANF_reserve_3", w[6]},
                   {"MANF_reserve_4", w[7]}};
    return codeOk;
}

std::int16_t Server::detectKestal8() {
    // Rows 0 and 1 of the Kestal8 detect command (command 4, chip 93), four words each: the
    // manufacturer id first, then MANF_reserve_1 to _4.
    std::vector<std::int32_t> row0, row1;
    // The row number sits from bit 4 on, so the headers are 0x5D04 for row 0 and 0x5D14 for row 1.
    // Both rows must arrive before the data are replaced.
    if (const std::int16_t c = detectFrame(4u | (93u << 8), 80, row0); c != codeOk) return c;
    if (const std::int16_t c = detectFrame(4u | (1u << 4) | (93u << 8), 80, row1); c != codeOk)
        return c;
    detectData_ = {{"MANF_ID", row0[0]},
                   {"MANF_reserve_2", row1[1]},
                   {"MANF_reserve_3", row1[2]},
                   {"MANF_reserve_4", row1[3]}};
    return codeOk;
}

std::int16_t Server::detectKestal16() {
    // A Kestal16 instrument reports what its manufacturer data hold.
    std::vector<std::int32_t> values;
    if (const std::int16_t c = kestal16Frame(Command::ReadBlock, mdaBlock, values); c != codeOk)
        return c;
    Entries mda;
    const auto& names = blockEntries(mdaBlock);
    for (std::size_t i = 0; i < names.size(); ++i) mda[names[i]] = values[i];
    // The numbering is shifted by one: MDA_1 becomes MANF_reserve_2, and so on. MDA_0 is not
    // reported. A fresh instrument gives 17, 1601, 0 and 4242.
    detectData_ = {{"MANF_ID", mda["MANF_ID"]},
                   {"MANF_reserve_2", mda["MDA_1"]},
                   {"MANF_reserve_3", mda["MDA_2"]},
                   {"MANF_reserve_4", mda["MDA_3"]}};
    return codeOk;
}

HRESULT Server::Read(std::int16_t* code) {
    return answer("Read", "", code, [&] { return onInstrument([&] { return read(); }); });
}

std::int16_t Server::read() {
    // Taken over only whole: a read that fails part way leaves the server's values as
    // they were.
    Memory read = memory_;
    // One frame per block, each naming its block in the header. Reply words are matched to names
    // by position alone, in the order of blockEntries().
    for (unsigned block = 0; block < blockCount; ++block) {
        std::vector<std::int32_t> values;
        if (const std::int16_t c = kestal16Frame(Command::ReadBlock, block, values); c != codeOk)
            return c;
        const auto& names = blockEntries(block);
        Entries& entries = blockOf(read, block);
        for (std::size_t i = 0; i < names.size(); ++i) entries[names[i]] = values[i];
    }
    memory_ = std::move(read);
    return codeOk;
}

HRESULT Server::Load(std::int16_t* code) {
    return answer("Load", "", code, [&] { return onInstrument([&] { return load(); }); });
}

// Writes all blocks to the instrument's working memory; they become permanent only with Lock. A
// failure ends the loop, and the blocks sent before it stay written.
std::int16_t Server::load() {
    for (unsigned block = 0; block < blockCount; ++block) {
        std::vector<std::int32_t> values;
        // Throws when SetParams() stored fewer programs than the instrument has slots; answer()
        // turns that into E_FAIL.
        Entries& entries = blockOf(memory_, block);
        for (const auto& name : blockEntries(block)) {
            auto it = entries.find(name);
            // An entry the server does not hold is sent as 0 and not skipped, because skipping it
            // would shift all later words of the block.
            values.push_back(it != entries.end() ? it->second : 0);
        }
        if (const std::int16_t c = kestal16Frame(Command::WriteBlock, block, values); c != codeOk)
            return c;
    }
    return codeOk;
}

// The instrument copies its working memory into the permanent one, so a client calls Load first;
// what the server alone holds is not kept.
HRESULT Server::Lock(std::int16_t* code) {
    return answer("Lock", "", code, [&] { return command(Command::Lock); });
}

HRESULT Server::SetConfig(_ParamsDictionary* config, std::int16_t* code) {
    // The client passes an interface pointer, and only this server's own class gives access to the
    // entries. A foreign object is refused before the call is recorded; a null one is let through
    // and changes nothing.
    auto* dict = dynamic_cast<ParamsDictionary*>(config);
    if (config != nullptr && dict == nullptr)
        return fail(E_INVALIDARG, u"Not a dictionary of this server.");
    return answer("SetConfig", "", code, [&] {
        // Changes the server's copy only; the instrument gets it with the next Load.
        if (dict != nullptr) memory_.config = dict->entries();
        return codeOk;
    });
}

HRESULT Server::GetConfig(_ParamsDictionary** config) {
    return handOut("GetConfig", "", config, [&] { return new ParamsDictionary(memory_.config); });
}

HRESULT Server::SetParams(_ProgramsDictionary* params, std::int16_t* code) {
    auto* dict = dynamic_cast<ProgramsDictionary*>(params);
    if (params != nullptr && dict == nullptr)
        return fail(E_INVALIDARG, u"Not a dictionary of this server.");
    return answer("SetParams", "", code, [&] {
        // Replaces the whole list, its length included, so the dictionary should hold a program
        // for each slot.
        if (dict != nullptr) memory_.programs = dict->programs();
        return codeOk;
    });
}

HRESULT Server::GetParams(_ProgramsDictionary** params) {
    return handOut("GetParams", "", params,
                   [&] { return new ProgramsDictionary(memory_.programs); });
}

// The program number is only recorded. The frame is the same plain audio command that Mute and
// TestTone send, so the result tells whether a Kestal16 answered.
HRESULT Server::AudioOn(std::int16_t program, std::int16_t* code) {
    return answer("AudioOn", "(" + number(program) + ")", code,
                  [&] { return command(Command::Audio); });
}

HRESULT Server::Mute(std::int16_t* code) {
    return answer("Mute", "", code, [&] { return command(Command::Audio); });
}

HRESULT Server::TestTone(std::int16_t tone, std::int16_t* code) {
    return answer("TestTone", "(" + number(tone) + ")", code,
                  [&] { return command(Command::Audio); });
}

// The text is recorded and has no effect on the curves of GetFRArray(). A null text is recorded as
// an empty one.
HRESULT Server::SetMicResponse(WideText values, std::int16_t* code) {
    const std::string text = values != nullptr ? toUtf8(values) : std::string();
    return answer("SetMicResponse", "(" + text + ")", code, [] { return codeOk; });
}

HRESULT Server::SetRecResponse(WideText values, std::int16_t* code) {
    const std::string text = values != nullptr ? toUtf8(values) : std::string();
    return answer("SetRecResponse", "(" + text + ")", code, [] { return codeOk; });
}

HRESULT Server::SetActiveProgram(std::int16_t program, std::int16_t* code) {
    return answer("SetActiveProgram", "(" + number(program) + ")", code, [&] {
        // Stored without a range check; response() clamps it when it picks the program.
        activeProgram_ = program;
        return codeOk;
    });
}

HRESULT Server::GetActiveProgram(std::int16_t* program) {
    return answer("GetActiveProgram", "", program, [&] { return activeProgram_; });
}

HRESULT Server::SetRLChannel(std::int16_t side, std::int16_t* code) {
    // Checked ahead of answer(), so the bad side is recorded here by hand and the channel stays as
    // it was.
    if (side != 0 && side != 1) {
        state().calls.push_back("SetRLChannel(" + number(side) + ")");
        return fail(E_INVALIDARG, u"The channel must be 0 (left) or 1 (right).");
    }
    return answer("SetRLChannel", "(" + number(side) + ")", code, [&] {
        // Takes effect when the next operation opens the link; no box is touched now.
        channel_ = side;
        return codeOk;
    });
}

// Has nothing to undo, since throughBox() releases the link after each operation.
HRESULT Server::Close(std::int16_t* code) {
    return answer("Close", "", code, [] { return codeOk; });
}

// Computes the 65 points of the active program's curve from the server's copy, so unsent changes
// show at once. A curve set in state() replaces it for any level.
std::vector<float> Server::response(std::int16_t level) const {
    if (!state().frequencyResponse.empty()) return state().frequencyResponse;
    // Level plus the program's overall gain, shaped by its sixteen band gains.
    const std::size_t pg =
        static_cast<std::size_t>(std::clamp<int>(activeProgram_, 0, programSlots - 1));
    const Entries& program = memory_.programs[pg];
    // Matrix_Gain works as an attenuation from 47: the default 20 leaves 27, and 47 leaves 0.
    const float overall = 47.0f - static_cast<float>(program.at("Matrix_Gain"));
    std::vector<float> points(65);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Spreads the 65 points over bands 1 to 16: points 0 to 4 fall in band 1, point 5 gives 80
        // / 65 = 1 and so band 2, and point 64 gives 1024 / 65 = 15 and so band 16.
        const int band = static_cast<int>(i * 16 / points.size()) + 1;
        const float beq = static_cast<float>(program.at("BEQ_Gain_" + std::to_string(band)));
        points[i] = static_cast<float>(level) + overall + 2.0f * (beq - 10.0f);
    }
    return points;
}

HRESULT Server::GetFRArray(std::int16_t level, _SingleCollection** response) {
    return handOut("GetFRArray", "(" + number(level) + ")", response,
                   [&] { return new SingleCollection(this->response(level)); });
}

// Always fits the first program, whichever is active. Results set in state() are copied in as they
// are and the calculation is skipped.
void Server::fit(const TargetSnapshot& target) {
    Entries& work = memory_.programs[0];
    if (!state().fitResult.empty()) {
        for (const auto& [name, value] : state().fitResult) work[name] = value;
        return;
    }
    // Overall gain from the mean soft-level target, band shape from the deviations of the
    // 23 points, compression from the distance between the soft and loud rows.
    const auto& soft = target.gainTargets1;
    const auto& loud = target.gainTargets2;
    // Without soft targets there is no mean to divide out, so the program stays unchanged.
    if (soft.empty()) return;
    float mean = 0;
    for (float v : soft) mean += v;
    mean /= static_cast<float>(soft.size());
    // Inverts the overall gain of response(): a mean of 27 gives 20, while a mean of 50 would give
    // -3 and is held at 0.
    work["Matrix_Gain"] = std::clamp(47 - static_cast<int>(std::lround(mean)), 0, 47);
    for (int k = 0; k < 16; ++k) {
        // Spreads the bands evenly from the first target point to the last. With 23 points, band 1
        // takes point 0, band 8 takes 7 * 22 / 15 = 10 and band 16 takes point 22.
        const std::size_t point = static_cast<std::size_t>(k) * (soft.size() - 1) / 15;
        const std::string band = std::to_string(k + 1);
        // One step is worth 2 in response(), hence the halving: a target 6 above the mean gives 10
        // + 3 = 13.
        work["BEQ_Gain_" + band] =
            std::clamp(10 + static_cast<int>(std::lround((soft[point] - mean) / 2)), 0, 20);
        // A loud row shorter than the soft one counts as no compression at the points it lacks.
        // Soft 30 and loud 18 give a ratio entry of 12; a loud target above the soft one is held
        // at 0.
        const float compression = point < loud.size() ? soft[point] - loud[point] : 0.0f;
        work["Comp_Ratio_" + band] = std::clamp(static_cast<int>(std::lround(compression)), 0, 35);
        work["MPO_Threshold_" + band] = std::clamp<int>(target.optionA, 0, 11);
        work["Comp_Time_Consts_" + band] = 4;
    }
    work["Noise_Reduction"] = 3;
    work["Feedback_Canceller"] = 2;
}

HRESULT Server::AutoFit(std::int16_t platform, std::int16_t reserved, _TargetKestal16* target,
                        std::int16_t* code) {
    if (target == nullptr) {
        // A null target never reaches answer(), so the call is recorded here.
        state().calls.push_back("AutoFit(" + number(platform) + "," + number(reserved) + ")");
        return fail(E_POINTER, u"The fitting target is missing.");
    }
    auto* own = dynamic_cast<TargetKestal16*>(target);
    if (own == nullptr) return fail(E_INVALIDARG, u"Not a target object of this server.");
    return answer("AutoFit", "(" + number(platform) + "," + number(reserved) + ")", code, [&] {
        TargetSnapshot snapshot = own->snapshot();
        // Keeps the first program as it was before the fit, so that it can be compared with the
        // result. It has to come before fit(), which overwrites it.
        state().workAreas.push_back(memory_.programs[0]);
        fit(snapshot);
        state().lastTarget = std::move(snapshot);
        return codeOk;
    });
}

// Replaces the server's manufacturer data, the program types in MDA_0 included; like the config,
// they reach the instrument only with Load.
HRESULT Server::SetMDA(_ParamsDictionary* mda, std::int16_t reserved, std::int16_t* code) {
    auto* dict = dynamic_cast<ParamsDictionary*>(mda);
    if (mda != nullptr && dict == nullptr)
        return fail(E_INVALIDARG, u"Not a dictionary of this server.");
    return answer("SetMDA", "(" + number(reserved) + ")", code, [&] {
        if (dict != nullptr) memory_.mda = dict->entries();
        return codeOk;
    });
}

HRESULT Server::GetMDA(std::int16_t reserved, _ParamsDictionary** mda) {
    return handOut("GetMDA", "(" + number(reserved) + ")", mda,
                   [&] { return new ParamsDictionary(memory_.mda); });
}

// Hands out a new log object on each call, without asking the instrument.
HRESULT Server::GetDataLog(IUnknown** log) {
    return handOut("GetDataLog", "", log, [] { return new DataLog; });
}

HRESULT Server::SetValidationMode(std::int16_t mode, std::int16_t* code) {
    return answer("SetValidationMode", "(" + number(mode) + ")", code, [] { return codeOk; });
}

// Records its arguments and reports success; no frame is sent.
HRESULT Server::PlayTone(std::int32_t a, std::int32_t b, std::int16_t c, std::int16_t* code) {
    return answer("PlayTone", "(" + number(a) + "," + number(b) + "," + number(c) + ")", code,
                  [] { return codeOk; });
}

}  // namespace kestal16sim
