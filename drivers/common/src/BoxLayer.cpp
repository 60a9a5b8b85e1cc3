/*
 * Gives the drivers one interface to every box: the type chosen with Set_interface_type decides
 * which box object each call goes to, and the profile decides which types are allowed and how long
 * frames are. A box is opened by interface_init, which then selects the current ear; exchanges
 * follow. Two pieces of state tie the calls together: open_ records whether this layer opened the
 * box, and side_code_ holds the result of the last ear selection, which transfer checks before
 * sending a frame.
 */
#include "drivers/common/BoxLayer.h"

#include <algorithm>

#include "drivers/common/BitFrame.h"

namespace vt::boxes {

BoxLayer::BoxLayer(const BoxProfile& profile)
    : hipro(profile), mcard(profile), cf2(profile), profile_(profile) {}

// The range test comes before the shift, so a negative or large type never reaches it. The
// extension has its own flag in the profile instead of a mask bit.
bool BoxLayer::accepts(std::int32_t type) const {
    if (type == typeExtension) return profile_.extension;
    return type >= 0 && type <= 6 && (profile_.type_mask & (1u << type)) != 0;
}

// The old box is closed while m_interface_type still names it, because interface_close picks the
// box by that type. This happens before the new type is checked, so a refused type leaves the old
// type in place with its box already closed.
errorCode BoxLayer::Set_interface_type(std::int32_t type,
                                       const std::function<void()>& close_driver) {
    if (type != m_interface_type) {
        if (close_driver)
            close_driver();
        else
            interface_close();
    }
    if (!accepts(type)) return veskBadArgument;
    // The caller's close_driver need not have gone through interface_close, so open_ is cleared
    // here as well; otherwise the next open would take the new box for one already set up.
    if (type != m_interface_type) {
        open_ = false;
        side_code_ = veskOK;  // the new box is selected when it opens
    }
    m_interface_type = type;
    return veskOK;
}

// The ear is stored even if the box then fails to select it; side_code_ keeps that failure, and
// transfer sends nothing until a selection succeeds.
errorCode BoxLayer::Set_RL_channel(std::int16_t ear) {
    if (ear != channelLeft && ear != channelRight) return veskBadArgument;
    ear_ = ear;
    // A closed box is told the ear when it opens.
    if (!open_) {
        // A failure left from an earlier selection no longer counts, since interface_init selects
        // the ear afresh.
        side_code_ = veskOK;
        return veskOK;
    }
    return interface_set_side(ear);
}

errorCode BoxLayer::interface_init() {
    // Raised on each attempt to open, even one that fails; only a passed check_box_timing on an
    // eMiniTec lowers it within this layer.
    timing_check_pending = true;
    if (!accepts(m_interface_type)) return veskNoProgrammer;
    // A box found open is ours only when this layer opened and checked it and has not closed it
    // since: one left open by a close that failed, or by another program, may lack our set-up
    // or fail our checks, and is set up and checked again.
    const bool ours = open_;
    errorCode code = veskNoProgrammer;
    switch (m_interface_type) {
        case typeHipro:
            code = hipro.hipro_init(ours);
            break;
        case typeMicrocard:
            code = mcard.mcard_init(ours);
            break;
        case typeSimulation:
            code = simulation_init();
            break;
        case typeNoahlink:
            code = noahlink.noahlink_init();
            break;
        case typeCF2:
            code = cf2.cf2_init();
            break;
        case typeEMiniTec:
            code = eminitec.eminitec_init();
            break;
        case typeNoBox:
            code = veskOK;
            break;
        case typeExtension:
            code = extension.extension_init();
            break;
        default:
            break;
    }
    // Tells only that the box opened. If the selection below fails, open_ stays true and the error
    // is returned, so a later Set_RL_channel can repeat the selection without another open.
    open_ = code == veskOK;
    if (!open_) return code;
    // A box opened (or found open) may have any ear selected, or none: select the current one.
    return interface_set_side(ear_);
}

errorCode BoxLayer::interface_close() {
    // Cleared before the outcome of the close is known: after a failed close the next
    // interface_init passes false for `ours`, and the HI-PRO and mCard are set up again.
    open_ = false;
    if (!accepts(m_interface_type)) return veskNoProgrammer;
    switch (m_interface_type) {
        case typeHipro:
            return hipro.hipro_close();
        case typeMicrocard:
            return mcard.mcard_close();
        case typeSimulation:
            return simulation_close();
        case typeNoahlink:
            return noahlink.noahlink_close();
        case typeCF2:
            return cf2.cf2_close();
        case typeEMiniTec:
            return eminitec.eminitec_close();
        case typeNoBox:
            return veskOK;
        case typeExtension:
            return extension.extension_close();
        default:
            return veskNoProgrammer;
    }
}

// Records the result in side_code_ for transfer to check. Boxes without a selection of their own
// leave it at veskOK.
errorCode BoxLayer::interface_set_side(std::int16_t ear) {
    side_code_ = veskOK;
    if (!accepts(m_interface_type)) return veskOK;
    switch (m_interface_type) {
        case typeHipro:
            side_code_ = hipro.hipro_set_side(ear);
            break;
        case typeMicrocard:
            side_code_ = mcard.mcard_set_side(ear);
            break;
        case typeCF2:
            side_code_ = cf2.cf2_set_side(ear);
            break;
        case typeExtension:
            side_code_ = extension.extension_set_side(ear);
            break;
        default:
            break;  // the other boxes take the ear with each exchange
    }
    return side_code_;
}

errorCode BoxLayer::interface_last_error() {
    if (!accepts(m_interface_type)) return veskOK;
    switch (m_interface_type) {
        case typeHipro:
            return hipro.hipro_last_error();
        case typeMicrocard:
            return mcard.mcard_last_error();
        case typeCF2:
            return cf2.cf2_last_error();
        case typeEMiniTec:
            return eminitec.eminitec_last_error();
        case typeExtension:
            return extension.extension_last_error();
        default:
            return veskOK;
    }
}

// Boxes other than the eMiniTec answer veskOK and leave timing_check_pending as it was, as does a
// failed check.
errorCode BoxLayer::check_box_timing() {
    if (m_interface_type != typeEMiniTec) return veskOK;
    const errorCode code = eminitec.eminitec_check_timing(ear_);
    if (code == veskOK) timing_check_pending = false;
    return code;
}

bool BoxLayer::packs_lsb_first() const {
    return m_interface_type == typeNoahlink || m_interface_type == typeNoBox;
}

// The CF2 sends 16 bits whatever the command, while answer_bits gives it 80, the length
// cf2_read_write fills. With the Ulmar profile, command 0 is thus 16 bits out and 80 in on a CF2,
// but 80 both ways on a HI-PRO.
std::uint16_t BoxLayer::exchanged_bits(std::int16_t command, std::uint16_t nbits) const {
    if (m_interface_type == typeCF2) return 16;
    return profile_.frame_bits(m_interface_type, command, nbits);
}

std::uint16_t BoxLayer::answer_bits(std::int16_t command, std::uint16_t nbits) const {
    if (m_interface_type == typeCF2) return 80;
    return exchanged_bits(command, nbits);
}

errorCode BoxLayer::exchange(std::int16_t command, std::uint16_t nbits,
                             std::span<const std::uint8_t> request,
                             std::span<std::uint8_t> answer) {
    return transfer(command, nbits, false, request, answer);
}

// The log flag makes transfer use nbits as given, without the profile's lengths per command; -1
// stands in for the command.
errorCode BoxLayer::exchange_log(std::uint16_t nbits, std::span<const std::uint8_t> request,
                                 std::span<std::uint8_t> answer) {
    return transfer(-1, nbits, true, request, answer);
}

errorCode BoxLayer::transfer(std::int16_t command, std::uint16_t nbits, bool log,
                             std::span<const std::uint8_t> request,
                             std::span<std::uint8_t> answer) {
    // Simulation succeeds before the buffers are looked at, so `answer` keeps what the caller had
    // in it.
    if (m_interface_type == typeSimulation) return veskOK;
    if (!accepts(m_interface_type) || m_interface_type == typeNoBox) return veskNoProgrammer;

    const std::uint16_t out_bits = log ? nbits : exchanged_bits(command, nbits);
    const std::uint16_t in_bits = log ? nbits : answer_bits(command, nbits);
    // Counted in whole bytes times eight, because the packing reads and the unpacking writes every
    // bit of the last byte.
    const std::size_t request_needed = static_cast<std::size_t>(packed_size(out_bits)) * 8;
    const std::size_t answer_needed = static_cast<std::size_t>(packed_size(in_bits)) * 8;
    // A buffer that is too short is refused before `answer` is touched; after this point an early
    // return leaves it all zero.
    if (request.size() < request_needed || answer.size() < answer_needed) return veskBufferOverrun;
    std::fill(answer.begin(), answer.end(), 0);
    // The box still has another ear selected, or none: the frame must not go to it.
    if (side_code_ != veskOK) return side_code_;

    std::vector<std::uint8_t> frame(request_needed, 0);
    std::copy_n(request.begin(), std::min(request.size(), frame.size()), frame.begin());
    // These buffers are members and outlive the call, so they are zeroed each time: a box that
    // writes no answer must not show the previous one.
    packed_request_.assign(static_cast<std::size_t>(packed_size(out_bits)), 0);
    packed_answer_.assign(static_cast<std::size_t>(packed_size(in_bits)), 0);
    if (packs_lsb_first()) {
        pack_bits_lsb_first(frame.data(), packed_request_.data(), out_bits);
    } else {
        pack_bits_msb_first(frame.data(), packed_request_.data(), out_bits);
    }

    errorCode code = veskNoProgrammer;
    // HI-PRO, NOAHlink and eMiniTec take the packed request; mCard, CF2 and the extension take the
    // frame with one byte per bit. HI-PRO, CF2 and the extension get no ear here and rely on the
    // earlier selection.
    switch (m_interface_type) {
        case typeHipro:
            code = hipro.hipro_read_write(out_bits, packed_request_.data(), packed_answer_.data());
            break;
        case typeMicrocard:
            // The mCard does no log exchange: the call succeeds with an all-zero answer. The
            // extension does the same unless its profile sets extension_log_exchange.
            code =
                log ? veskOK
                    : mcard.mcard_read_write(ear_, out_bits, frame.data(), packed_answer_.data());
            break;
        case typeNoahlink:
            code = noahlink.noahlink_read_write(ear_, out_bits, packed_request_.data(),
                                                packed_answer_.data());
            break;
        case typeCF2:
            code = cf2.cf2_read_write(command, frame.data(), packed_answer_.data());
            break;
        case typeEMiniTec:
            code = eminitec.eminitec_read_write(ear_, out_bits, packed_request_.data(),
                                                packed_answer_.data());
            break;
        case typeExtension:
            code =
                (log && !profile_.extension_log_exchange)
                    ? veskOK
                    : extension.extension_read_write(out_bits, frame.data(), packed_answer_.data());
            break;
        default:
            break;
    }
    // Runs for a failed exchange too, so `answer` then holds zeros or whatever the box had
    // written; callers must go by the code.
    if (packs_lsb_first()) {
        unpack_bits_lsb_first(answer.data(), packed_answer_.data(), in_bits);
    } else {
        unpack_bits_msb_first(answer.data(), packed_answer_.data(), in_bits);
    }
    return code;
}

}  // namespace vt::boxes
