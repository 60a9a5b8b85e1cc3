#include "Kestal4State.h"

#include "Kestal4Fields.h"
#include "drivers/common/ResponseModel.h"

namespace kestal4 {

namespace {
constexpr float kReceiverOffsetDb = 10.0f;
}  // namespace

void init_fitting_defaults(DriverState& s) {
    for (EarState& e : s.ears) {
        // The facade initialises after every side switch and every detection: an ear the open
        // box already serves, or one read since its own detection, keeps its records, factory
        // words and guards.
        e.matrix_gain_ceiling = 0;
        e.saturation_level = 883883.0f;
        e.rec_response = vt::boxes::default_rec_response(kReceiverOffsetDb);
        e.mic_response = vt::boxes::default_mic_response();
        if (e.ear_state != stateNotInitialised) continue;
        e.mda_guard.reopened();
        if (!e.page_guard.reopened()) continue;
        Kestal4_Params& p = e.params;
        for (int q = 0; q < kPrograms; ++q) {
            p.input_mux[q] = 1;
            p.preamp_gain0[q] = 4;
            p.preamp_gain1[q] = 4;
            for (auto f : kRatioFields) (p.*f)[q] = 0;
            p.threshold[q] = 6;
            p.Low_Cut[q] = 0;
            p.High_Cut[q] = 0;
            p.matrix_gain[q] = 15;
            for (auto f : kBandFields) (p.*f)[q] = 12;
            p.MPO_level[q] = 1;
            p.Noise_Reduction[q] = 0;
            p.FBC_Enable[q] = 0;
        }
        e.config = Kestal4_Config{};
        e.ear_platform_id = 8;
    }
    for (int c = 0; c < 4; ++c) s.channel_weights[static_cast<std::size_t>(c)].fill(0.000001f);
    const int firsts[] = {0, 24, 39, 52, 65};
    for (int c = 0; c < 4; ++c)
        for (int i = firsts[c]; i < firsts[c + 1]; ++i)
            s.channel_weights[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = 1.0f;
    for (int h = 0; h < 7; ++h)
        for (int k = 0; k < 12; ++k) s.high_cut_table[h][k] = vt::boxes::kHighCutDb[h][k];
}

}  // namespace kestal4
