// A front end's run against the built VeltaroFit and Devbridge on the simulation box: the
// product folder copied, so that each run's log and settings are its own, and the link accepted.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "logiclayer/RequestFramer.h"
#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

namespace vt::test {

using vt::front::Json;

// The requests of a session file, as the file holds them.
inline std::vector<Json> sessionFileRequests(const std::string& file) {
    std::vector<Json> requests;
    vt::logic::RequestFramer framer;
    framer.feed(readFile(file), [&](vt::logic::RequestFramer::Kind kind, std::string_view piece) {
        if (kind == vt::logic::RequestFramer::Kind::Request) requests.push_back(Json::parse(piece));
    });
    return requests;
}

// The requests of a session file, detecting both ears as `family`.
inline std::vector<Json> sessionRequests(const std::string& file, int family) {
    std::vector<Json> requests = sessionFileRequests(file);
    if (!requests.empty()) {
        requests[0]["params"]["left"] = family;
        requests[0]["params"]["right"] = family;
    }
    return requests;
}

// Parameterised by the chip family both ears are detected as.
class SessionRun : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        namespace fs = std::filesystem;
        folder_ = dir_ / "bin";
        fs::copy(binDir(), folder_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(folder_ / "log.txt");
        fs::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        front_.start(folder_ / "VeltaroFit", front_.programArguments("test.db", "E", "vtfront"),
                     folder_);
        ASSERT_TRUE(front_.accept(30s)) << "VeltaroFit did not connect";
    }
    void TearDown() override {
        front_.closeLink();
        EXPECT_TRUE(front_.waitExit(std::chrono::seconds(30)).has_value())
            << "VeltaroFit did not end";
    }

    // Sends one request and answers its reply's "result", after checking the reply is its own.
    Json ask(const Json& request) {
        front_.send(request.dump());
        auto reply = front_.receive(std::chrono::seconds(30));
        EXPECT_TRUE(reply.has_value()) << "no reply to " << request.dump();
        if (!reply) return Json();
        EXPECT_EQ(reply->value("session", ""), request["session"]);
        EXPECT_EQ(reply->value("action", ""), request["action"]);
        return reply->value("result", Json());
    }

    TempDir dir_;
    std::filesystem::path folder_;
    vt::front::FrontEnd front_;
};

// A run over the simulated HI-PRO with the instruments a bench settings file names, without the
// instruments' waits.
class BenchSessionRun : public SessionRun {
protected:
    // An empty settings file name leaves the bench empty: the simulation box needs none.
    explicit BenchSessionRun(std::string benchSettings)
        : benchSettings_(std::move(benchSettings)) {}
    void SetUp() override {
        if (!benchSettings_.empty()) setenv("VELTARO_SIM", benchSettings_.c_str(), 1);
        setenv("VELTARO_TIME_SCALE", "0", 1);
        SessionRun::SetUp();
    }
    void TearDown() override {
        SessionRun::TearDown();
        unsetenv("VELTARO_SIM");
        unsetenv("VELTARO_TIME_SCALE");
    }

private:
    std::string benchSettings_;
};

// A run whose bench settings a test writes itself before SetUp, without the instruments'
// waits; each request gets a session of its own.
class BenchFileRun : public SessionRun {
protected:
    void useBench(const std::string& settings) {
        const auto file = dir_ / "bench.txt";
        writeFile(file, settings);
        setenv("VELTARO_SIM", file.c_str(), 1);
        setenv("VELTARO_TIME_SCALE", "0", 1);
    }
    void TearDown() override {
        SessionRun::TearDown();
        unsetenv("VELTARO_SIM");
        unsetenv("VELTARO_TIME_SCALE");
    }
    using SessionRun::ask;
    Json ask(const std::string& action, const Json& params) {
        return ask({{"action", action},
                    {"session", "s" + std::to_string(++sessions_)},
                    {"params", params}});
    }

private:
    int sessions_ = 0;
};

}  // namespace vt::test
