#pragma once
// One chip driver's programming-box layer: the selected box type, the current ear, the box
// modules, and the dispatch of open, close, side, last error and frame exchange to the module of
// the selected type. A driver keeps one instance (its box state is driver-wide, not per ear):
//
//   static vt::boxes::BoxLayer boxes{vt::boxes::kestal6_profile};
//   Set_RL_channel:   return boxes.Set_RL_channel(ear);
//   InitializeDriver: code = boxes.interface_init();
//   each command:     boxes.timing_check_pending = true; if (code = boxes.check_box_timing()) ...
//                     pack nothing: boxes.exchange(command, 176, request_frame, answer_frame);
//
// The layer owns the current ear: every exchange on every box goes to RL_channel, opening the box
// keeps it and selects it on the box again, and after a failed side selection every exchange is
// refused with that selection's code until a selection succeeds. A driver never resets the ear
// on its own.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "drivers/common/BoxProfile.h"
#include "drivers/common/CF2.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/EMiniTec.h"
#include "drivers/common/Extension.h"
#include "drivers/common/Hipro.h"
#include "drivers/common/Mcard.h"
#include "drivers/common/Noahlink.h"

namespace vt::boxes {

class BoxLayer {
public:
    explicit BoxLayer(const BoxProfile& profile);

    const BoxProfile& profile() const { return profile_; }
    bool accepts(std::int32_t type) const;

    // Set_interface_type: a type other than the selected one first runs `close_driver` (the
    // driver's Close: the box closes, the ears become not initialised; without one the box is
    // closed here); then an accepted type is stored (0) or the call answers veskBadArgument and
    // keeps the old type.
    errorCode Set_interface_type(std::int32_t type, const std::function<void()>& close_driver);
    // Set_RL_channel: 0 or 1, else veskBadArgument (the ear is kept); makes the ear current and
    // selects its side on the open box: the selection's code. A box not open yet is told the ear
    // when it opens (0 here).
    errorCode Set_RL_channel(std::int16_t ear);

    // Opens the box, then selects the current ear on it: the open's code, else the selection's.
    // Also arms the eMiniTec timing check. A box found open that this layer did not open (or
    // closed since, even when the close failed) gets the open's set-up and checks all the same.
    errorCode interface_init();
    errorCode interface_close();
    // Selects `ear`'s side on the box (0 on boxes that take the ear with each exchange); a
    // failure holds every exchange back until a selection succeeds.
    errorCode interface_set_side(std::int16_t ear);
    // 0 while exchanges may go out; else the code of the side selection that failed.
    errorCode side_selection() const { return side_code_; }
    errorCode interface_last_error();

    // The eMiniTec timing check for the current ear, run before each command (0 on other boxes);
    // clears the timing-check flag when it passes.
    errorCode check_box_timing();

    // One frame through the selected box. `request` holds the command's bit_frame, `answer`
    // receives the answer bit_frame (cleared first). The box decides how many bits travel
    // (exchanged_bits); both frames must hold them rounded up to whole bytes, else
    // veskBufferOverrun. Simulation exchanges nothing and answers 0; a type without a box
    // module answers veskNoProgrammer; after a failed side selection nothing goes out and the
    // selection's code is the answer.
    errorCode exchange(std::int16_t command, std::uint16_t nbits,
                       std::span<const std::uint8_t> request, std::span<std::uint8_t> answer);
    // Kestal8's data-log transfer of `nbits` (mCard, and the extension box of Kestal4, do nothing).
    errorCode exchange_log(std::uint16_t nbits, std::span<const std::uint8_t> request,
                           std::span<std::uint8_t> answer);

    // Bits sent and bits answered for one frame on the selected box.
    std::uint16_t exchanged_bits(std::int16_t command, std::uint16_t nbits) const;
    std::uint16_t answer_bits(std::int16_t command, std::uint16_t nbits) const;
    bool packs_lsb_first() const;
    // The packed answer of the last exchange, as the box delivered it.
    std::span<const std::uint8_t> last_packed_answer() const { return packed_answer_; }

    // The current ear: set by Set_RL_channel alone.
    std::int16_t RL_channel() const { return ear_; }

    std::int32_t m_interface_type = typeHipro;
    bool timing_check_pending = false;

    HiproBox hipro;
    McardBox mcard;
    NoahlinkBox noahlink;
    EMiniTecBox eminitec;
    CF2Box cf2;
    ExtensionBox extension;

private:
    errorCode transfer(std::int16_t command, std::uint16_t nbits, bool log,
                       std::span<const std::uint8_t> request, std::span<std::uint8_t> answer);

    const BoxProfile& profile_;
    std::int16_t ear_ = channelLeft;
    bool open_ = false;  // since the last successful interface_init, until any close
    errorCode side_code_ = veskOK;
    std::vector<std::uint8_t> packed_request_;
    std::vector<std::uint8_t> packed_answer_;
};

// The box-layer simulation module: nothing to open or close.
inline errorCode simulation_init() {
    return veskOK;
}
inline errorCode simulation_close() {
    return veskOK;
}

}  // namespace vt::boxes
