#include "Kestal6Box.h"

#include "drivers/common/DriverCodes.h"

namespace kestal6 {

namespace {
using namespace vt::boxes;

// Until the box modules are built in: the simulation and the box-less type only.
class SimulationOnlyPort final : public BoxPort {
public:
    std::int32_t type() const override { return type_; }
    bool setType(std::int32_t type) override {
        switch (type) {
            case typeHipro: case typeMicrocard: case typeSimulation: case typeNoahlink:
            case typeEMiniTec: case typeNoBox: case typeExtension:
                type_ = type;
                return true;
            default:
                return false;
        }
    }
    void setExtension(const char*) override {}
    I2 init() override { return type_ == typeSimulation || type_ == typeNoBox ? veskOK : veskNoProgrammer; }
    I2 close() override { return type_ == typeSimulation || type_ == typeNoBox ? veskOK : veskNoProgrammer; }
    I2 setSide(I2) override { return veskOK; }
    I2 lastError() override { return veskOK; }
    void armTimingCheck() override {}
    bool timingCheckPending() const override { return false; }
    I2 checkTiming() override { return veskOK; }
    I2 exchange(int, int, std::span<const std::uint8_t>, std::span<std::uint8_t>) override {
        return veskNoProgrammer;
    }

private:
    std::int32_t type_ = typeHipro;
};
}  // namespace

BoxPort& builtinBoxPort() {
    static SimulationOnlyPort port;
    return port;
}

}  // namespace kestal6
