#pragma once
// The command engine: 80-bit command frames, their row lists, the checks of the answers, the
// own detect with its checksum, the boot status, foreign detect pages and the read path.
#include <array>
#include <cstdint>

#include "UlmarState.h"
#include "drivers/common/BoxLayer.h"

namespace ulmar {

// Connected reply codes (100 x n) naming the platform that answered.
constexpr I2 replyVesk1 = 100, replyVesk2 = 200, replyVesk3 = 300, replyTovrek = 400,
             replyBrannic = 500, replySorvel = 600, replyBrannicNR = 700, replyUlmar = 800;

class Engine {
public:
    Engine(DriverState& s, vt::boxes::BoxLayer& box) : s_(s), box_(box) {}

    // Fills the working frame for one command.
    void build_command_frame(I2 command, I2 item, I2 platform);
    // 0 when the working frame holds an acknowledged answer from a known chip, else 2.
    I2 check_answer_frame() const;
    I2 decode_connected_reply() const;
    I2 check_own_reply() const;
    I2 check_boot_status() const;

    I2 run_command(I2 command, I2 item, I2 platform);
    I2 run_detect_command(I2 platform);
    void copy_detect_to_config();
    I2 read_boot_status(I2 platform);
    I2 read_foreign_detect(I2 platform_id);
    I2 read_aid_data();

    std::uint8_t chip_field(I2 platform) const;

private:
    I2 exchange(I2 command);
    std::array<std::uint16_t, 4> answer_words() const;

    DriverState& s_;
    vt::boxes::BoxLayer& box_;
};

}  // namespace ulmar
