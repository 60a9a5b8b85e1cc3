// The response model and the fit of both platforms, without an instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "UlmarAutofit.h"
#include "UlmarModel.h"
#include "UlmarTestSupport.h"

namespace ulmar::test {
namespace {

// A driver whose box is the simulation: nothing reaches an instrument.
std::unique_ptr<Driver> simulated(const Platform& pf) {
    // The profile is chosen by the address of pf, not by its contents, so a copy of the Ulmar
    // platform would be given the BrannicNR profile.
    auto d = std::make_unique<Driver>(
        pf, &pf == &ulmar_platform() ? vt::boxes::ulmar_profile : vt::boxes::brannicnr_profile);
    d->Set_interface_type(vt::boxes::typeSimulation);
    d->Initialize();
    return d;
}

// With gain50 = 20 and gain80 = 10 the eleven points run from 20 to 30 and from 10 to 15, so
// despite its name the target has a slope, half as steep at 80 as at 50.
Ulmar_Target flat_target(float gain50, float gain80, I2 mpo = 110, I2 res = 0) {
    Ulmar_Target t{};
    for (int i = 0; i < 11; ++i) {
        t.sng50[i] = gain50 + static_cast<float>(i);  // rising towards the highs
        t.sng80[i] = gain80 + static_cast<float>(i) / 2;
    }
    t.MPO = mpo;
    t.ResGain = res;
    return t;
}

TEST(UlmarModel, DefaultsEvaluateTheSameTwice) {
    auto d = simulated(ulmar_platform());
    Ulmar_Response a{}, b{};
    ASSERT_EQ(d->Get_FR_array(50, a.element), 0);
    ASSERT_EQ(d->Get_FR_array(50, b.element), 0);
    // A byte comparison is stricter than comparing floats: it also tells 0.0 from -0.0.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    for (float v : a.element) EXPECT_TRUE(std::isfinite(v));
    // The integer form is the float one in tenths, cut towards zero and not rounded: 12.39 gives
    // 123 and -0.57 gives -5.
    Ulmar_Response_Int tenths{};
    ASSERT_EQ(d->Get_IntFR_array(50, tenths.element), 0);
    for (int k = 0; k < kResponsePoints; ++k)
        EXPECT_EQ(tenths.element[k],
                  static_cast<I2>(std::trunc(static_cast<double>(a.element[k]) * 10.0)))
            << k;
}

// A step of 40 or -3 must give the very response of step 0, neither reading outside the table nor
// stopping at its nearest end.
TEST(UlmarModel, OutOfTableSettingsReadAsStepZeroAndTenthsSaturate) {
    auto d = simulated(ulmar_platform());
    const ParamIndex& p = ulmar_platform().p;
    Ulmar_Response base{}, odd{};
    auto& prm = d->state().cur().params;
    prm.f[p.High_Cut][0] = 0;
    prm.f[p.FB_Notch][0] = 0;
    d->Get_FR_array(50, base.element);
    prm.f[p.High_Cut][0] = 40;
    prm.f[p.FB_Notch][0] = -3;
    d->Get_FR_array(50, odd.element);
    EXPECT_EQ(std::memcmp(&base, &odd, sizeof base), 0);

    Ulmar_Response loud{};
    // 5000 is 50000 in tenths, past the 32767 an I2 can hold. A plain 16-bit wrap would give
    // -15536, so the expected 32767 shows that the value is clamped.
    for (float& v : loud.element) v = 5000.0f;
    d->Set_rec_response(loud.element);
    Ulmar_Response_Int tenths{};
    d->Get_IntFR_array(50, tenths.element);
    EXPECT_EQ(tenths.element[30], 32767);
}

// Measures what one step of MPO_level takes off the response. The BrannicNR platform runs twice
// because its step depends on the platform id: 4 for id 16 and 3 for id 22.
TEST(UlmarModel, OutputLimitStepsByPlatform) {
    struct Case {
        const Platform* pf;
        I2 platform;
        float step;
    };
    for (const Case c : {Case{&ulmar_platform(), 18, 4.0f}, Case{&brannicnr(), 16, 4.0f},
                         Case{&brannicnr(), 22, 3.0f}}) {
        auto d = simulated(*c.pf);
        ASSERT_EQ(d->Set_platform_id(c.platform), 0);
        auto& prm = d->state().cur().params;
        // Matrix gain 0 and all bands at 15 are the settings with the least attenuation, which
        // drives the output up to where the limit acts. The loop relies on the twelve band fields
        // lying next to each other from BEQ1_gain on.
        prm.f[c.pf->p.matrix_gain][0] = 0;
        for (int b = 0; b < 12; ++b) prm.f[c.pf->p.BEQ1_gain + b][0] = 15;
        Ulmar_Response open{}, limited{};
        prm.f[c.pf->p.MPO_level][0] = 0;
        d->Get_FR_array(100, open.element);
        prm.f[c.pf->p.MPO_level][0] = 1;
        d->Get_FR_array(100, limited.element);
        // The largest drop is taken because points that stay below the limit show less than the
        // full step, or none.
        float most = 0;
        for (int k = 0; k < kResponsePoints; ++k)
            most = std::max(most, open.element[k] - limited.element[k]);
        EXPECT_NEAR(most, c.step, 0.05) << c.pf->name << ' ' << c.platform;
    }
}

TEST(UlmarAutofit, BandStepsTiesAndTheEighthBand) {
    // Counting a band step as 2, as the sweep below does, 7 lies midway between 6 (step 12) and 8
    // (step 11), and the tie goes to 12. A deviation of 40 ends at the lowest step, which is 0
    // when the second argument is 15 and 1 when it is 14. The third argument is what comes back
    // when no step fits.
    EXPECT_EQ(band_for_deviation(7, 15, 9), 12);
    EXPECT_EQ(band_for_deviation(40, 15, 9), 0);
    EXPECT_EQ(band_for_deviation(40, 14, 9), 1);
    EXPECT_EQ(band_for_deviation(0, 15, 9), 15);
    EXPECT_EQ(band_for_deviation(500, 15, 9), 9);  // nothing within 100 dB: kept
}

// Low_Cut ends at 2 although LC_MAP is 1, so the expected values are fixed starting steps and not
// the map numbers copied over.
TEST(UlmarAutofit, MappedParametersKeepTheirFixedStart) {
    for (const Platform* pf : {&ulmar_platform(), &brannicnr()}) {
        auto d = simulated(*pf);
        // A reference to the driver's live config, so the last check of the loop sees what AutoFit
        // left there.
        auto& cfg = d->state().cur().config;
        cfg.w[pf->c.LC_MAP] = 1;
        cfg.w[pf->c.HC_MAP] = 2;
        cfg.w[pf->c.MPO_MAP] = 3;
        ASSERT_EQ(d->AutoFit(flat_target(20, 10)), 0);
        const auto& prm = d->state().cur().params;
        EXPECT_EQ(prm.f[pf->p.Low_Cut][0], 2) << pf->name;
        EXPECT_EQ(prm.f[pf->p.High_Cut][0], 2);
        EXPECT_EQ(prm.f[pf->p.MPO_level][0], 3);
        EXPECT_EQ(cfg.w[pf->c.LC_MAP], 1);
    }
}

TEST(UlmarAutofit, AFitLeavesTheConfigAndTheOtherProgramsAlone) {
    for (const Platform* pf : {&ulmar_platform(), &brannicnr()}) {
        auto d = simulated(*pf);
        auto& e = d->state().cur();
        e.config.w[pf->c.VC_MAP] = 1;
        e.config.w[pf->c.VC_Range] = 3;
        e.config.w[pf->c.VC_pos] = 7;
        e.active_program = 2;
        // Program 3 gets a nonzero value in all fields, so that a fit which cleared or overwrote
        // the other programs would show.
        for (int f = 0; f < kParamFields; ++f) e.params.f[f][3] = 1;
        // Real copies, needed because e refers to the state that AutoFit works on.
        const RawConfig config_before = e.config;
        const RawParams params_before = e.params;
        ASSERT_EQ(d->AutoFit(flat_target(25, 12, 105, 10)), 0);
        EXPECT_EQ(std::memcmp(&config_before, &e.config, sizeof config_before), 0) << pf->name;
        // Program 0 is left out because the fit writes its result there.
        for (int f = 0; f < kParamFields; ++f)
            for (int prog = 1; prog < 5; ++prog)
                EXPECT_EQ(e.params.f[f][prog], params_before.f[f][prog]) << f << ' ' << prog;
        // The program was set to 2 above: a fit does move the active program, to 0, the one it has
        // just filled.
        EXPECT_EQ(e.active_program, 0);
    }
}

// Over a sweep of audiograms every fitted step stays inside its table and more gain is asked
// of the fit for more loss.
TEST(UlmarAutofit, SaneFitsOverASweepOfTargets) {
    for (const Platform* pf : {&ulmar_platform(), &brannicnr()}) {
        // Starts high so that the first target has no earlier result to be held to.
        int last_attenuation = 100;
        for (float gain = 0; gain <= 40; gain += 5) {
            // A new driver for each target, so that no fit starts from the result of the one
            // before.
            auto d = simulated(*pf);
            ASSERT_EQ(d->AutoFit(flat_target(gain, gain / 2)), 0);
            const auto& prm = d->state().cur().params;
            for (int f = 0; f < kParamFields; ++f) {
                const int v = prm.f[f][0];
                EXPECT_TRUE(v >= 0 && v <= pf->param_max[static_cast<std::size_t>(f)])
                    << pf->name << " field " << f << " = " << v;
            }
            // Overall attenuation and band cuts together shrink as the target rises.
            int attenuation = prm.f[pf->p.matrix_gain][0];
            // The division is done band by band in whole numbers: a band at 10 adds 10 / 12 = 0,
            // one at 9 adds 1 and one at 0 adds 2. Small cuts therefore do not count, and the
            // twelve bands add at most 24.
            for (int b = 0; b < 12; ++b)
                attenuation += 2 * (15 - prm.f[pf->p.BEQ1_gain + b][0]) / 12;
            // Steps are coarse, so a rise of up to 2 from one target to the next is let through.
            EXPECT_LE(attenuation, last_attenuation + 2) << pf->name << " gain " << gain;
            last_attenuation = attenuation;
            Ulmar_Response r{};
            d->Get_FR_array(50, r.element);
            for (float v : r.element) EXPECT_TRUE(std::isfinite(v));
        }
    }
}

}  // namespace
}  // namespace ulmar::test
