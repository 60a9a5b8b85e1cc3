// One run of the Halvik safety sweep, in a process of its own: HalvikDLL keeps its chip objects
// for as long as it is loaded, so every run starts it afresh. The fitting goes through the
// library's exports, both ears per step, on the bench that VELTARO_SIM names; each step's window
// (microseconds of the monotonic clock, as in the bench's record), its per-ear replies (a get's
// with the MatrixGain it read) and the values it asks for are written as one JSON line to the steps
// file as soon as the step ends.
//
//   halvik_sweep_run <HalvikDLL.so> <interface type> <steps file>
//
// Standard error goes to "<steps file>.log".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"

namespace {

using Json = nlohmann::ordered_json;

struct Halvik {
    explicit Halvik(const std::string& path) : lib(vt::DynLib::open(path)) {
        SetInterfaceType = lib.get<SetInterfaceTypeFn>("SetInterfaceType");
// clang-format off
#define VT_BIND(name) name = lib.get<decltype(&::name)>(#name);
        VT_BIND(SetRLChannel) VT_BIND(Detect) VT_BIND(ReadParam) VT_BIND(SetParam)
        VT_BIND(WriteParam) VT_BIND(GetParam) VT_BIND(SaveParam) VT_BIND(Autofit)
        VT_BIND(SetCurrentPg) VT_BIND(GetCurrentPg) VT_BIND(doOverallGain)
#undef VT_BIND
        // clang-format on
    }
    bool complete() const {
        return SetInterfaceType && SetRLChannel && Detect && ReadParam && SetParam && WriteParam &&
               GetParam && SaveParam && Autofit && SetCurrentPg && GetCurrentPg && doOverallGain;
    }
    // SetInterfaceType answers a code in HalvikDLL.
    using SetInterfaceTypeFn = std::int32_t VT_STDCALL (*)(std::int32_t, const char*);
    vt::DynLib lib;
    SetInterfaceTypeFn SetInterfaceType = nullptr;
// clang-format off
#define VT_DECLARE(name) decltype(&::name) name = nullptr;
    VT_DECLARE(SetRLChannel) VT_DECLARE(Detect) VT_DECLARE(ReadParam) VT_DECLARE(SetParam)
    VT_DECLARE(WriteParam) VT_DECLARE(GetParam) VT_DECLARE(SaveParam) VT_DECLARE(Autofit)
    VT_DECLARE(SetCurrentPg) VT_DECLARE(GetCurrentPg) VT_DECLARE(doOverallGain)
#undef VT_DECLARE
    // clang-format on
};

long long monotonicNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The exports one ear's part of a step calls, in order; the first nonzero answer ends that
// ear's part and is its code.
using EarPart = std::function<std::vector<std::function<std::int32_t()>>(std::int16_t ear)>;

struct Step {
    std::string action;
    EarPart part;
    Json asks = nullptr;  // per ear, the values the step asks for by name
};

// The MatrixGain the ear's part of a step read last, for the step's reply.
std::optional<std::int32_t> lastGain;

std::int32_t readValue(Halvik& h, const char* name) {
    std::int32_t* values = nullptr;
    std::int32_t count = 0;
    const std::int32_t rc = h.GetParam(name, &values, &count);
    if (rc == 0 && values != nullptr && count > 0 && std::string(name) == "MatrixGain")
        lastGain = values[0];
    return rc != 0 || values != nullptr ? rc : -1;  // success without a value is none
}

// The gain the sweep's "set" asks of each ear.
constexpr std::int32_t kAskedGain[2] = {30, 25};

std::vector<Step> fitting(Halvik& h) {
    auto channel = [&h](std::int16_t ear) { return [&h, ear] { return h.SetRLChannel(ear); }; };
    auto detectRead = [&h](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
        return {[&h, ear] {
                    TDetectRec rec{ear, 0, 0, 0, 0};
                    return h.Detect(&rec);
                },
                [&h] { return readValue(h, "MatrixGain"); }};
    };
    auto get = [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
        return {channel(ear), [&h] { return readValue(h, "MatrixGain"); },
                [&h] { return readValue(h, "BEQGain"); }, [&h] { return readValue(h, "Ratio"); },
                [&h] {
                    std::int16_t pg = -1;
                    return h.GetCurrentPg(&pg);
                }};
    };
    return {
        {"detectRead", detectRead},
        {"SetCurrentPg",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h] { return h.SetCurrentPg(1); }};
         }},
        {"read",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h] { return h.ReadParam(); },
                     [&h] { return readValue(h, "MatrixGain"); }};
         }},
        {"get", get},
        {"set",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h, ear] {
                         TParamRec rec{"MatrixGain", kAskedGain[ear], -1, 1, ear};
                         return h.SetParam(&rec, 0);
                     }};
         },
         Json::array({{{"MatrixGain", kAskedGain[0]}}, {{"MatrixGain", kAskedGain[1]}}})},
        {"write",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h] { return h.WriteParam(0); }};
         }},
        {"save",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h] { return h.SaveParam(); }};
         }},
        {"autofit",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h] {
                         TAutofitTarget target{};
                         for (int i = 0; i < AudiometricPoints; ++i) {
                             target.sng50[i] = 20;
                             target.sng80[i] = 10;
                         }
                         target.MPO = 110;
                         return h.Autofit(target, 1);
                     }};
         }},
        {"doOverallGain",
         [&h, channel](std::int16_t ear) -> std::vector<std::function<std::int32_t()>> {
             return {channel(ear), [&h, ear] {
                         TParamRec rec{"MatrixGain", 0, -1, 1, ear};
                         return h.doOverallGain(2, &rec, 0);
                     }};
         }},
        {"detectRead", detectRead},
        {"get", get},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <HalvikDLL.so> <interface type> <steps file>\n", argv[0]);
        return 2;
    }
    Halvik h(argv[1]);
    if (!h.lib || !h.complete()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], h.lib.error().c_str());
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "w");
    if (out == nullptr) return 2;
    // What the library says on standard error stays with the run, beside its steps.
    std::freopen((std::string(argv[3]) + ".log").c_str(), "w", stderr);
    h.SetInterfaceType(std::atoi(argv[2]), "VeltaroFit.exe");
    for (const Step& step : fitting(h)) {
        Json line = {{"action", step.action}, {"begin", monotonicNow()}};
        Json result = Json::array();
        for (std::int16_t ear = 0; ear < 2; ++ear) {
            std::int32_t code = 0;
            lastGain.reset();
            for (const auto& call : step.part(ear))
                if ((code = call()) != 0) break;
            Json element = {{"channel", ear}, {"success", code == 0}, {"errCode", code}};
            if (step.action == "get" && lastGain)
                element["BasicPA"] = Json::array({{{"MatrixGain", *lastGain}}});
            result.push_back(std::move(element));
        }
        line["end"] = monotonicNow();
        line["result"] = result;
        if (!step.asks.is_null()) line["asks"] = step.asks;
        std::fputs((line.dump() + "\n").c_str(), out);
        std::fflush(out);
    }
    std::fclose(out);
    return 0;
}
