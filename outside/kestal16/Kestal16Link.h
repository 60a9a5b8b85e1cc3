#pragma once
// How the server reaches an instrument: through the library of the programming box its
// interface type names, as the chip drivers do, so that the box's own failures and its
// unplugging reach the server's operations.
#include <cstdint>

#include "bench/Bench.h"

namespace kestal16sim {

class BoxLink {
public:
    // Opens `box` when it is not open yet and selects `ear`: codeOk, codeNoInstrument when no box
    // is attached, codeBoxFailure when a call of its library failed.
    std::int16_t open(vt::bench::Box box, int ear);
    // Closes the HI-PRO or the mCard again if open() opened it: the drivers that share the box
    // set it up when they open it, and would take one found open for set up. The NOAHlink and
    // the eMiniTec need no set-up and stay open. codeBoxFailure when the close failed.
    std::int16_t release();
    // Clocks `request` out and as many bits back into `answer` on the opened box and ear: codeOk,
    // codeNoInstrument when nothing answered, codeBoxFailure when a call failed.
    std::int16_t exchange(const vt::bench::Bits& request, vt::bench::Bits& answer);

private:
    vt::bench::Box box_ = vt::bench::Box::Hipro;
    int ear_ = 0;
    bool opened_ = false;
};

}  // namespace kestal16sim
