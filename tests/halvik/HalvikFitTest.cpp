// Display texts, target interpolation, channel stepping, the finishing corrections and the
// response of the chip object.
#include <cmath>
#include <limits>

#include "HalvikChipFixture.h"

namespace {

using halviktest::HalvikChipTest;
using namespace HalvikCore_TLB;

// A parameter whose kind, value, unit and scale a test sets.
class FakeParameter final : public IParameter2 {
public:
    FakeParameter(std::int32_t kind, double real, std::string unit, std::string text = {})
        : kind_(kind), real_(real), unit_(std::move(unit)), text_(std::move(text)) {}
    const char* ErrorDescription() override { return "fake"; }
    // The one-line overrides store their result and then return S_OK through the comma operator.
    HRESULT GetName(std::string* name) override { return *name = "Fake", S_OK; }
    HRESULT Kind(std::int32_t* kind) override { return *kind = kind_, S_OK; }
    // The raw value does not matter: the scale and the item list below ignore it and return what
    // the constructor was given, so a test controls the shown text directly.
    HRESULT GetValue(std::int32_t* value) override { return *value = 3, S_OK; }
    HRESULT SetValue(std::int32_t) override { return S_OK; }
    HRESULT GetMin(std::int32_t* value) override { return *value = 0, S_OK; }
    HRESULT GetMax(std::int32_t* value) override { return *value = 9, S_OK; }
    HRESULT Scale(Ref<IScale>* scale) override;
    HRESULT Unit(std::string* unit) override { return failUnit ? E_FAIL : (*unit = unit_, S_OK); }
    HRESULT Items(Ref<IItems>* items) override;
    bool failUnit = false;

private:
    struct Scaled final : IScale {
        explicit Scaled(double real) : real(real) {}
        const char* ErrorDescription() override { return ""; }
        HRESULT ToReal(std::int32_t, double* value) override { return *value = real, S_OK; }
        double real;
    };
    struct Listed final : IItems {
        explicit Listed(std::string text) : text(std::move(text)) {}
        const char* ErrorDescription() override { return ""; }
        HRESULT GetText(std::int32_t, std::string* out) override { return *out = text, S_OK; }
        std::string text;
    };
    std::int32_t kind_;
    double real_;
    std::string unit_, text_;
};

HRESULT FakeParameter::Scale(Ref<IScale>* scale) {
    *scale = std::make_shared<Scaled>(real_);
    return S_OK;
}
HRESULT FakeParameter::Items(Ref<IItems>* items) {
    *items = std::make_shared<Listed>(text_);
    return S_OK;
}

TEST(HalvikText, DisplayTextsShowImpedancesAsOpenOrShortAndNumbersInGeneralFormat) {
    struct Case {
        std::int32_t Kind;
        double Real;
        const char* Unit;
        const char* Text;
        const char* Cached;  // DisplayText with unit
        const char* Plain;   // DisplayText without unit
        const char* Shown;   // ParameterText with unit
    };
    // Only the units kOhms and k turn large and small numbers into Open and Short; 1000.5 dB stays
    // a number. The Short limit lies between 0.15 and 0.16. Numbers keep 15 significant digits.
    // Kind 2 is neither numeric nor a list, so it has no text and only its unit appears.
    const Case cases[] = {
        {kindNumeric, 1000.5, "kOhms", "", "(Open)", "(Open)", "Open kOhms"},
        {kindNumeric, 0.15, "k", "", "(Short)", "(Short)", "Short k"},
        {kindNumeric, 0.16, "kOhms", "", "0.16kOhms", "0.16", "0.16 kOhms"},
        {kindNumeric, 1000.5, "dB", "", "1000.5dB", "1000.5", "1000.5 dB"},
        {kindNumeric, 1.0 / 3, "", "", "0.333333333333333", "0.333333333333333",
         "0.333333333333333"},
        {kindList, 0, "", "Directional", "Directional", "Directional", "Directional"},
        {kindListB, 0, "ms", "40", "40ms", "40", "40 ms"},
        {2, 0, "dB", "", "dB", "", " dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Unit) + " " + std::to_string(c.Real) + " " + c.Text);
        auto parameter = std::make_shared<FakeParameter>(c.Kind, c.Real, c.Unit, c.Text);
        EXPECT_EQ(halvik::DisplayText(parameter, true), c.Cached);
        EXPECT_EQ(halvik::DisplayText(parameter, false), c.Plain);
        EXPECT_EQ(halvik::ParameterText(parameter, true), c.Shown);
    }
    auto failing = std::make_shared<FakeParameter>(kindNumeric, 2.5, "dB");
    failing->failUnit = true;
    // The unit is fetched even when it is not wanted, so its failure throws here too.
    // ParameterText swallows the failure instead.
    EXPECT_THROW(halvik::DisplayText(failing, false), std::exception);
    EXPECT_EQ(halvik::ParameterText(failing, true), "") << "a failure leaves what was built";
}

TEST(HalvikText, NumbersReadInTheCLocaleOnly) {
    std::int32_t whole = 0;
    EXPECT_TRUE(halvik::ParseWhole("-12", whole));
    EXPECT_EQ(whole, -12);
    // The whole text has to be a number that fits 32 bits: a trailing blank, a fraction or an
    // overflow is refused.
    for (const char* text : {"", "12.5", "12 ", "x", "99999999999"})
        EXPECT_FALSE(halvik::ParseWhole(text, whole)) << text;
    double number = 0;
    EXPECT_TRUE(halvik::ParseNumber("65.5", number));
    EXPECT_EQ(number, 65.5);
    // 1e400 exceeds the range of a double, and nan is refused although the standard parsers accept
    // it.
    for (const char* text : {"65,5", "abc", "1e400", "nan", ""})
        EXPECT_FALSE(halvik::ParseNumber(text, number)) << text;
}

TEST(HalvikText, ResponseLevelsRoundHalvesToEvenAndSaturate) {
    // Two neighbouring halves are needed: 72.5 goes down and 73.5 up, which neither rounding up
    // nor truncation does.
    EXPECT_EQ(halvik::ResponseLevel(72.5), 72);
    EXPECT_EQ(halvik::ResponseLevel(73.5), 74);
    EXPECT_EQ(halvik::ResponseLevel(-2.5), -2);
    EXPECT_EQ(halvik::ResponseLevel(1e9), 32767);
    EXPECT_EQ(halvik::ResponseLevel(-1e9), -32768);
    EXPECT_EQ(halvik::ResponseLevel(std::numeric_limits<double>::infinity()), 32767);
    // NaN has no nearest level and no side to saturate to, so it is an error, unlike infinity.
    EXPECT_THROW(halvik::ResponseLevel(std::nan("")), std::exception);
}

TAutofitTarget Flat(float at50, float at80) {
    TAutofitTarget target{};
    for (int i = 0; i < AudiometricPoints; ++i) {
        target.sng50[i] = at50;
        target.sng80[i] = at80;
    }
    return target;
}

TEST_F(HalvikChipTest, TargetsAreInterpolatedBetweenTheAudiometricFrequencies) {
    for (int i = 0; i < AudiometricPoints; ++i) {
        // Each gain is ten times its index, so a result names its place: 65 lies between index 6
        // (2000 Hz) and index 7 (3000 Hz).
        chip->Target.sng50[i] = static_cast<float>(10 * i);
        chip->Target.sng80[i] = static_cast<float>(-i);
    }
    // Below the lowest frequency the first value holds; nothing is extrapolated.
    EXPECT_EQ(chip->TargetAt(100, 50), 0);
    EXPECT_EQ(chip->TargetAt(125, 50), 0);
    EXPECT_EQ(chip->TargetAt(8000, 50), 100);
    EXPECT_EQ(chip->TargetAt(2500, 50), 65) << "midway between 2000 and 3000 Hz";
    EXPECT_EQ(chip->TargetAt(2500, 80), -6.5);
    // The interpolation is linear in Hz, unlike the audiogram's logarithmic axis: 200 Hz lies 75
    // of the 125 Hz from 125 to 250, which gives 6.
    EXPECT_FLOAT_EQ(static_cast<float>(chip->TargetAt(200, 50)), 10 * 75.0f / 125);
}

TEST_F(HalvikChipTest, AChannelOnItsTargetIsLeftAndOneAtItsBoundDoesNotMove) {
    Ready(1, "angel4");
    TAutofitTarget target = Flat(0, 0);
    const int points[] = {1, 2, 4, 5};  // 250, 500, 1000 and 1500 Hz: the channel frequencies
    // Taking the targets from the present gains leaves no difference to step away, so any write to
    // an LLGAIN parameter would be a mistake.
    for (int p : points)
        target.sng50[p] = static_cast<float>(chip->GainAt(50, halvik::TargetFrequencies[p]));
    chip->Target = target;
    halvikcore::clearCalls();
    chip->StepChannelGains(1, 50);
    for (const auto& call : halvikcore::calls())
        EXPECT_EQ(call.find("SetValue(LLGAIN"), std::string::npos) << call;

    chip->Target = Flat(60, 60);
    // SetParamValue addresses a parameter by its place in the cache, so the slot is looked up by
    // name.
    const std::int32_t slot = [&] {
        for (std::size_t i = 0; i < chip->ParamCache.size(); ++i)
            if (chip->ParamCache[i].Name == "LLGAIN1") return static_cast<std::int32_t>(i);
        return -1;
    }();
    std::string text;
    // 40 is the upper bound, and the 60 dB target still asks for more. Stepping has to stop at the
    // bound rather than try 41.
    ASSERT_EQ(chip->SetParamValue(40, text, slot), 0);
    halvikcore::clearCalls();
    chip->StepChannelGains(1, 50);
    EXPECT_THAT(halvikcore::calls(), ::testing::Not(::testing::Contains("SetValue(LLGAIN1,41)")));
    // Stepping changes library parameters, so the cache is rebuilt before Value reads from it.
    chip->BuildParamCache();
    EXPECT_EQ(Value("LLGAIN1"), 40);
}

TEST_F(HalvikChipTest, ChannelSteppingEndsWhenTheLibraryRefusesToMoveAValue) {
    Ready(0);
    chip->Target = Flat(60, 60);
    // The large count makes the refusal last for the whole run; a single failure would let the
    // next step through and hide an endless loop.
    halvikcore::failCall("SetValue:LLGAIN1", 1000000);
    chip->StepChannelGains(1, 50);  // would loop for ever on a value that never moves
    chip->BuildParamCache();
    EXPECT_EQ(Value("LLGAIN1"), 20);
    EXPECT_EQ(Value("LLGAIN2"), 40) << "the other channels still step";
}

TEST_F(HalvikChipTest, AutofitBringsEachChannelToItsTargetWithinAStep) {
    for (const char* library : {"3910", "angel4"}) {
        SCOPED_TRACE(library);
        const std::int16_t side = std::string(library) == "3910" ? 0 : 1;
        // A new chip object keeps the library, cache and images of the first round out of the
        // second.
        chip = std::make_unique<halvik::THalvikChip>();
        Ready(side, library);
        ASSERT_EQ(chip->Autofit(Flat(20, 12)), 0);
        EXPECT_EQ(Value("WidebandGain"), 19);
        // The 3910 library has eight channels, the angel4 library four. Both use the first entries
        // of the same frequency table.
        const int n = side == 0 ? 8 : 4;
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(Value("LTH" + std::to_string(k)), 5);
            EXPECT_EQ(Value("UTH" + std::to_string(k)), 5);
            const double f = halvik::ChannelFrequencies[k - 1];
            // Gains move in whole steps, so a channel can end up to 1 dB off its target.
            EXPECT_NEAR(chip->GainAt(50, f), 20, 1) << "channel " << k;
            EXPECT_NEAR(chip->GainAt(80, f), 12, 1) << "channel " << k;
        }
        EXPECT_EQ(Value(side == 0 ? "2.5kHz" : "AGCO"), side == 0 ? 9 : 30);
    }
}

TEST_F(HalvikChipTest, FinishFit3910RaisesTheHighBandsWithinTheirRoom) {
    Ready(0);
    TAutofitTarget target = Flat(20, 12);
    // Targets this far below the gain cannot be reached, so the bands run on until their own
    // limits stop them.
    target.sng50[8] = target.sng50[9] = -20;  // 4000 and 6000 Hz
    target.sng80[8] = target.sng80[9] = -20;
    chip->Target = target;
    chip->FinishFit3910();
    chip->BuildParamCache();
    EXPECT_EQ(Value("5kHz"), 20) << "5 kHz stops 5 below its maximum";
    EXPECT_EQ(Value("5.5kHz"), 24);
    EXPECT_EQ(Value("6kHz"), 24);
    const std::int32_t hl8 = Value("HLGAIN8");
    EXPECT_LT(hl8, 15);
    EXPECT_EQ((15 - hl8) % 2, 0) << "HLGAIN8 moves in steps of 2";
    // From 15 in steps of 2 the values stay odd. The last step may start at 3 and ends at 1.
    EXPECT_GE(hl8, 1) << "and keeps 3 above its minimum before a step";
}

TEST_F(HalvikChipTest, FinishFitAngel4LowersHighBandGainsOnlyBeyondTheirMargin) {
    Ready(1, "angel4");
    TAutofitTarget target = Flat(12, 7);  // the gains of the defaults at every frequency
    target.sng50[8] = 9;                  // 4000 Hz: 3 dB below
    chip->Target = target;
    chip->FinishFitAngel4();
    chip->BuildParamCache();
    EXPECT_EQ(Value("4 kHz"), 7) << "4 kHz stops within 2 dB of its target";
    // At 5 kHz the target is halfway between 9 at 4000 Hz and 12 at 6000 Hz, so 10.5.
    EXPECT_EQ(Value("5 kHz"), 8) << "5 kHz reaches its interpolated target";
    EXPECT_EQ(Value("3 kHz"), 6);
    EXPECT_EQ(Value("HLGAIN3"), 15);
    EXPECT_EQ(Value("LLGAIN3"), 20);
}

TEST_F(HalvikChipTest, TheResponseIsTheOutputLevelAtSixtyFivePoints) {
    Ready(0);
    std::int16_t buffer[70];
    // The marker shows which elements were written. The buffer is longer than the 65 points so
    // that a write past the end of the response would be seen.
    std::fill(std::begin(buffer), std::end(buffer), std::int16_t{-999});
    ASSERT_EQ(chip->GetFRArray("60", buffer, 20), 0);
    EXPECT_NE(buffer[20], -999);
    EXPECT_EQ(buffer[21], -999) << "highest index 20 fills 21 values";
    ASSERT_EQ(chip->GetFRArray("60", buffer, 100), 0);
    EXPECT_NE(buffer[64], -999);
    EXPECT_EQ(buffer[65], -999) << "at most 65 values";
    ASSERT_EQ(chip->GetFRArray("50", buffer, 64), 0);
    // Point 40 is 2000 Hz. The level is the 50 dB input plus the gain there, rounded like
    // ResponseLevel with halves to even.
    EXPECT_EQ(buffer[40], std::nearbyint(50 + chip->GainAt(50, 2000)))
        << "output levels, not gains";
    // The second character is the letter O, so the text is not a number and is refused before a
    // response is computed.
    EXPECT_EQ(chip->GetFRArray("6O", buffer, 100), halvik::rcParamInvalid);
    halvikcore::failCall("Output");
    EXPECT_EQ(chip->GetFRArray("60", buffer, 100), halvik::rcDetectFailed);
}

}  // namespace
