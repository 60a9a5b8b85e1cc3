#pragma once
// The command sequencer: frames per command, one exchange each through the selected box, the
// answer tests, and what reads and detection bring back.
#include "Kestal6Box.h"
#include "Kestal6State.h"

namespace kestal6 {

constexpr I2 kCrossPlatformDetect = 33;  // command code of the foreign detect-page read

struct Engine {
    DriverState& s;
    BoxPort& box;

    // An errorCode, or for cmdConnected a platform reply code (100 to 1100).
    I2 run_command(int command, int item = 0);
    // 1 parameters, 2 configuration, 3 manufacturer data. A failed read leaves the records.
    I2 read_page(int page);
    I2 play_validation_tone_frame(I2 freq, I2 level, I2 duration);

    I2 run_detect_command();
    I2 cross_platform_detect_read(I2 replyCode);
    I2 connected();
    I2 detect(Generic_Detect_data& out);

private:
    bool simulation() const { return box.type() == 2; }
    I2 exchangeFrame(int command, int nbits, std::uint8_t* packedAnswer);
};

}  // namespace kestal6
