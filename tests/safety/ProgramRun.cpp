#include "ProgramRun.h"

#include <chrono>
#include <cstdlib>

#include "vtfront/FrontEnd.h"

namespace vt::safety {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every step answers within milliseconds on the bench; a reply later than this counts as none.
constexpr auto kReplyWait = 2s;

}  // namespace

ProgramRun::ProgramRun(const fs::path& folder, const fs::path& bench, std::string sessionPrefix)
    : front_(std::make_unique<vt::front::FrontEnd>()), sessionPrefix_(std::move(sessionPrefix)) {
    setenv("VELTARO_SIM", bench.c_str(), 1);
    setenv("VELTARO_TIME_SCALE", "0", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("VELTARO_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
    const fs::path bin = folder / "bin";
    front_->start(bin / "VeltaroFit", front_->programArguments("safety.db", "E", "vtfront"), bin);
    started_ = front_->accept(30s);
}

ProgramRun::~ProgramRun() = default;

StepWindow& ProgramRun::step(const std::string& action, const Json& params, std::vector<int> ears) {
    const std::string session = sessionPrefix_ + "-" + std::to_string(steps_.size() + 1);
    StepWindow step;
    step.action = action;
    step.ears = std::move(ears);
    step.begin = monotonicNow();
    front_->send(Json({{"action", action}, {"session", session}, {"params", params}}).dump());
    // A reply that never comes costs the wait; one that comes late is skipped by its session, so
    // that no step takes another's reply.
    const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto reply = front_->receive(left);
        if (!reply) break;
        if (reply->value("session", "") != session) continue;
        step.result = reply->value("result", Json());
        break;
    }
    step.end = monotonicNow();
    steps_.push_back(std::move(step));
    return steps_.back();
}

bool ProgramRun::finish() {
    front_->closeLink();
    return front_->waitExit(30s).has_value();
}

}  // namespace vt::safety
