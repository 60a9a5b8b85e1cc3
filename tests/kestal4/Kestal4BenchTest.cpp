// The driver core over its box layer and the stand-in boxes, against simulated instruments on
// the bench: what reaches the instrument's memory, and what every fault switch gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

#include "Kestal4Codec.h"
#include "Kestal4Driver.h"
#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal6Instrument.h"
#include "drivers/common/BoxLayer.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "testsupport/TestSupport.h"

using namespace kestal4;

namespace {

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::ForeignDetectInstrument;
using vt::bench::Kestal4Instrument;
using vt::bench::Kestal6Instrument;

// One run of the suite: the name labels the test and its messages, the type is what the driver
// receives in Set_interface_type.
struct BoxCase {
    const char* name;
    I2 type;
};
// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives each test two new instruments and a driver that is initialised and set to the right ear,
// channel 1, which is slot 1 of the bench. Tests that need the left ear must switch the channel
// themselves.
class Kestal4OnTheBench : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        vt::paths::setProgramFolder(vt::test::binDir());
        // The folder, the sleeper and both instruments are in place before the driver is
        // initialised. The box type and the channel are chosen before InitializeDriver too.
        vt::setSleeper(&sleeper);
        bench().reset();
        left = std::make_shared<Kestal4Instrument>();
        right = std::make_shared<Kestal4Instrument>();
        bench().insert(0, left);
        bench().insert(1, right);
        ASSERT_EQ(driver.Set_interface_type(GetParam().type), 0);
        ASSERT_EQ(driver.Set_RL_channel(1), 0);
        ASSERT_EQ(driver.InitializeDriver(), 0);
    }
    // The driver closes while its box still stands on the bench. The sleeper is a member of this
    // fixture, so the global pointer to it must be cleared before the fixture is destroyed.
    void TearDown() override {
        driver.Close();
        bench().reset();
        vt::setSleeper(nullptr);
        vt::paths::setProgramFolder({});
    }
    // The bench is one object for the whole process, so SetUp and TearDown both reset it to keep
    // tests apart.
    static Bench& bench() { return Bench::instance(); }
    static int count(const Kestal4Instrument& chip, int command) {
        const auto c = chip.commands();
        return static_cast<int>(std::count(c.begin(), c.end(), command));
    }
    // Returns the values the driver holds for the right ear. The instrument's own values show up
    // here only after a Read has fetched them.
    Kestal4_Params params() {
        Kestal4_Params p{};
        driver.Get_params(1, p);
        return p;
    }

    vt::RecordingSleeper sleeper;
    // The layer must be declared ahead of the driver: members are initialised in this order and
    // destroyed in reverse, so the driver is built on a finished layer and is gone before it.
    vt::boxes::BoxLayer layer{vt::boxes::kestal4_profile};
    Kestal4Driver driver{layer};
    // The bench shares ownership of both instruments, so a test can look into their memory, or
    // take one out and put the same one back.
    std::shared_ptr<Kestal4Instrument> left;
    std::shared_ptr<Kestal4Instrument> right;
};

TEST_P(Kestal4OnTheBench, FittingReachesTheRightEarsMemoryOnly) {
    const auto leftBefore = left->permanent();
    EXPECT_EQ(driver.Connected(), 0);
    Generic_Detect_data d{};
    ASSERT_EQ(driver.Detect(d), 0);
    EXPECT_EQ(d.Platform_ID, 21);
    EXPECT_EQ(d.AlgVer_Major, 1);
    EXPECT_EQ(d.AlgVer_Minor, 2);
    EXPECT_EQ(d.MANF_ID, 7);
    EXPECT_EQ(d.LayoutVersion, 1);
    EXPECT_EQ(d.ModelID, 400);
    // Detect fills the caller's record and also notes the platform in the driver's state for the
    // current ear.
    EXPECT_EQ(driver.state().cur().ear_platform_id, 21);

    ASSERT_EQ(driver.Read(passAll), 0);
    Kestal4_Params p = params();
    EXPECT_EQ(p.BEQ7_gain[3], 12);
    EXPECT_EQ(p.threshold[4], 6);
    EXPECT_EQ(p.input_mux[0], 1);
    Kestal4_Config c{};
    driver.Get_config(1, c);
    EXPECT_EQ(c.Time_Constants, 7);

    // One band of program 1: row 2 and the checksum row go out, nothing else.
    p.BEQ5_gain[1] = 9;
    // Set_params changes only what the driver holds. Load then compares the rows with the ones
    // last exchanged and sends those that differ; the checksum row goes along because its content
    // depends on the others. A second Load that repeated them would make the list 2, 9, 2, 9.
    ASSERT_EQ(driver.Set_params(1, p), 0);
    ASSERT_EQ(driver.Load(loadProgramConfigUpdates), 0);
    EXPECT_EQ(right->loadedRows(), (std::vector<int>{2, 9}));
    EXPECT_EQ(driver.Load(loadProgramConfigUpdates), 0);
    EXPECT_EQ(right->loadedRows(), (std::vector<int>{2, 9})) << "nothing changed since";
    {
        auto guard = right->lock();
        // The whole page is compared with the codec's image of p and c, so a changed bit outside
        // the edited band would be noticed as well.
        EXPECT_EQ(right->working().page, page_image(p, c));
        EXPECT_NE(right->permanent().page, right->working().page) << "a load is not a burn";
    }
    ASSERT_EQ(driver.Lock(passParamsAndConfig), 0);
    {
        auto guard = right->lock();
        EXPECT_EQ(right->permanent().page, right->working().page);
    }
    EXPECT_EQ(driver.Audio_on(0), 0);
    EXPECT_EQ(right->activeProgram(), 0);
    EXPECT_EQ(driver.Mute(), 0);
    EXPECT_TRUE(right->muted());
    EXPECT_EQ(driver.TestTone(3), 0);
    EXPECT_EQ(right->beeps(), 3);
    // No command of any kind may have reached the left ear, even one that changes no memory. The
    // comparison of the permanent page follows as a second proof.
    EXPECT_TRUE(left->commands().empty());
    auto guard = left->lock();
    EXPECT_EQ(left->permanent().page, leftBefore.page);
}

TEST_P(Kestal4OnTheBench, FaultSwitchesGiveTheirCodes) {
    // The code for no answer depends on the box, so it is measured and not written down: the right
    // ear is emptied, Connected is asked, and the same instrument goes back in. It must not be 0,
    // or the silent cases would expect success.
    const I2 silence = [&] {
        bench().remove(1);
        const I2 rc = driver.Connected();
        bench().insert(1, right);
        return rc;
    }();
    ASSERT_NE(silence, 0);
    enum What { Wrong, Sum, Silent, NoAck };
    struct Case {
        const char* what;
        // A row of -1 stands for commands that are not sent by rows.
        int command, row;
        What fault;
        // A plain function pointer suffices because the lambdas below capture nothing; they
        // receive the driver as their argument.
        I2 (*run)(Kestal4Driver&);
        I2 expected;  // -1: the box's code for no answer
    };
    auto readPage = [](Kestal4Driver& d) { return d.Read(passParamsAndConfig); };
    auto readMda = [](Kestal4Driver& d) { return d.Read(passMDA); };
    auto lockPage = [](Kestal4Driver& d) { return d.Lock(passParamsAndConfig); };
    auto lockMda = [](Kestal4Driver& d) { return d.Lock(passMDA); };
    auto loadPage = [](Kestal4Driver& d) { return d.Load(passParamsAndConfig); };
    auto audio = [](Kestal4Driver& d) { return d.Audio_on(0); };
    auto mute = [](Kestal4Driver& d) { return d.Mute(); };
    auto tone = [](Kestal4Driver& d) { return d.TestTone(2); };
    auto connected = [](Kestal4Driver& d) { return d.Connected(); };
    auto detect = [](Kestal4Driver& d) {
        Generic_Detect_data g{};
        // The -5 marks the record as untouched. If Detect fails with 6 but has already written
        // ModelID 400, the lambda returns 99, which does not match the 6 in the table.
        g.ModelID = -5;
        const I2 rc = d.Detect(g);
        return static_cast<I2>(rc == 0 || g.ModelID == -5 ? rc
                                                          : 99);  // a failure leaves the record
    };
    // A word from another chip gives 2, a bad sum or a missing acknowledgement 6. Connected
    // differs and answers 10 to a wrong word. So does MDA row 6: its wrong word is passed over and
    // the failure appears later as a sum error, hence 6, while the same fault in row 9 gives 2.
    const Case cases[] = {
        {"page row 4 from another chip", cmdREAD, 4, Wrong, readPage, 2},
        {"page checksum", cmdREAD, 9, Sum, readPage, 6},
        {"page silent", cmdREAD, 0, Silent, readPage, -1},
        {"mda row 6 from another chip", cmdReadMDA, 6, Wrong, readMda, 6},
        {"mda row 9 from another chip", cmdReadMDA, 9, Wrong, readMda, 2},
        {"mda checksum", cmdReadMDA, 9, Sum, readMda, 6},
        {"mda silent", cmdReadMDA, 3, Silent, readMda, -1},
        {"lock without ack", cmdLOCK, -1, NoAck, lockPage, 6},
        {"lock silent", cmdLOCK, -1, Silent, lockPage, -1},
        {"mda lock from another chip", cmdLockMDA, -1, Wrong, lockMda, 2},
        {"mda lock without ack", cmdLockMDA, -1, NoAck, lockMda, 6},
        {"load silent", cmdLOAD, 5, Silent, loadPage, -1},
        {"audio without ack", cmdAUDIO_ON, -1, NoAck, audio, 6},
        {"mute from another chip", 15, -1, Wrong, mute, 2},
        {"tone from another chip", cmdTestTone, -1, Wrong, tone, 2},
        {"connected from another chip", cmdConnected, -1, Wrong, connected, 10},
        {"connected silent", cmdConnected, -1, Silent, connected, -1},
        {"detect sum", cmdDETECT, 1, Sum, detect, 6},
        {"detect from another chip", cmdDETECT, 0, Wrong, detect, 2},
        {"detect silent", cmdDETECT, 1, Silent, detect, -1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(driver.InitializeDriver(), 0);
        // The faults of the previous case are still armed here and must go before the clean Read,
        // which gives each case a known snapshot to start from.
        right->faults() = {};
        ASSERT_EQ(driver.Read(passAll), 0) << c.what;
        const PageWords snapshot = driver.state().cur().written_page_words;
        {
            // Row 6 now differs from what the driver holds, so skipping it shows in the sum.
            auto guard = right->lock();
            // With ten words to a row, word 60 is the first of MDA row 6. seal() follows the edit
            // so that the instrument's stored sums fit its content and the armed fault is the only
            // cause of an error.
            ++right->working().mda[60];
            right->working().seal();
        }
        // Exactly one of the four switches is on in each case; command and row narrow it to a
        // single exchange.
        vt::bench::Kestal4Faults f{};
        f.wrongWord = c.fault == Wrong;
        f.badSum = c.fault == Sum;
        f.silent = c.fault == Silent;
        f.noAck = c.fault == NoAck;
        f.command = c.command;
        f.row = c.row;
        right->faults() = f;
        const I2 expected = c.expected == -1 ? silence : c.expected;
        EXPECT_EQ(c.run(driver), expected) << c.what;
        // The snapshot tells Load which rows the instrument already has. If a failed transfer
        // renewed it, changed rows would count as sent and the next Load would leave them out.
        if (c.command == cmdREAD || c.command == cmdLOAD) {
            EXPECT_EQ(driver.state().cur().written_page_words, snapshot)
                << c.what << ": snapshot kept";
        }
    }
    right->faults() = {};
}

TEST_P(Kestal4OnTheBench, ForeignPlatformsOneOfEachLayout) {
    // The pages are what the chip answers to the detect frames, four words each; the last two
    // fields are what the decoded record must show.
    struct Case {
        int chip;
        I2 platform;
        std::vector<std::array<std::uint16_t, 4>> pages;
        I2 platformField;
        std::int32_t reserve1;
    };
    // The platform is the low byte of word 2, so 0x1207 gives 7, except for chip 82, which has it
    // in word 0: 0x0013. MANF_reserve_1 moves with the layout: word 3 of page 0 for chips 90 and
    // 89, word 1 of page 1 for 88 and 82, word 0 of page 1 for 84. The major version is the high
    // byte of 0x0401, so 4.
    const Case cases[] = {
        {90, 1, {{0x0012, 0x0401, 0x0001, 0x0AAA}, {1, 2, 3, 4}}, 1, 0x0AAA},
        {89,
         6,
         {{0x0012, 0x0401, 0x0006, 0x0AAA}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 0, 0, 0}},
         6,
         0x0AAA},
        {88, 7, {{0x0012, 0x0401, 0x1207, 0x0BBB}, {0x30, 0x31, 0x32, 0x33}, {}, {}}, 7, 0x31},
        {84, 10, {{0x0012, 0x0401, 0x000A, 0x0CCC}, {0x41, 2, 3, 4}, {}, {}}, 10, 0x41},
        {82, 19, {{0x0013, 0x0401, 0x0DDD, 0x0EEE}, {0x12, 0x51, 3, 4}, {}, {}}, 0x13, 0x51},
    };
    for (const Case& c : cases) {
        bench().insert(1, std::make_shared<ForeignDetectInstrument>(c.chip, c.pages));
        // Connected turns a foreign chip away with 10, yet Detect must still identify it through
        // the same driver.
        EXPECT_EQ(driver.Connected(), 10) << c.chip;
        Generic_Detect_data d{};
        ASSERT_EQ(driver.Detect(d), 0) << c.chip;
        EXPECT_EQ(d.Platform_ID, c.platformField) << c.chip;
        EXPECT_EQ(d.MANF_reserve_1, c.reserve1) << c.chip;
        EXPECT_EQ(d.AlgVer_Major, 4) << c.chip;
    }
    // Kestal6 answers its own page in 176-bit frames.
    bench().insert(1, std::make_shared<Kestal6Instrument>());
    EXPECT_EQ(driver.Connected(), 10);
    Generic_Detect_data k6{};
    ASSERT_EQ(driver.Detect(k6), 0);
    EXPECT_EQ(k6.Platform_ID, 20);
    EXPECT_EQ(k6.ModelID, 600);
    EXPECT_EQ(k6.MANF_ID, 7);
}

TEST_P(Kestal4OnTheBench, ValuesReadOutOfRangeTakeTheirTestSettings) {
    struct Case {
        const char* what;
        int word;
        // The value is already shifted into place and the mask clears the field first. For the
        // matrix gain, 7u << 9 is 0x0E00, which lies inside 0x7E00, so the other bits of word 12
        // survive.
        std::uint16_t value, mask;
        I2 result;
        const char* name;
        const char* message;
    };
    // Fields of the config answer 91, the program parameter matrix_gain answers 90.
    const Case cases[] = {
        {"time constants 12", 32, 12, 0x000F, 91, "Time_Constants", "set too high"},
        {"matrix gain 49", 12, 7u << 9, 0x7E00, 90, "matrix_gain", "set too high"},
        {"program 7 active", 35, 7, 0xFFFF, 91, "Active_PGM", "set too high"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(driver.InitializeDriver(), 0);
        ASSERT_EQ(driver.SetProgram(0), 0);
        {
            auto guard = right->lock();
            // Restoring working memory from the permanent copy removes the bad word of the
            // previous case, so that exactly one error is reported each time.
            right->working() = right->permanent();
            auto& w = right->working().page[static_cast<std::size_t>(c.word)];
            w = static_cast<std::uint16_t>((w & ~c.mask) | c.value);
            right->working().seal();
        }
        EXPECT_EQ(driver.Read(passParamsAndConfig), c.result) << c.what;
        ASSERT_EQ(driver.haveAnyParamErrors(), 1) << c.what;
        char name[20], message[100];
        // Fetching an error also removes it from the queue, so the count falls from 1 to 0.
        driver.GetNextParamError(name, message);
        EXPECT_STREQ(name, c.name) << c.what;
        EXPECT_STREQ(message, c.message) << c.what;
        EXPECT_EQ(driver.haveAnyParamErrors(), 0) << c.what;
    }
    // These values come from the last case of the loop, in which program 7 was read. The config
    // shows 0 in its place, and the program chosen with SetProgram(0) stays active. Starting from
    // -1 shows that the call really writes its result.
    Kestal4_Config cfg{};
    driver.Get_config(1, cfg);
    EXPECT_EQ(cfg.Active_PGM, 0);
    I2 program = -1;
    driver.Get_active_program(program);
    EXPECT_EQ(program, 0) << "a program past the five is not taken";
    ASSERT_EQ(driver.InitializeDriver(), 0);
    {
        auto guard = right->lock();
        // The field is the low four bits of word 32; the rest of the word is kept. The 12 is
        // refused with 91 and the setting 7 takes its place.
        right->working().page[32] =
            static_cast<std::uint16_t>((right->working().page[32] & ~0xFu) | 12u);
        right->working().seal();
    }
    ASSERT_EQ(driver.Read(passParamsAndConfig), 91);
    driver.Get_config(1, cfg);
    EXPECT_EQ(cfg.Time_Constants, 7);
}

TEST_P(Kestal4OnTheBench, FailedPageReadKeepsTheRowsDecodedButNotTheSnapshot) {
    // A clean read first, so that there is a snapshot which the failed read could spoil.
    ASSERT_EQ(driver.Read(passParamsAndConfig), 0);
    const PageWords snapshot = driver.state().cur().written_page_words;
    {
        auto guard = right->lock();
        // A page row has four words, so word 1 is in row 0 and word 20 in row 5. The fault at row
        // 4 lies between them: the first edit arrives before the failure, the second is never
        // fetched. 0x3333 is four codes of 3, four bits each.
        right->working().page[1] = 0x3333;   // row 0: program 0 bands 1-4 at code 3
        right->working().page[20] = 0x0005;  // row 5: program 3's cut word
        right->working().seal();
    }
    right->faults() = {.wrongWord = true, .command = cmdREAD, .row = 4};
    EXPECT_EQ(driver.Read(passParamsAndConfig), 2);
    right->faults() = {};
    const Kestal4_Params p = params();
    EXPECT_EQ(p.BEQ1_gain[0], 3) << "row 0 was decoded";
    EXPECT_EQ(p.Low_Cut[3], 0) << "row 5 never arrived";
    EXPECT_EQ(driver.state().cur().written_page_words, snapshot);
}

TEST_P(Kestal4OnTheBench, EngineRefusesWhatItDoesNotSend) {
    // The engine works on the driver's own state and box layer, so it runs under the box and ear
    // chosen in SetUp.
    Engine engine{driver.state(), layer};
    // The number of commands seen by the instrument is noted first, since a refusal must come
    // before anything is sent and not merely return a code.
    const auto before = right->commands().size();
    EXPECT_EQ(engine.run_command(cmdLOAD, 1), 3);
    EXPECT_EQ(engine.run_command(cmdLOAD, -3), 3);
    EXPECT_EQ(engine.run_command(cmdGetStatus), 3);
    EXPECT_EQ(engine.run_command(cmdDETECT), 3);
    EXPECT_EQ(engine.run_command(cmdDetectOld), 3);
    EXPECT_EQ(engine.run_mda_command(cmdREAD), 3);
    EXPECT_EQ(engine.read_foreign_detect(21), 2);
    EXPECT_EQ(engine.read_foreign_detect(2), 2);
    EXPECT_EQ(right->commands().size(), before) << "nothing sent";
    // This command is sent, so it has to follow the check of the count. The engine answers 1200
    // where the driver's Connected() answers 0.
    EXPECT_EQ(engine.run_command(cmdConnected), 1200);
}

TEST_P(Kestal4OnTheBench, PassCodesStayWithTheirEar) {
    {
        auto guard = left->lock();
        // Each ear gets a different code in MDA word 98. The right ear is read last, so if the
        // driver kept one code for both, the left Load would write 222 over the 111.
        left->working().mda[98] = 111;
        left->working().seal();
    }
    {
        auto guard = right->lock();
        right->working().mda[98] = 222;
        right->working().seal();
    }
    ASSERT_EQ(driver.Set_RL_channel(0), 0);
    ASSERT_EQ(driver.Read(passAll), 0);
    ASSERT_EQ(driver.Set_RL_channel(1), 0);
    ASSERT_EQ(driver.Read(passAll), 0);
    ASSERT_EQ(driver.Set_RL_channel(0), 0);
    ASSERT_EQ(driver.Load(passAll), 0);
    auto guard = left->lock();
    EXPECT_EQ(left->working().mda[98], 111) << "the left load carries the left ear's code";
}

// A foreign instrument whose first detect frame goes unanswered.
class FirstFrameSilent final : public vt::bench::Instrument {
public:
    std::optional<vt::bench::Bits> answer(const vt::bench::Request& r) override {
        // The length is tested first, so a short request is not indexed past its end. Because the
        // frame count is raised only for detect frames, other commands do not use up the one
        // silence.
        const bool detectFrame = r.bits.size() > 4 && r.bits[2] == 1;  // command 4
        if (detectFrame && frames_++ == 0) return std::nullopt;
        return inner_.answer(r);
    }

private:
    // Page 1 has four different values, so the test can tell which word ends up in MANF_reserve_1:
    // for chip 88 it is word 1, the 6.
    ForeignDetectInstrument inner_{88, {{0x0012, 0x0401, 0x1207, 0}, {5, 6, 7, 8}, {}, {}}};
    int frames_ = 0;
};

TEST_P(Kestal4OnTheBench, ForeignDetectAnswersTheFirstFailingFrame) {
    bench().insert(1, std::make_shared<FirstFrameSilent>());
    Generic_Detect_data d{};
    d.ModelID = -5;
    const I2 rc = driver.Detect(d);
    EXPECT_NE(rc, 0) << "a read whose frame 0 failed is no detection";
    EXPECT_EQ(d.ModelID, -5) << "the caller's record is not written";
    // Detect goes on after the silent frame and decodes the later ones into the driver's state,
    // but its result is still the failure. Only the caller's copy is withheld.
    EXPECT_EQ(driver.state().cur().detect.MANF_reserve_1, 6)
        << "the frames that arrived are decoded";
}

TEST(Kestal4OnNoahlink, FrameLengthsFollowTheCommand) {
    // This test does not use the fixture, so it sets up the folder and the bench itself and has to
    // undo both at the end.
    vt::paths::setProgramFolder(vt::test::binDir());
    Bench::instance().reset();
    Bench::instance().insert(1, std::make_shared<Kestal4Instrument>());
    Bench::instance().insert(0, std::make_shared<ForeignDetectInstrument>(
                                    88, std::vector<std::array<std::uint16_t, 4>>{}));
    vt::boxes::BoxLayer layer{vt::boxes::kestal4_profile};
    Kestal4Driver driver{layer};
    ASSERT_EQ(driver.Set_interface_type(3), 0);
    ASSERT_EQ(driver.Set_RL_channel(1), 0);
    ASSERT_EQ(driver.InitializeDriver(), 0);
    // Dropping the calls made so far keeps the traffic of the initialisation out of the
    // comparison.
    Bench::instance().clearCalls();
    EXPECT_EQ(driver.Connected(), 0);
    EXPECT_EQ(driver.Mute(), 0);
    EXPECT_EQ(driver.TestTone(1), 0);
    Generic_Detect_data d{};
    EXPECT_EQ(driver.Detect(d), 0);
    ASSERT_EQ(driver.Set_RL_channel(0), 0);
    EXPECT_EQ(driver.Detect(d), 0);
    // In order of the calls: Connected and Mute take 16 each, TestTone 80, and Detect on the right
    // ear 16 and then two of 176. On the left ear the foreign chip gets 16 and then four of 80.
    // The first argument is the ear.
    const std::vector<std::string> expected = {
        "_nl_readwrite(1,16,0)", "_nl_readwrite(1,16,0)",  "_nl_readwrite(1,80,0)",
        "_nl_readwrite(1,16,0)", "_nl_readwrite(1,176,0)", "_nl_readwrite(1,176,0)",
        "_nl_readwrite(0,16,0)", "_nl_readwrite(0,80,0)",  "_nl_readwrite(0,80,0)",
        "_nl_readwrite(0,80,0)", "_nl_readwrite(0,80,0)"};
    std::vector<std::string> exchanges;
    // The log also records calls that exchange no frame, so only entries that begin with the
    // exchange function's name are compared.
    for (const auto& call : Bench::instance().calls(Box::Noahlink))
        if (call.rfind("_nl_readwrite", 0) == 0) exchanges.push_back(call);
    EXPECT_EQ(exchanges, expected);
    driver.Close();
    Bench::instance().reset();
    vt::paths::setProgramFolder({});
}

TEST(Kestal4OnEMiniTec, FailedTimingCheckComesBeforeAnyFrame) {
    vt::paths::setProgramFolder(vt::test::binDir());
    Bench::instance().reset();
    auto chip = std::make_shared<Kestal4Instrument>();
    Bench::instance().insert(0, chip);
    vt::boxes::BoxLayer layer{vt::boxes::kestal4_profile};
    Kestal4Driver driver{layer};
    ASSERT_EQ(driver.Set_interface_type(5), 0);
    ASSERT_EQ(driver.InitializeDriver(), 0);
    // The fault is switched on after the initialisation, which has to succeed. Mute and Read must
    // then both answer 2, and the chip's empty command log proves that neither sent a frame first.
    Bench::instance().box(Box::EMiniTec).timingFailure = true;
    EXPECT_EQ(driver.Mute(), 2);
    EXPECT_EQ(driver.Read(passAll), 2);
    EXPECT_TRUE(chip->commands().empty());
    driver.Close();
    Bench::instance().reset();
    vt::paths::setProgramFolder({});
}

// Each TEST_P above runs once for each box. The last argument makes the box name the end of the
// test's name, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Boxes, Kestal4OnTheBench,
                         ::testing::Values(BoxCase{"HiPro", 0}, BoxCase{"Noahlink", 3},
                                           BoxCase{"EMiniTec", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
