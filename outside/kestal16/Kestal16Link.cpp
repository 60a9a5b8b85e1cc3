// The server's calls of the box libraries: open and select the ear once per operation, then one
// library call sequence per frame. A failed call ends the operation; nothing is retried.
#include "Kestal16Link.h"

#include <vector>

#include "boxlibs/DSXXX.h"
#include "boxlibs/HIP32225.h"
#include "boxlibs/MCARD32.h"
#include "boxlibs/nl_threewire.h"
#include "drivers/common/BitFrame.h"
#include "kestal16sim/Kestal16Control.h"

extern "C" {
// Declared by hand with C linkage, so names, parameter widths and calling convention have to match
// the library exactly.
std::int16_t VT_STDCALL GXVQ_Init();
std::int16_t VT_STDCALL GXVQ_GetTiming(std::int16_t ear);
std::int16_t VT_STDCALL GXVQ_ReadWrite(std::int16_t ear, std::int16_t bitCount,
                                       const std::uint8_t* request, std::uint8_t* answer);
}

namespace kestal16sim {

namespace {

using vt::bench::Bits;
using vt::bench::Box;

// Codes of the box libraries the server tells apart.
constexpr std::int16_t kHiproOk = 1;
// The numbers mean something only within one library: 2 is a missing box here but a missing
// instrument in three others, and success is 1 for the HI-PRO where the rest use 0.
constexpr std::int16_t kHiproNoBox = 2;
constexpr std::int16_t kMcardNoCard = 1;
constexpr std::int16_t kMcardNoAnswer = 4;
constexpr std::int16_t kNlNoInstrument = 2;
constexpr std::int16_t kGxvqNoBox = 1;
constexpr std::int16_t kGxvqNoInstrument = 2;
constexpr std::int16_t kGxvqNotOpen = 3;
constexpr std::int16_t kGxvqTiming = 4;
constexpr std::int16_t kDsNoBox = 1;
constexpr std::int16_t kDsNoInstrument = 2;

// For the last call of a sequence, where any failure counts as the box's and no finer code is told
// apart.
std::int16_t failedUnless(bool ok) {
    return ok ? codeOk : codeBoxFailure;
}

// Packs one-bit-per-element frames into bytes, in the bit order the box's library expects. The
// bits are first copied into a zeroed frame of whole bytes, so the unused bits of a last, partly
// filled byte go out as 0.
std::vector<std::uint8_t> packed(const Bits& bits, bool lsbFirst) {
    const int n = static_cast<int>(bits.size());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(vt::boxes::packed_size(n)), 0);
    Bits frame(bytes.size() * 8, 0);
    std::copy(bits.begin(), bits.end(), frame.begin());
    if (lsbFirst)
        vt::boxes::pack_bits_lsb_first(frame.data(), bytes.data(), n);
    else
        vt::boxes::pack_bits_msb_first(frame.data(), bytes.data(), n);
    return bytes;
}

// Undoes packed(). The work frame covers whole bytes; cutting it back to n drops the padding, so
// an answer is as long as its request.
Bits unpacked(const std::vector<std::uint8_t>& bytes, int n, bool lsbFirst) {
    Bits frame(bytes.size() * 8, 0);
    if (lsbFirst)
        vt::boxes::unpack_bits_lsb_first(frame.data(), bytes.data(), n);
    else
        vt::boxes::unpack_bits_msb_first(frame.data(), bytes.data(), n);
    frame.resize(static_cast<std::size_t>(n));
    return frame;
}

// Logs in only when nobody has yet, and notes in `opened` that this call did it. That flag is set
// before the ear is selected, so a failed selection still leaves release() knowing it has to log
// out.
std::int16_t openHipro(int ear, bool& opened) {
    if (LoggedIn(0) != kHiproOk) {
        const std::int16_t login = Login(0);
        opened = login == kHiproOk;
        if (login == kHiproNoBox) return codeNoInstrument;
        if (login != kHiproOk) return codeBoxFailure;
    }
    return failedUnless(SetSelectedHI(static_cast<std::int16_t>(ear)) == kHiproOk);
}

std::int16_t openMcard(int ear, bool& opened) {
    std::int16_t status = 0;
    // A status call that fails is treated like a closed card: only a status of 1 skips the init.
    if (microcardGetStatus(&status) != 0 || status != 1) {
        const std::int16_t init = microcardInit();
        opened = init == 0;
        if (init == kMcardNoCard) return codeNoInstrument;
        if (init != 0) return codeBoxFailure;
    }
    return failedUnless(microcardSetSide(static_cast<std::int16_t>(ear), 0) == 0);
}

// Takes no ear, because exchange() passes it along with each frame.
std::int16_t openNoahlink() {
    // This query answers 0 when the library is already initialized, so 0 means there is nothing to
    // do.
    if (_nl_is_initialized() == 0) return codeOk;
    const std::int32_t init = _nl_init(1);
    if (init == kNlNoProgrammer) return codeNoInstrument;
    return failedUnless(init == 0);
}

// The timing query doubles as the test for an open box. 0 means ready, 4 means no instrument
// answered it, and only 3, not open, leads on to the init; any other code is a box failure. A box
// opened just now is not asked for its timing again.
std::int16_t openEMiniTec(int ear) {
    const std::int16_t timing = GXVQ_GetTiming(static_cast<std::int16_t>(ear));
    if (timing == 0) return codeOk;
    if (timing == kGxvqTiming) return codeNoInstrument;
    if (timing != kGxvqNotOpen) return codeBoxFailure;
    const std::int16_t init = GXVQ_Init();
    if (init == kGxvqNoBox) return codeNoInstrument;
    return failedUnless(init == 0);
}

std::int16_t openCF2(int ear) {
    // The library cannot be asked whether it is open, and init is harmless when it is; the box
    // stays open for the drivers that share it.
    const std::int16_t init = DS_Init();
    if (init == kDsNoBox) return codeNoInstrument;
    if (init != 0) return codeBoxFailure;
    // The port words are read, the first is replaced by the ear, and all are written back, so the
    // other settings stay as they were.
    std::int16_t port[kDsPortWords] = {};
    if (DS_GetParams(port) != 0) return codeBoxFailure;
    port[0] = static_cast<std::int16_t>(ear);
    return failedUnless(DS_SetParams(port) == 0);
}

// Sends the frame as a sequence of one output block, then fetches what came back during it. The
// block only points into `out`, which therefore has to live until the sequence has run. The
// longest frame, a program of 86 entries, has 16 + 32 * 86 = 2768 bits and fits the 16-bit count.
std::int16_t hiproExchange(const Bits& request, Bits& answer) {
    const auto out = packed(request, false);
    const auto bits = static_cast<std::uint16_t>(request.size());
    THiproOutputBlock block{0, 0, 1, 0, bits, out.data()};
    if (SetOutputBitStream(&block) != kHiproOk) return codeBoxFailure;
    if (ExecuteCommandSequence(1) != kHiproOk) return codeBoxFailure;
    std::vector<std::uint8_t> in(out.size(), 0);
    THiproInputBlock input{};
    input.bitCount = bits;
    input.data = in.data();
    if (GetInputData(&input) != kHiproOk) return codeBoxFailure;
    // The count goes in as the number of bits wanted and is compared afterwards; any other number
    // means no instrument gave a whole answer.
    if (input.bitCount != bits) return codeNoInstrument;
    answer = unpacked(in, bits, false);
    return codeOk;
}

}  // namespace

// Remembers box and ear for the exchange() and release() that follow, and forgets any earlier
// opening. Call it before each operation, and release() after it even when it fails.
std::int16_t BoxLink::open(Box box, int ear) {
    box_ = box;
    ear_ = ear;
    opened_ = false;
    switch (box) {
        case Box::Hipro:
            return openHipro(ear, opened_);
        case Box::Mcard:
            return openMcard(ear, opened_);
        case Box::Noahlink:
            return openNoahlink();
        case Box::EMiniTec:
            return openEMiniTec(ear);
        case Box::CF2:
            return openCF2(ear);
        default:
            // Only the drivers are told the extension programmer's library: the server reaches
            // the instruments behind it through the bench itself.
            return vt::bench::Bench::instance().box(box).absent ? codeNoInstrument : codeOk;
    }
}

std::int16_t BoxLink::release() {
    if (!opened_) return codeOk;
    // Cleared before the close is tried, so a second release() does nothing, even after a close
    // that failed.
    opened_ = false;
    switch (box_) {
        case Box::Hipro:
            return failedUnless(Logout() == kHiproOk);
        case Box::Mcard:
            return failedUnless(microcardClose() == 0);
        default:
            return codeOk;
    }
}

// Picks the library call for the box that open() stored. The mCard and the CF2 take one bit per
// element, while the HI-PRO, NOAHlink and eMiniTec take packed bytes. `answer` is assigned only on
// success, so after an error it still holds what the caller had in it.
std::int16_t BoxLink::exchange(const Bits& request, Bits& answer) {
    const int n = static_cast<int>(request.size());
    const auto ear = static_cast<std::int16_t>(ear_);
    switch (box_) {
        case Box::Hipro:
            return hiproExchange(request, answer);
        case Box::Mcard: {
            Bits in(request.size(), 0);
            const std::int16_t rc = microcardDSDReadWriteRaw(static_cast<std::int16_t>(n),
                                                             request.data(), in.data(), 0);
            if (rc == kMcardNoAnswer) return codeNoInstrument;
            if (rc != 0) return codeBoxFailure;
            answer = std::move(in);
            return codeOk;
        }
        case Box::Noahlink: {
            // The NOAHlink wants the lowest bit of each byte first, the HI-PRO and eMiniTec the
            // highest. Packing and unpacking must use the same order, or the reply mark is read
            // from the wrong bits.
            const auto out = packed(request, true);
            std::vector<std::uint8_t> in(out.size(), 0);
            const std::int16_t rc = _nl_readwrite(ear, n, out.data(), in.data(), 0);
            if (rc == kNlNoInstrument) return codeNoInstrument;
            if (rc != 0) return codeBoxFailure;
            answer = unpacked(in, n, true);
            return codeOk;
        }
        case Box::EMiniTec: {
            const auto out = packed(request, false);
            std::vector<std::uint8_t> in(out.size(), 0);
            const std::int16_t rc =
                GXVQ_ReadWrite(ear, static_cast<std::int16_t>(n), out.data(), in.data());
            if (rc == kGxvqNoInstrument) return codeNoInstrument;
            if (rc != 0) return codeBoxFailure;
            answer = unpacked(in, n, false);
            return codeOk;
        }
        case Box::CF2: {
            Bits in(request.size(), 0);
            std::int16_t status = 0;
            const std::int16_t rc =
                DS_DSDRead(request.data(), static_cast<std::int16_t>(n), in.data(), 0, &status);
            if (rc == kDsNoInstrument) return codeNoInstrument;
            if (rc != 0) return codeBoxFailure;
            answer = std::move(in);
            return codeOk;
        }
        default: {
            // Here the ear travels in the request itself, and the answer is asked for at the
            // request's own length. An empty reply means nothing is attached on that ear.
            auto reply =
                vt::bench::Bench::instance().exchange({ear_, box_, request, request.size()});
            if (!reply) return codeNoInstrument;
            answer = std::move(*reply);
            return codeOk;
        }
    }
}

}  // namespace kestal16sim
