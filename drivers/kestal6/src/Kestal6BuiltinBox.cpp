#include <algorithm>

#include "Kestal6Box.h"
#include "drivers/common/BoxLayer.h"

namespace kestal6 {

namespace {
using namespace vt::boxes;

// The shared programming-box layer with the Kestal6 profile.
class BoxLayerPort final : public BoxPort {
public:
    std::int32_t type() const override { return layer_.m_interface_type; }
    bool setType(std::int32_t type) override {
        return layer_.Set_interface_type(type, [] {}) == veskOK;  // the driver has closed already
    }
    I2 setExtension(const char* path) override { return layer_.extension.Set_extension(path); }
    I2 init() override { return layer_.interface_init(); }
    I2 close() override { return layer_.interface_close(); }
    I2 setSide(I2 ear) override { return layer_.Set_RL_channel(ear); }
    I2 lastError() override { return layer_.interface_last_error(); }
    void armTimingCheck() override { layer_.timing_check_pending = true; }
    bool timingCheckPending() const override { return layer_.timing_check_pending; }
    I2 checkTiming() override { return layer_.check_box_timing(); }
    I2 exchange(int command, int nbits, std::span<const std::uint8_t> request,
                std::span<std::uint8_t> answer) override {
        // The layer lets the simulation succeed; the frames that reach here want a real box.
        if (layer_.m_interface_type == typeSimulation) return veskNoProgrammer;
        return layer_.exchange(static_cast<std::int16_t>(command),
                               static_cast<std::uint16_t>(nbits), request, answer);
    }

private:
    BoxLayer layer_{kestal6_profile};
};
}  // namespace

BoxPort& builtinBoxPort() {
    static BoxLayerPort port;
    return port;
}

}  // namespace kestal6
