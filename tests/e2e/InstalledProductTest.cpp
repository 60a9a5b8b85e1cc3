// The product as `cmake --install` lays it out, with the driver package beside it, must fit an
// instrument on its own: a library left out of both components leaves Devbridge unloadable and
// every detection unanswered, which no test of build/bin would notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SessionRun.h"
#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

namespace {

using vt::test::Json;
namespace fs = std::filesystem;

int installInto(const fs::path& prefix, const std::string& component) {
    std::string command = std::string("\"") + VT_CMAKE_COMMAND + "\" --install \"" + VT_BUILD_TREE +
                          "\" --prefix \"" + prefix.string() + "\"";
    if (!component.empty()) command += " --component " + component;
    command += " >/dev/null";
    return std::system(command.c_str());
}

class InstalledProduct : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        prefix_ = dir_ / "OvrinFit";
        ASSERT_EQ(installInto(prefix_, ""), 0) << "the product did not install";
        ASSERT_EQ(installInto(prefix_, "driverpackage"), 0) << "the driver package did not install";
        fs::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    vt::test::TempDir dir_;
    fs::path prefix_;
};

TEST_P(InstalledProduct, FitsBothEarsOnTheSimulationBox) {
    using namespace std::chrono_literals;
    // Only what the two components hold: nothing of build/bin is reachable from here.
    ASSERT_FALSE(fs::exists(prefix_ / "vtfront"));
    vt::front::FrontEnd front;
    front.start(prefix_ / "VeltaroFit", front.programArguments("test.db", "E", "vtfront"), prefix_);
    ASSERT_TRUE(front.accept(30s)) << "the installed VeltaroFit did not connect";

    const auto requests = vt::test::sessionRequests(VT_AUTOFIT_SESSION, GetParam());
    ASSERT_GE(requests.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        front.send(requests[i].dump());
        auto reply = front.receive(30s);
        ASSERT_TRUE(reply.has_value()) << "no reply to " << requests[i].dump()
                                       << "; log: " << vt::test::readFile(prefix_ / "log.txt");
        const Json& result = (*reply)["result"];
        ASSERT_TRUE(result.is_array() && result.size() == 2u) << reply->dump();
        for (const Json& ear : result) EXPECT_EQ(ear["success"], true) << reply->dump();
    }
    front.closeLink();
    EXPECT_TRUE(front.waitExit(30s).has_value()) << "the installed VeltaroFit did not end";
}

// Kestal6 is the product's own driver; family 0 runs through an outside driver's stand-in, which
// only the driver package carries.
INSTANTIATE_TEST_SUITE_P(Families, InstalledProduct, ::testing::Values(8, 0), [](const auto& info) {
    return std::string(info.param == 8 ? "Kestal6" : "OutsideVesk");
});

}  // namespace
