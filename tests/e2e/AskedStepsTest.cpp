// What the clinician asks still reaches the instrument, through VeltaroFit over the bench's
// boxes: a detection after the first (both ears, one ear, with "load", or repeated after a box
// failure) leaves every ear it answered writable; a program switch the driver refused is not
// kept; a page torn by a failed write answers a code that asks for the write again.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"
#include "vtfront/FrontEnd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::front::Json;

struct Family {
    const char* name;
    const char* instrument;  // the bench's name of it
    int code;                // detectRead's family code
};
struct Box {
    const char* name;
    int interfaceType;
    const char* key;      // the bench settings key
    const char* library;  // its library's name in the bench record
};
struct Cell {
    Family family;
    Box box;
};
void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.family.name << ' ' << cell.box.name;
}
std::string cellName(const ::testing::TestParamInfo<Cell>& info) {
    std::string name = std::string(info.param.family.name) + "_" + info.param.box.name;
    std::erase_if(name, [](char c) { return c == '-'; });
    return name;
}

constexpr Family kKestal6{"Kestal6", "kestal6", 8};
constexpr Family kKestal4{"Kestal4", "kestal4", 9};
constexpr Family kKestal8{"Kestal8", "kestal8", 10};
constexpr Family kUlmar{"Ulmar", "ulmar", 6};
constexpr Family kBrannicNR{"BrannicNR", "brannicnr", 4};
constexpr Family kTovrek{"Tovrek", "tovrek", 3};
constexpr Box kHipro{"HI-PRO", 0, "hipro", "HIP32225"};
constexpr Box kMcard{"mCard", 1, "mcard", "MCARD32"};
constexpr Box kNoahlink{"NOAHlink", 3, "noahlink", "nl_threewire"};
constexpr Box kEMiniTec{"eMiniTec", 5, "eminitec", "GXVQ"};

std::vector<Cell> cells(std::initializer_list<Family> families, std::initializer_list<Box> boxes) {
    std::vector<Cell> all;
    for (const Family& f : families)
        for (const Box& b : boxes) all.push_back({f, b});
    return all;
}

// Two plain instruments of the cell's family on the bench; each run is a VeltaroFit of its own
// with the bench record on, and may fail one call of the cell's box library.
class AskedSteps : public ::testing::TestWithParam<Cell> {
protected:
    void SetUp() override {
        vt::test::linkProductFolder(vt::test::binDir(), dir_ / "bin");
        fs::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VELTARO_TIME_SCALE", "0", 1);
    }
    void TearDown() override {
        stop();
        unsetenv("VELTARO_SIM");
        unsetenv("VELTARO_TIME_SCALE");
    }

    // A new process; `failCall` > 0 fails that call of the box library.
    void start(int failCall = 0) {
        stop();
        const Cell& cell = GetParam();
        const fs::path bench = dir_ / "bench.txt";
        fs::remove(record());
        std::ostringstream settings;
        settings << "left = " << cell.family.instrument << "\nright = " << cell.family.instrument
                 << "\nrecord = " << record().string() << "\n";
        if (failCall > 0) settings << cell.box.key << ".fail = *:" << failCall << "\n";
        vt::test::writeFile(bench, settings.str());
        setenv("VELTARO_SIM", bench.c_str(), 1);
        const fs::path bin = dir_ / "bin";
        front_ = std::make_unique<vt::front::FrontEnd>();
        front_->start(bin / "VeltaroFit", front_->programArguments("steps.db", "E", "vtfront"),
                      bin);
        ASSERT_TRUE(front_->accept(30s)) << "VeltaroFit did not connect";
    }
    void stop() {
        if (!front_) return;
        front_->closeLink();
        EXPECT_TRUE(front_->waitExit(30s).has_value()) << "VeltaroFit did not end";
        front_.reset();
    }

    Json ask(const std::string& action, const Json& params) {
        const Json request = {
            {"action", action}, {"session", "s" + std::to_string(++sessions_)}, {"params", params}};
        front_->send(request.dump());
        const auto reply = front_->receive(30s);
        EXPECT_TRUE(reply.has_value()) << "no reply to " << request.dump();
        if (!reply) return Json();
        EXPECT_EQ(reply->value("session", ""), request["session"]);
        return reply->value("result", Json());
    }

    Json detect(Json extra = Json::object()) {
        Json params = {{"interface", GetParam().box.interfaceType},
                       {"left", GetParam().family.code},
                       {"right", GetParam().family.code}};
        params.update(extra);
        return ask("detectRead", params);
    }
    // A detection answered success on both ears (one not asked answers what it had).
    void expectDetected(const Json& result, const std::string& what) {
        ASSERT_TRUE(result.is_array() && result.size() == 2u) << what << ": " << result.dump();
        for (const Json& ear : result)
            ASSERT_EQ(ear.value("success", false), true) << what << ": " << result.dump();
    }
    Json matrixGains() {
        const Json got = ask("get", {{"channel", 2}, {"program", 1}, {"BasicPA", {"MatrixGain"}}});
        Json gains = Json::array();
        for (const Json& ear : got) {
            const Json* pa =
                ear.contains("BasicPA") && !ear["BasicPA"].empty() ? &ear["BasicPA"][0] : nullptr;
            gains.push_back(pa != nullptr ? pa->value("MatrixGain", Json()) : Json());
        }
        return gains;
    }
    Json setGains(int left, int right) {
        return ask("set", {{"channel", 2},
                           {"program", 1},
                           {"BasicPA", {{"MatrixGain", {{"0", left}, {"1", right}}}}}});
    }
    static Json bothSucceed() {
        return Json::parse(R"([{"channel":0,"success":true},{"channel":1,"success":true}])");
    }
    // set, write, save and writeSave each answered success on both ears.
    void expectWrittenAndSaved(int left, int right, const std::string& what) {
        const Json set = setGains(left, right);
        ASSERT_EQ(set.size(), 2u) << what << ": " << set.dump();
        for (const Json& ear : set) ASSERT_EQ(ear["success"], true) << what << ": " << set.dump();
        EXPECT_EQ(ask("write", {{"channel", 2}, {"updateType", 0}}), bothSucceed()) << what;
        EXPECT_EQ(ask("save", {{"channel", 2}}), bothSucceed()) << what;
        EXPECT_EQ(ask("writeSave", {{"channel", 2}, {"updateType", 0}}), bothSucceed()) << what;
    }

    fs::path record() const { return dir_ / "record.txt"; }
    // The calls the record marks as failed ("call <library> <index> <time> 1 ...").
    int failedBoxCalls() const {
        const std::string prefix = std::string("call ") + GetParam().box.library + " ";
        std::istringstream lines(vt::test::readFile(record()));
        int failed = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(prefix)) continue;
            std::istringstream fields(line.substr(prefix.size()));
            long index = 0;
            long long time = 0;
            int mark = 0;
            if (fields >> index >> time >> mark && mark != 0) ++failed;
        }
        return failed;
    }
    // The box library's calls the record holds so far.
    int boxCalls() const { return boxCallsBefore(""); }
    // Those made before the record's first line that starts with `marker` after `from` calls
    // (all of them when no such line follows).
    int boxCallsBefore(const std::string& marker, int from = 0) const {
        const std::string prefix = std::string("call ") + GetParam().box.library + " ";
        std::istringstream lines(vt::test::readFile(record()));
        int calls = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix)) ++calls;
            if (!marker.empty() && calls >= from && line.starts_with(marker)) return calls;
        }
        return calls;
    }

    vt::test::TempDir dir_;
    std::unique_ptr<vt::front::FrontEnd> front_;
    int sessions_ = 0;
};

// Would catch: a detection after the first closing the box, and the box's next opening forgetting
// that the ear detected before it had been read, so that every write, save and writeSave of that
// ear answered 5 until a "read" of it.
using LaterDetection = AskedSteps;

TEST_P(LaterDetection, EveryEarItAnsweredIsWrittenAndSaved) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the first detection"));
    ASSERT_EQ(matrixGains().size(), 2u);

    struct Step {
        const char* what;
        Json params;
    };
    const Step steps[] = {
        {"both ears again", Json::object()},
        {"the left ear alone", {{"channel", 0}}},
        {"the right ear alone", {{"channel", 1}}},
        {"both ears with load", {{"load", 1}}},
    };
    int gain = 20;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(expectDetected(detect(step.params), step.what));
        ASSERT_EQ(matrixGains().size(), 2u);
        ASSERT_NO_FATAL_FAILURE(expectWrittenAndSaved(gain, gain + 1, step.what));
        gain += 2;
    }
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the closing detection"));
    EXPECT_EQ(matrixGains(), Json::array({gain - 2, gain - 1})) << "what the instruments hold";
}

// Would catch: the same, when the detection the clinician repeats met a box failure.
TEST_P(LaterDetection, ARepeatAfterABoxFailureIsWrittenAndSaved) {
    // A run without failure finds the calls of the second detection.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the first detection"));
    ASSERT_EQ(matrixGains().size(), 2u);
    const int before = boxCalls();
    detect();
    const int after = boxCalls();
    ASSERT_GT(after, before);

    ASSERT_NO_FATAL_FAILURE(start(before + (after - before) / 2));
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the first detection"));
    ASSERT_EQ(matrixGains().size(), 2u);
    const Json failed = detect();
    ASSERT_EQ(failedBoxCalls(), 1) << "the glitch met the second detection";
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the repeat after " + failed.dump()));
    ASSERT_EQ(matrixGains().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(expectWrittenAndSaved(24, 25, "after the repeat"));
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the closing detection"));
    EXPECT_EQ(matrixGains(), Json::array({24, 25})) << "what the instruments hold";
}

INSTANTIATE_TEST_SUITE_P(Cells, LaterDetection,
                         ::testing::ValuesIn(cells({kKestal4, kKestal8, kUlmar, kBrannicNR, kTovrek,
                                                    kKestal6},
                                                   {kHipro, kMcard, kNoahlink, kEMiniTec})),
                         cellName);

// Would catch: a page that a failed write tore answering the save with 5, "not read since
// detection", when a read would not help and a write again does.
using TornWrite = AskedSteps;

TEST_P(TornWrite, TheSaveAsksForTheWriteAgainAndTheRepeatGoesThrough) {
    constexpr int kTornPage = 9;  // the failed load before left the page torn
    // A run without failure finds the call that carries the write's first memory change.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the detection"));
    ASSERT_EQ(matrixGains().size(), 2u);
    ASSERT_EQ(setGains(26, 27).size(), 2u);
    const int before = boxCalls();
    ASSERT_EQ(ask("write", {{"channel", 2}, {"updateType", 0}}), bothSucceed());
    const int carrying = boxCallsBefore("write ", before + 1);
    ASSERT_GT(carrying, before) << "the write changed the instrument's memory";

    ASSERT_NO_FATAL_FAILURE(start(carrying));
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the detection"));
    ASSERT_EQ(matrixGains().size(), 2u);
    ASSERT_EQ(setGains(26, 27).size(), 2u);
    const Json write = ask("write", {{"channel", 2}, {"updateType", 0}});
    ASSERT_EQ(write.size(), 2u) << write.dump();
    ASSERT_EQ(write[0]["success"], false) << "the left ear's load met the failure";
    EXPECT_EQ(write[1]["success"], true) << write.dump();
    EXPECT_EQ(ask("save", {{"channel", 2}}),
              Json::parse(R"([{"channel":0,"success":false,"errCode":)" +
                          std::to_string(kTornPage) + R"(},{"channel":1,"success":true}])"));

    EXPECT_EQ(ask("write", {{"channel", 2}, {"updateType", 0}}), bothSucceed());
    EXPECT_EQ(ask("save", {{"channel", 2}}), bothSucceed());
    ASSERT_NO_FATAL_FAILURE(expectDetected(detect(), "the closing detection"));
    EXPECT_EQ(matrixGains(), Json::array({26, 27})) << "what the instruments hold";
}

INSTANTIATE_TEST_SUITE_P(Cells, TornWrite,
                         ::testing::ValuesIn(cells({kKestal6, kKestal4, kKestal8, kUlmar,
                                                    kBrannicNR, kTovrek},
                                                   {kHipro})),
                         cellName);

// Would catch: the facade keeping a program the driver refused, so that writeSave and save
// answered 3 and audioOn nothing until a new detection.
using RefusedSwitch = AskedSteps;

TEST_P(RefusedSwitch, AFitOfAProgramPastTheCountLeavesTheEarOnItsProgram) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Json detected = detect();
    ASSERT_NO_FATAL_FAILURE(expectDetected(detected, "the detection"));
    ASSERT_EQ(detected[0].value("programNo", 0), 1) << detected.dump();
    ASSERT_EQ(ask("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}}).size(), 2u);
    ask("getTarget", {{"channel", 2},
                      {"audiogram", {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
                      {"programType", 0},
                      {"formula", 1}});
    EXPECT_EQ(ask("autofit", {{"channel", 0}, {"program", 2}}),
              Json::parse(R"([{"channel":0,"BasicPA":[],"success":false,"errCode":2}])"))
        << "refused: the instrument has one program";
    EXPECT_EQ(ask("setCurrentPg", {{"channel", 0}, {"program", 1}}),
              Json::parse(R"([{"channel":"0","success":"true"}])"));

    EXPECT_EQ(ask("writeSave", {{"channel", 2}, {"updateType", 0}}), bothSucceed());
    EXPECT_EQ(ask("save", {{"channel", 2}, {"audioOn", true}}), bothSucceed());
    EXPECT_EQ(
        ask("audioOn", {{"channel", 2}}),
        Json::parse(R"([{"channel":"0","success":"true"},{"channel":"1","success":"true"}])"));
}

INSTANTIATE_TEST_SUITE_P(Cells, RefusedSwitch,
                         ::testing::ValuesIn(cells({kKestal4},
                                                   {kHipro, kMcard, kNoahlink, kEMiniTec})),
                         cellName);

}  // namespace
