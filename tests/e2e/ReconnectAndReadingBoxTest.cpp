// Steps the clinician asks for, over the link with bench instruments and no waits: each is
// answered on every ear it names, and what it changed is in the instruments, or in the cache
// exactly as the facade holds it.
#include <fstream>
#include <sstream>

#include "SessionRun.h"

namespace {

using vt::test::Json;

// detectRead's interface numbers of the boxes without an acknowledgement of their own.
constexpr int simulationBox = 2;
constexpr int cf2Box = 4;

class AskedSteps : public vt::test::BenchFileRun {
protected:
    // Both slots hold `instrument`; the bench records its memory changes in record_.
    void useBench(const std::string& instrument) {
        record_ = dir_ / "record.txt";
        BenchFileRun::useBench("left = " + instrument + "\nright = " + instrument +
                               "\nrecord = " + record_.string() + "\n");
    }
    // Every ear of the reply answered success.
    static void expectBothEars(const Json& result, const std::string& action) {
        ASSERT_TRUE(result.is_array()) << action << ": " << result.dump();
        ASSERT_EQ(result.size(), 2u) << action << ": " << result.dump();
        for (int ear = 0; ear < 2; ++ear) {
            EXPECT_EQ(result[ear]["channel"], ear) << action << ": " << result.dump();
            EXPECT_EQ(result[ear]["success"], true) << action << ": " << result.dump();
        }
    }
    // Program `program`'s value of `name` on both ears, after checking the get succeeded.
    std::vector<Json> valuesOf(const std::string& name, int program) {
        const Json got = ask("get", {{"channel", 2}, {"program", program}, {"BasicPA", {name}}});
        expectBothEars(got, "get");
        std::vector<Json> values;
        for (const Json& ear : got) values.push_back(ear["BasicPA"][0][name]);
        return values;
    }
    // Memory changes the bench recorded.
    int recordedWrites() {
        std::ifstream in(record_);
        int writes = 0;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("write ")) ++writes;
        return writes;
    }
    std::filesystem::path record_;
};

// Parameterised by detectRead's interface.
std::string boxName(const ::testing::TestParamInfo<int>& info) {
    switch (info.param) {
        case 0:
            return "HIPRO";
        case 1:
            return "mCard";
        case simulationBox:
            return "Simulation";
        case 3:
            return "NOAHlink";
        case 5:
            return "eMiniTec";
        default:
            return "interface" + std::to_string(info.param);
    }
}

// ---- Kestal16: a reconnect keeps the fitting

class Kestal16Reconnect : public AskedSteps {
protected:
    void SetUp() override {
        useBench("kestal16");
        AskedSteps::SetUp();
    }
    Json detect(bool load) {
        Json params = {{"interface", GetParam()},
                       {"left", 11},
                       {"right", 11},
                       {"left_id", 1220},
                       {"right_id", 1220}};
        if (load) params["load"] = 1;
        return ask("detectRead", params);
    }
};

// Would catch: the re-detected ear took back only its platform id, so "load" wrote nothing kept,
// answered success, and every get after it failed with nulls.
TEST_P(Kestal16Reconnect, LoadWritesTheKeptFittingBackIntoBothInstruments) {
    expectBothEars(detect(false), "detectRead");
    const std::vector<Json> before = valuesOf("MatrixGain", 1);
    const std::vector<Json> kept = {before[0].get<int>() + 3, before[1].get<int>() + 2};
    expectBothEars(ask("set", {{"channel", 2},
                               {"program", 1},
                               {"BasicPA", {{"MatrixGain", {{"0", kept[0]}, {"1", kept[1]}}}}}}),
                   "set");

    expectBothEars(detect(true), "detectRead with load");
    EXPECT_EQ(valuesOf("MatrixGain", 1), kept) << "the facade holds the kept fitting";
    if (GetParam() == simulationBox) return;  // no instrument to hold it
    expectBothEars(detect(false), "detectRead");
    EXPECT_EQ(valuesOf("MatrixGain", 1), kept) << "the instruments hold it";
}

INSTANTIATE_TEST_SUITE_P(Boxes, Kestal16Reconnect, ::testing::Values(0, 3, simulationBox), boxName);

// ---- Kestal4: a guided MPO step

class Kestal4GuidedMPO : public AskedSteps {
protected:
    void SetUp() override {
        useBench("kestal4");
        AskedSteps::SetUp();
    }
};

// Would catch: the family reports its one MPO element by number while the cache holds MPO as a
// number, and the request went without a reply after the facade had changed MPO.
TEST_P(Kestal4GuidedMPO, TheStepIsAnsweredAndTheCacheHoldsWhatTheFacadeDoes) {
    const Json detect = {{"interface", GetParam()},
                         {"left", 9},
                         {"right", 9},
                         {"left_id", 1220},
                         {"right_id", 1220}};
    expectBothEars(ask("detectRead", detect), "detectRead");
    expectBothEars(ask("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}}), "get");
    const std::vector<Json> before = valuesOf("MPO", 1);
    ASSERT_TRUE(before[0].is_number() && before[1].is_number());

    const Json stepped = ask("guiMPO", {{"channel", 2}, {"program", 1}, {"span", 1}});
    expectBothEars(stepped, "guiMPO");
    for (const Json& ear : stepped) EXPECT_EQ(ear["params"], Json({{"MPO", 0}})) << ear.dump();
    const std::vector<Json> after = valuesOf("MPO", 1);
    for (int ear = 0; ear < 2; ++ear)
        EXPECT_EQ(after[ear], std::min(before[ear].get<int>() + 1, 6)) << "ear " << ear;

    if (GetParam() == simulationBox) return;
    // What the facade held goes to the instruments and comes back with a new detection.
    expectBothEars(ask("write", {{"channel", 2}, {"updateType", 0}}), "write");
    expectBothEars(ask("detectRead", detect), "detectRead");
    EXPECT_EQ(valuesOf("MPO", 1), after);
}

INSTANTIATE_TEST_SUITE_P(Boxes, Kestal4GuidedMPO, ::testing::Values(0, 1, 3, 5, simulationBox),
                         boxName);

// ---- CF2: the reading box

// Parameterised by the family code of both ears.
const char* cf2Instrument(int family) {
    switch (family) {
        case 3:
            return "tovrek";
        case 4:
            return "brannicnr";
        default:
            return "ulmar";
    }
}

class Cf2Get : public AskedSteps {
protected:
    void SetUp() override {
        useBench(cf2Instrument(GetParam()));
        AskedSteps::SetUp();
    }
};

// Would catch: the cache fill took the unanswered program switches of the box for failures and
// "get" failed on both ears; a switch left unacknowledged kept the ear on its program, so every
// program answered that one's values; and a mend that sent anything to the instruments' memories.
TEST_P(Cf2Get, EveryProgramIsReadWithoutAnAcknowledgementAndNothingIsWritten) {
    const int family = GetParam();
    const Json both = {{"left", family}, {"right", family}};
    Json overHipro = both;
    overHipro["interface"] = 0;
    expectBothEars(ask("detectRead", overHipro), "detectRead over HI-PRO");
    const Json read = ask("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}});
    expectBothEars(read, "get of every program over HI-PRO");

    Json overCf2 = both;
    overCf2["interface"] = cf2Box;
    expectBothEars(ask("detectRead", overCf2), "detectRead");
    for (const Json& value : valuesOf("MatrixGain", 1)) EXPECT_TRUE(value.is_number());
    const Json all = ask("get", {{"channel", 2}, {"program", 0}, {"AllParam", 1}});
    expectBothEars(all, "get of every program");
    for (int ear = 0; ear < 2; ++ear)
        EXPECT_EQ(all[ear]["BasicPA"], read[ear]["BasicPA"]) << "ear " << ear;
    EXPECT_EQ(recordedWrites(), 0) << "a reading fitting changes no instrument's memory";
}

INSTANTIATE_TEST_SUITE_P(Families, Cf2Get, ::testing::Values(6, 4, 3), [](const auto& info) {
    return std::string(info.param == 6 ? "Ulmar" : info.param == 4 ? "BrannicNR" : "Tovrek");
});

}  // namespace
