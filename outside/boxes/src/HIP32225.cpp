// Stand-in of the HI-PRO box library: keeps login, marker and side in the bench's HI-PRO state
// and clocks each frame through the bench. Answers 1 for success; the bench's switches fail any
// call or pull the box out.
#include "boxlibs/HIP32225.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "bench/Bench.h"
#include "drivers/common/BitFrame.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

// Box codes of the stand-in (anything but 1 is a failure; 0 is never used as one, so no caller
// can mistake it for a driver's success).
constexpr std::int16_t kOk = 1;
// Login gives this when the bench has pulled the box out; the other calls do not test for it, so
// after a login they go on working even then.
constexpr std::int16_t kNoBox = 2;
constexpr std::int16_t kFailed = 3;         // not logged in
constexpr std::int16_t kTimingFailure = 4;  // the command sequence did not run
constexpr std::int16_t kCallFailed = 5;     // a call failed by the bench's switch

// Carries one frame across three separate calls: SetOutputBitStream fills the request,
// ExecuteCommandSequence gets the answer, GetInputData hands it over. There is one slot, so
// staging a new frame drops an answer that was not fetched.
struct Transfer {
    std::vector<std::uint8_t> request;  // frame of the last SetOutputBitStream
    std::optional<vt::bench::Bits> answer;
    bool ran = false;
    // Survives the reset in SetOutputBitStream, because GetInputData needs the older answer when
    // the bench asks for a stale one.
    vt::bench::Bits lastAnswer;  // of the last frame handed over
};
// Lives as long as the process and is not cleared by Login or Logout, so a staged frame outlasts a
// session.
Transfer& transfer() {
    static Transfer t;
    return t;
}

vt::bench::BoxState& state() {
    return Bench::instance().box(Box::Hipro);
}

// Records the call; kOk to go on, else the code it fails with (a switch, or no login).
std::int16_t logged(std::string call, bool needsLogin = true) {
    // The bench is entered before the login check, so a call without login is recorded too, and a
    // switch's code wins over kFailed.
    if (auto failed = Bench::instance().enter(Box::Hipro, std::move(call), kCallFailed)) {
        return static_cast<std::int16_t>(*failed);
    }
    return (needsLogin && !state().open) ? kFailed : kOk;
}

// Cuts the text to size - 1 characters and always ends it with a zero: with size 8, "ABCDEFGHI"
// arrives as "ABCDEFG".
void copyText(char* out, const std::string& text, std::size_t size) {
    std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

extern "C" {

std::int16_t VT_STDCALL LoggedIn(std::int16_t user) {
    if (const std::int16_t code = logged(callText("LoggedIn", user), false); code != kOk)
        return code;
    // Being logged out is a plain answer here and not a failure, hence 0 and not kFailed.
    return state().open ? kOk : 0;
}

std::int16_t VT_STDCALL Login(std::int16_t user) {
    if (const std::int16_t code = logged(callText("Login", user), false); code != kOk) return code;
    // Checked after the call is recorded and before open is set, so a failed login leaves the
    // login state as it was.
    if (state().absent) return kNoBox;
    state().open = true;
    return kOk;
}

std::int16_t VT_STDCALL Logout() {
    if (const std::int16_t code = logged("Logout()", false); code != kOk) return code;
    // Logging out without a login succeeds as well; side and user ID stay as they are.
    state().open = false;
    return kOk;
}

std::int16_t VT_STDCALL GetHiProUserID(char* text) {
    if (const std::int16_t code = logged("GetHiProUserID()"); code != kOk) return code;
    // The caller's buffer must hold 8 bytes: seven characters and the closing zero.
    copyText(text, state().userId, 8);
    return kOk;
}

std::int16_t VT_STDCALL SetHiProUserID(const char* text) {
    // The text is read before the call can fail, so it must be a valid zero-terminated string even
    // when no login is open.
    if (const std::int16_t code = logged(callText("SetHiProUserID", std::string(text)));
        code != kOk)
        return code;
    state().userId = text;
    return kOk;
}

// This call and the setters below only record their arguments and check the login. Nothing is
// stored, so no voltage, line or timing value changes how a frame is exchanged.
std::int16_t VT_STDCALL SetHIInterfaceToDefault() {
    return logged("SetHIInterfaceToDefault()");
}
std::int16_t VT_STDCALL SetEnable50mAbat(std::int16_t on) {
    return logged(callText("SetEnable50mAbat", on));
}
std::int16_t VT_STDCALL SetOutput3Specification(std::int16_t a, std::int16_t b, std::int16_t c) {
    return logged(callText("SetOutput3Specification", a, b, c));
}
std::int16_t VT_STDCALL SetOutput4Specification(std::int16_t a, std::int16_t b, std::int16_t c) {
    return logged(callText("SetOutput4Specification", a, b, c));
}
std::int16_t VT_STDCALL SetOutput6Specification(std::int16_t a, std::int16_t b, std::int16_t c) {
    return logged(callText("SetOutput6Specification", a, b, c));
}
std::int16_t VT_STDCALL SetOutputDataLines(std::int16_t lines) {
    return logged(callText("SetOutputDataLines", lines));
}
std::int16_t VT_STDCALL SetInputThresholdVoltage(std::int16_t v) {
    return logged(callText("SetInputThresholdVoltage", v));
}
std::int16_t VT_STDCALL SetOutputVoltage(std::int16_t v) {
    return logged(callText("SetOutputVoltage", v));
}
std::int16_t VT_STDCALL SetProgrammingVoltage(std::int16_t v) {
    return logged(callText("SetProgrammingVoltage", v));
}
std::int16_t VT_STDCALL SetDSDComSpec(std::int16_t a, std::int16_t b) {
    return logged(callText("SetDSDComSpec", a, b));
}
std::int16_t VT_STDCALL SetDSDComSpecRO(std::int16_t a, std::int16_t b, std::int16_t c) {
    return logged(callText("SetDSDComSpecRO", a, b, c));
}
// The bitCount here is only recorded; the length of a frame comes from the block given to
// SetOutputBitStream.
std::int16_t VT_STDCALL SetDSDComSpecExt(std::int16_t a, std::int16_t b, std::int16_t c,
                                         std::int16_t d, std::int16_t e, std::int16_t f,
                                         std::int16_t g, std::int16_t h, std::int16_t bitCount,
                                         std::int16_t j) {
    return logged(callText("SetDSDComSpecExt", a, b, c, d, e, f, g, h, bitCount, j));
}
std::int16_t VT_STDCALL SetTimingSpec(std::int16_t v) {
    return logged(callText("SetTimingSpec", v));
}
// Learning stores no sequence: ExecuteCommandSequence exchanges the staged frame whatever was
// learned or started before it.
std::int16_t VT_STDCALL LearnCommandSequence(std::int16_t s) {
    return logged(callText("LearnCommandSequence", s));
}
std::int16_t VT_STDCALL StartDataOutputAndInput(std::int16_t a, std::int16_t b, std::int16_t c) {
    return logged(callText("StartDataOutputAndInput", a, b, c));
}
std::int16_t VT_STDCALL StartDataInput(std::int16_t a) {
    return logged(callText("StartDataInput", a));
}
std::int16_t VT_STDCALL EndCommandSequence() {
    return logged("EndCommandSequence()");
}
std::int16_t VT_STDCALL SetEnableIO(std::int16_t on) {
    return logged(callText("SetEnableIO", on));
}

std::int16_t VT_STDCALL SetOutputBitStream(THiproOutputBlock* block) {
    // Copies: the packed fields cannot be bound to references.
    const int mode = block->mode, start = block->start, repeat = block->repeat,
              spare = block->spare;
    const int bitCount = block->bitCount;
    // On failure the frame staged earlier, and any answer to it, stay in place.
    if (const std::int16_t code =
            logged(callText("SetOutputBitStream", mode, start, repeat, spare, bitCount));
        code != kOk) {
        return code;
    }
    auto& t = transfer();
    // Room for whole packed bytes, one element per bit: a 13-bit frame in two bytes gets 16
    // elements, and the resize below cuts them back to 13.
    t.request.assign(static_cast<std::size_t>(vt::boxes::packed_size(block->bitCount)) * 8, 0);
    vt::boxes::unpack_bits_msb_first(t.request.data(), block->data, block->bitCount);
    // The exact length matters, since ExecuteCommandSequence asks for as many answer bits as the
    // request has.
    t.request.resize(block->bitCount);
    // Without this reset and the cleared flag, GetInputData could return the answer to the
    // previous frame as if it belonged to this one.
    t.answer.reset();
    t.ran = false;
    return kOk;
}

std::int16_t VT_STDCALL ExecuteCommandSequence(std::int16_t sequence) {
    if (const std::int16_t code = logged(callText("ExecuteCommandSequence", sequence)); code != kOk)
        return code;
    // Leaves before the exchange, so a freshly staged frame stays without an answer and
    // GetInputData then reports 0 bits.
    if (state().timingFailure) return kTimingFailure;
    auto& t = transfer();
    vt::bench::Request request;
    // The ear is read at this moment, so SetSelectedHI must come before this call, though it may
    // follow SetOutputBitStream.
    request.ear = state().side;
    request.box = Box::Hipro;
    request.bits = t.request;
    request.answerBits = t.request.size();
    // An instrument that stays silent leaves the answer empty, yet the call still succeeds; the
    // caller learns of it from the zero bit count in GetInputData. The request is kept, so the
    // same frame can be executed again.
    t.answer = Bench::instance().exchange(request);
    t.ran = true;
    return kOk;
}

std::int16_t VT_STDCALL GetInputData(THiproInputBlock* block) {
    // On entry bitCount is the number of bits the caller wants; on return it is the number
    // delivered.
    const int requested = block->bitCount;
    auto& t = transfer();
    if (const std::int16_t code = logged(callText("GetInputData", requested)); code != kOk) {
        // A box may fail the call and still leave the answer of the frame before in the block:
        // only the code tells it from a good one.
        if (state().staleAnswer && !t.lastAnswer.empty()) {
            // Never more than was asked for or is held: 40 bits requested with 32 held gives 32.
            const int count = std::min<int>(requested, static_cast<int>(t.lastAnswer.size()));
            std::vector<std::uint8_t> bits(
                static_cast<std::size_t>(vt::boxes::packed_size(count)) * 8, 0);
            std::copy(t.lastAnswer.begin(), t.lastAnswer.begin() + count, bits.begin());
            vt::boxes::pack_bits_msb_first(bits.data(), block->data, count);
            block->bitCount = static_cast<std::uint16_t>(count);
        } else {
            block->bitCount = 0;  // nothing received
        }
        return code;
    }
    // Covers a frame not yet executed, one already fetched and one nobody answered. All three are
    // a success with 0 bits, so callers must look at the count as well as the code.
    if (!t.ran || !t.answer) {
        block->bitCount = 0;
        return kOk;
    }
    const int count = std::min<int>(block->bitCount, static_cast<int>(t.answer->size()));
    // The elements past count stay zero and pad the last packed byte.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(vt::boxes::packed_size(count)) * 8, 0);
    std::copy(t.answer->begin(), t.answer->begin() + count, bits.begin());
    vt::boxes::pack_bits_msb_first(bits.data(), block->data, count);
    block->bitCount = static_cast<std::uint16_t>(count);
    // Keeps just the bits handed over, so a later stale answer cannot show more than the caller
    // has already seen.
    t.lastAnswer.assign(t.answer->begin(), t.answer->begin() + count);
    // An answer can be fetched once; a second call reports 0 bits until the next
    // ExecuteCommandSequence.
    t.ran = false;
    return kOk;
}

std::int16_t VT_STDCALL SetSelectedHI(std::int16_t ear) {
    if (const std::int16_t code = logged(callText("SetSelectedHI", ear)); code != kOk) return code;
    // Stored without a range check and passed to the bench as the ear of each later exchange.
    state().side = ear;
    return kOk;
}

std::int16_t VT_STDCALL GetSystemID(char* id1, char* id2, char* firmware, char* id4, char* id5) {
    if (const std::int16_t code = logged("GetSystemID()"); code != kOk) return code;
    // Each of the five buffers must hold kHiproSystemIdText bytes. Only the firmware text comes
    // from the bench; the others are fixed.
    copyText(id1, "HI-PRO", kHiproSystemIdText);
    copyText(id2, "SIM0001", kHiproSystemIdText);
    copyText(firmware, state().firmware, kHiproSystemIdText);
    copyText(id4, "", kHiproSystemIdText);
    copyText(id5, "", kHiproSystemIdText);
    return kOk;
}

// Writes the raw value only on success; after a failure the caller's byte is unchanged.
std::int16_t VT_STDCALL GetMeasuredIOVoltageValue(std::uint8_t* raw) {
    if (const std::int16_t code = logged("GetMeasuredIOVoltageValue()"); code != kOk) return code;
    *raw = state().ioVoltageRaw;
    return kOk;
}

}  // extern "C"
