// The main form's tone playback, with the dummy audio driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "logiclayer/wnMain.h"
#include "platform/EventLoop.h"
#include "platform/Sound.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The form opens its tones by paths relative to the working directory, so each test works in a
// temporary folder whose "sound" is a link to the shipped one. SDL's dummy driver plays without a
// sound device.
class TonePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SetLogFile(dir_ / "log.txt");
        previous_ = fs::current_path();
        fs::create_directory_symlink(vt::test::binDir() / "sound", dir_ / "sound");
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        // The working directory is left before dir_ is destroyed with the fixture.
        fs::current_path(previous_);
        SetLogFile({});
    }
    vt::test::TempDir dir_;
    fs::path previous_;
    vt::EventLoop loop_;
};

TEST_F(TonePlayback, TheEarPicksTheToneFileAndTheOppositeNoise) {
    TfmMain form(loop_, {});
    // Ear 1 gives the prefix r and the noise file of the other side, l; frequency and level
    // complete the tone's name.
    ASSERT_TRUE(form.PlayToneCallback(1, 1000, 40, 0, 0, 500, true));
    EXPECT_EQ(form.mpTone().file(), fs::path("sound/r_1000_40.mp3"));
    EXPECT_EQ(form.mpNoise().file(), fs::path("sound/noise_l.mp3"));
    EXPECT_TRUE(form.mpTone().playing());
    EXPECT_TRUE(form.mpNoise().playing());

    // The next tone stops the noise when it asks for none.
    ASSERT_TRUE(form.PlayToneCallback(0, 250, 20, 0, 0, 0, false));
    EXPECT_EQ(form.mpTone().file(), fs::path("sound/l_250_20.mp3"));
    EXPECT_FALSE(form.mpNoise().playing());
}

TEST_F(TonePlayback, AMissingFileOrUnknownEarAnswersFalseAndSaysWhy) {
    TfmMain form(loop_, {});
    EXPECT_FALSE(form.PlayToneCallback(0, 1234, 40, 0, 0, 0, false));
    EXPECT_FALSE(form.PlayToneCallback(2, 1000, 40, 0, 0, 0, false)) << "no file for a third ear";
    EXPECT_NE(vt::test::readFile(dir_ / "log.txt").find("l_1234_40.mp3"), std::string::npos);
    // This removes just the link, not the shipped files. The tone asked for next does exist there,
    // so the failure comes from the missing folder.
    fs::remove(dir_ / "sound");
    EXPECT_FALSE(form.PlayToneCallback(0, 1000, 40, 0, 0, 0, true));
}

}  // namespace

namespace {

TEST_F(TonePlayback, TheToneRepeatsAfterEachEndWhileTheNoiseRunsOn) {
    setenv("VELTARO_TIME_SCALE", "1", 1);  // the gap is a timer of its own
    TfmMain form(loop_, {});
    ASSERT_TRUE(form.PlayToneCallback(0, 1000, 60, 0, 0, 20, true));
    // Watch the half-second tone end and start again; the noise (two seconds) never stops.
    int ends = 0, restarts = 0;
    // The tone already plays when the watch begins, so its first start is not counted as a
    // restart.
    bool wasPlaying = true, noiseStopped = false;
    loop_.startTimer(
        std::chrono::milliseconds(5),
        [&] {
            // Looks every 5 ms, shorter than the gap of 20, and counts changes between two looks:
            // playing to silent is an end, silent to playing a restart.
            bool playing = form.mpTone().playing();
            if (wasPlaying && !playing) ++ends;
            if (!wasPlaying && playing) ++restarts;
            wasPlaying = playing;
            if (!form.mpNoise().playing()) noiseStopped = true;
            if (restarts == 2) loop_.quit();
        },
        true);
    // If the tone never repeats, the loop ends here and the count below fails instead of the test
    // hanging.
    loop_.startTimer(std::chrono::seconds(10), [&] { loop_.quit(); });
    loop_.run();
    setenv("VELTARO_TIME_SCALE", "0", 1);
    EXPECT_EQ(restarts, 2);
    EXPECT_GE(ends, 2);
    EXPECT_FALSE(noiseStopped);
}

}  // namespace
