#pragma once
// The command engine: the frames of one command through the selected box, the answer tests,
// and what reads and detection bring back into the current ear's state.
#include "Kestal4State.h"
#include "drivers/common/BoxLayer.h"

namespace kestal4 {

struct Engine {
    Engine(DriverState& state, vt::boxes::BoxLayer& layer) : s(state), box(layer) {}

    DriverState& s;
    vt::boxes::BoxLayer& box;

    // An errorCode, a box code, or for cmdConnected a detect_reply_code (100 .. 1200).
    I2 run_command(int command, int item = 0);
    // The 176-bit commands: cmdDETECT, cmdReadMDA, cmdLoadMDA, cmdLockMDA.
    I2 run_mda_command(int command);
    // The page read and checked against its checksum; the snapshot taken when it holds.
    I2 read_aid_data();
    // Another platform's detect page into the current ear's detect record.
    I2 read_foreign_detect(I2 platform);

private:
    bool simulation() const { return box.m_interface_type == vt::boxes::typeSimulation; }
    I2 timing();
    I2 exchange(int command, int nbits);

    std::uint8_t request_[176] = {};
    std::uint8_t answer_[176] = {};
};

}  // namespace kestal4
