#pragma once
// What the Kestal6 driver needs of the programming-box layer: the selected box and one frame
// exchange through it.
#include <cstdint>
#include <span>

#include "kestal6/Kestal6Records.h"

namespace kestal6 {

class BoxPort {
public:
    virtual ~BoxPort() = default;
    virtual std::int32_t type() const = 0;
    // Stores a type the driver accepts (the caller closes the old box first); false otherwise.
    virtual bool setType(std::int32_t type) = 0;
    // The extension library's path for the next open: 0, or 3 for a path it cannot hold.
    virtual I2 setExtension(const char* path) = 0;
    // Opens the box and selects the current ear on it again.
    virtual I2 init() = 0;
    virtual I2 close() = 0;
    // Makes `ear` the one every exchange goes to and selects it on the box: the selection's code.
    // Until a selection succeeds no frame goes out.
    virtual I2 setSide(I2 ear) = 0;
    virtual I2 lastError() = 0;
    // The eMiniTec check that an instrument answers on the current ear, due once per command:
    // arm it, then run it (0 on other boxes, and once it has passed).
    virtual void armTimingCheck() = 0;
    virtual bool timingCheckPending() const = 0;
    virtual I2 checkTiming() = 0;
    // One frame: `request` the command's bit_frame; `answer` receives the answer bit_frame.
    // The box decides how many bits travel (`command` and `nbits` tell it what the engine
    // sends). Types without a box exchange (the simulation, type 6) answer 1.
    virtual I2 exchange(int command, int nbits, std::span<const std::uint8_t> request,
                        std::span<std::uint8_t> answer) = 0;
};

// The box layer as built into the library.
BoxPort& builtinBoxPort();

}  // namespace kestal6
