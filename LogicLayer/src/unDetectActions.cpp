// "detect", "detectRead" and "simula": which instruments are connected, and the per-ear state
// everything after them works on.
#include <exception>

#include "devbridge/Upublic.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/Startup.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unHI.h"
#include "logiclayer/unPublicLibrary.h"

using vt::logic::ItemInt;
using vt::logic::Json;
using vt::logic::OptionalInt;

namespace {

constexpr std::int32_t fitModeNormal = 100;
constexpr std::int32_t fitModeOneSided = 101;

// Set while the current detection runs on the simulation interface.
std::int32_t SimulationMode = 0;

const char* familyMember(int ear) {
    return ear == 0 ? "left" : "right";
}
const char* productMember(int ear) {
    return ear == 0 ? "left_id" : "right_id";
}

THI& ear(int side) {
    return HI.at(static_cast<std::size_t>(side));
}

// The facade's code beside the one the front end gets: a box's own code (205, firmware too old)
// and "no instrument answered" must stay apart in the log a developer reads.
void logDetectionFailure(const char* action, int side, std::int32_t code) {
    try {
        WriteLog(std::string(" ") + action + ": the " + (side == 0 ? "left" : "right") +
                 " ear was not detected: facade code " + std::to_string(code) + ", errCode " +
                 std::to_string(MapChipResult(static_cast<std::int16_t>(code))));
    } catch (const std::exception&) {
        // A log that cannot be written never costs the reply.
    }
}

Json newElement(int side) {
    Json element = Json::object();
    element["channel"] = side;
    element["success"] = false;
    return element;
}

Json detect(const Json& request) {
    MpoZeroMode = false;
    for (auto& hi : HI) hi.ParamsCached = 0;
    DEVBRIDGE(ChipClose)();
    const Json& item = vt::logic::Params(request).at(0);
    Json reply = Json::parse(R"({"result":[]})");
    for (int side = 0; side < 2; ++side) {
        Json element = newElement(side);
        const std::int32_t interfaceType = ItemInt(item, "interface");
        DEVBRIDGE(SetInterfaceType)(interfaceType, FrontEndProgram.c_str());
        SimulationMode = interfaceType == typeSimulation ? 1 : 0;
        ear(side).SwitchesUnanswered = interfaceType == typeCF2 ? 1 : 0;
        SelectedSide = static_cast<std::int16_t>(side);
        TDetectRec rec{};
        rec.Side = static_cast<std::int16_t>(side);
        rec.DllType =
            static_cast<std::int16_t>(OptionalInt(item, familyMember(side)).value_or(dtKestal8));
        if (SimulationMode) {
            if (auto id = OptionalInt(item, productMember(side)))
                ear(side).ConfigPA["ProductID"] = *id;
            if (rec.DllType == dtVesk2) rec.DllType = dtVesk3;
        }
        const std::int32_t code = DEVBRIDGE(Detect)(&rec);
        if (code == 0) {
            element["success"] = true;
        } else {
            element["errCode"] = MapChipResult(static_cast<std::int16_t>(code));
            logDetectionFailure("detect", side, code);
        }
        reply["result"].push_back(std::move(element));
    }
    return reply;
}

Json detectRead(const Json& request) {
    for (auto& hi : HI) {
        hi.ParamsCached = 0;
        hi.BasicPAList.clear();
        hi.ConfigPA = Json::object();
    }
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t channel = OptionalInt(item, "channel").value_or(channelBoth);
    const std::int32_t load = OptionalInt(item, "load").value_or(0);
    std::int32_t code = 0;
    Json reply = Json::parse(R"({"result":[]})");
    for (int side = 0; side < 2; ++side) {
        THI& hi = ear(side);
        Json element = newElement(side);
        const std::int32_t interfaceType = ItemInt(item, "interface");
        SimulationMode = interfaceType == typeSimulation ? 1 : 0;
        TDetectRec rec{};
        rec.ManfID = load == 1 ? ManfIDKeepSettings : 0;

        if (channel == 1 - side) {  // only the other ear is asked for: this one stays as it is
            element["success"] = hi.ProgramCount > 0;
            element["programNo"] = hi.ProgramCount;
            reply["result"].push_back(std::move(element));
            continue;
        }
        hi.ProgramCount = 0;
        rec.Side = static_cast<std::int16_t>(side);
        SelectedSide = static_cast<std::int16_t>(side);
        const auto family = OptionalInt(item, familyMember(side));
        if (!family && SimulationMode) continue;
        const std::int32_t sentFamily = family.value_or(-2);
        rec.DllType = static_cast<std::int16_t>(sentFamily);
        if (SimulationMode) {
            if (auto id = OptionalInt(item, productMember(side))) {
                hi.ConfigPA["ProductID"] = *id;
                hi.ConfigPA["ProductSN"] = 0;
            }
        }
        DEVBRIDGE(SetInterfaceType)(interfaceType, FrontEndProgram.c_str());
        hi.NoDevice = SimulationMode;
        hi.DetectFailed = 0;
        hi.SwitchesUnanswered = interfaceType == typeCF2 ? 1 : 0;

        // A box that is not there (1) fails the second ear the same way without asking again.
        if (code != 1) code = DEVBRIDGE(Detect)(&rec);
        if (code != 0) {
            element["errCode"] = MapChipResult(static_cast<std::int16_t>(code));
            logDetectionFailure("detectRead", side, code);
            hi.NoDevice = 1;
            hi.DetectFailed = 1;
            reply["result"].push_back(std::move(element));
            continue;
        }
        if (side != SelectedSide) {
            DEVBRIDGE(SetRLChannel)(side);
            SelectedSide = static_cast<std::int16_t>(side);
        }
        std::int32_t readCode = 0;
        std::int32_t restored = 0;
        if (load == 1 && hi.Family == rec.DllType) {
            // Reconnected to the same family: the fitting the facade kept goes back into the
            // device, beside what the device holds; a device that could not be read gets none.
            readCode = DEVBRIDGE(ReadParamOnly)();
            if (readCode == 0) restored = DEVBRIDGE(SetAllParam)();
            if (readCode == 0 && restored == 0) restored = vt::logic::WriteAndSave(-1);
        } else {
            readCode = DEVBRIDGE(ReadParam)();
        }
        // An ear whose settings could not be read is not fitted from whatever the facade holds.
        if (readCode != 0) {
            element["errCode"] = MapChipResult(static_cast<std::int16_t>(readCode));
            hi.NoDevice = 1;
            hi.DetectFailed = 1;
            reply["result"].push_back(std::move(element));
            continue;
        }
        std::int32_t highest = -1;
        if (DEVBRIDGE(GetProgramNo)(&highest) != 0) {
            element["errCode"] = -1;
            hi.NoDevice = 1;
            hi.DetectFailed = 1;
        } else {
            // A kept fitting the instrument did not take is answered; the ear stays detected.
            element["success"] = restored == 0;
            if (restored != 0)
                element["errCode"] = MapChipResult(static_cast<std::int16_t>(restored));
            element["programNo"] = highest + 1;
            hi.ProgramCount = highest + 1;
            hi.Family = sentFamily;
        }
        reply["result"].push_back(std::move(element));
    }
    DEVBRIDGE(SetDllType)(fitModeNormal, channelBoth);
    return reply;
}

bool sameProduct(const THI& hi, std::int32_t productId) {
    auto it = hi.ConfigPA.find("ProductID");
    return it != hi.ConfigPA.end() && it->is_number() && vt::logic::JsonInt(*it) == productId;
}

Json simula(const Json& request) {
    const Json& item = vt::logic::Params(request).at(0);
    const std::int32_t channel = ItemInt(item, "channel");
    const std::int32_t family = ItemInt(item, "dlltype");
    const std::int32_t productId = ItemInt(item, "prd_id");
    Json reply = Json::parse(R"({"result":[]})");
    Json simulated = Json::object();
    simulated["channel"] = channel;
    simulated["success"] = false;
    if (channel == 0 || channel == 1) {
        THI& target = ear(channel);
        const THI& source = ear(1 - channel);
        Json other = Json::object();
        other["channel"] = 1 - channel;
        other["success"] = true;
        other["programNo"] = source.ProgramCount;
        simulated["programNo"] = source.ProgramCount;
        reply["result"].push_back(std::move(other));
        if (family == source.Family) {
            simulated["success"] = true;
            target.Family = family;
            if (sameProduct(source, productId)) {
                target.ConfigPA["ProductID"] = productId;
            } else {
                simulated["success"] = false;
            }
        }
    }
    if (simulated["success"] == true) {
        DEVBRIDGE(SetDllType)(fitModeOneSided, channel);
        ear(channel).DetectFailed = 0;  // a simulated copy of the other ear from now on
    }
    reply["result"].push_back(std::move(simulated));
    return reply;
}

// The detection actions answer nothing at all when any part of them fails.
template <class Action>
std::optional<Json> guarded(Action action, const Json& request) {
    try {
        return action(request);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Json> DoDetect(Json& request) {
    return guarded(detect, request);
}
std::optional<Json> DoDetectRead(Json& request) {
    return guarded(detectRead, request);
}
std::optional<Json> DoSimula(Json& request) {
    return guarded(simula, request);
}
