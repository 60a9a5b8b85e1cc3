// The front-end link: bytes arriving in arbitrary pieces are cut into requests, and each request
// runs through the dispatcher and the device and fitting actions over the recording facade.
// Invariant: requests written back to back come out exactly as they went in, however cut.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FakeDevbridge.h"
#include "FuzzSupport.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/FittingActions.h"
#include "logiclayer/Json.h"
#include "logiclayer/RequestFramer.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unPublicLibrary.h"

using vt::logic::Json;
using vt::logic::RequestFramer;

namespace {

// Actions that start programs, touch files outside the run, play sound or end the process.
const std::set<std::string> kHostActions = {"COPYFILE", "SHOWKEYBOARD", "HIDEKEYBOARD",
                                            "UPDATE",   "EXECUTEFILE",  "KILL",
                                            "PLAYTONE", "PLAYPURETONE", "PLAYMODE"};

struct Link {
    TMemo memo;
    TAnalysisTransaction transaction{&memo};
    vt::test::FakeDevbridge facade;
    std::size_t replies = 0;

    Link() {
        SetLogFile({});
        vt::logic::ActionTable all;
        vt::logic::RegisterDeviceActions(all);
        vt::logic::RegisterFittingActions(all, transaction);
        for (const auto& name : all.names()) {
            if (!kHostActions.count(vt::logic::UpperAscii(name)))
                transaction.Actions().add(name, *all.find(name));
        }
        transaction.SetReplyRoutes({[this](std::string) { ++replies; }, {}});
        for (auto& ear : facade.ear) ear.programs = 4;
    }
};

Link& link() {
    static Link instance;
    return instance;
}

int depth(const Json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& member : value) deepest = std::max(deepest, depth(member));
    return deepest + 1;
}

// Cuts `stream` by `pieces` and answers what the framer hands out as requests.
std::vector<std::string> frame(std::string_view stream, vt::fuzz::Pieces pieces) {
    RequestFramer framer;
    std::vector<std::string> requests;
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t n = std::min(pieces.next(), stream.size() - at);
        framer.feed(stream.substr(at, n), [&](RequestFramer::Kind kind, std::string_view piece) {
            if (kind == RequestFramer::Kind::Request) requests.emplace_back(piece);
        });
        at += n;
    }
    return requests;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VELTARO_TIME_SCALE", "0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    vt::fuzz::Pieces pieces(data[0], 1 + data[1] % 64);

    // Any bytes: every request handed out runs, none may crash or hang the program.
    for (const auto& request : frame(bytes, pieces)) {
        RequestQueue.clear();
        RequestBusy = false;
        link().transaction.Submit(request, false);
    }

    // Objects separated by NUL bytes in the input, written back to back, come out one for one.
    std::vector<std::string> sent;
    std::string stream;
    for (std::size_t at = 0; at <= bytes.size();) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) end = bytes.size();
        Json value = Json::parse(bytes.substr(at, end - at), nullptr, false);
        if (value.is_object() && depth(value) <= 32) {
            sent.push_back(vt::logic::compactJson(value));
            stream += sent.back();
        }
        at = end + 1;
    }
    if (frame(stream, vt::fuzz::Pieces(data[1], 1 + data[0] % 16)) != sent) std::abort();
    return 0;
}
