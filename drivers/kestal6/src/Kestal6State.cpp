/*
 * Gives the driver's state its starting values. Constructing DriverState fills the microphone,
 * receiver and saturation data of both ears, but leaves the native record to setNativeDefaults,
 * which has to be called on it separately.
 */
#include "Kestal6State.h"

#include <algorithm>

#include "Kestal6Fields.h"
#include "drivers/common/ResponseModel.h"

namespace kestal6 {

DriverState::DriverState() {
    for (auto& e : ears) setFittingDefaults(e);
}

void setFittingDefaults(EarState& ear) {
    ear.mic = vt::boxes::default_mic_response();
    ear.rec = vt::boxes::default_rec_response();
    ear.saturation = 883883.0f;
}

void setNativeDefaults(Kestal6_Params& n) {
    using F = CommonFields<Kestal6_Params>;
    for (int p = 0; p < kPrograms; ++p) {
        for (auto band : F::beq) (n.*band)[p] = 18;
        // The native ratio is a real number, so no compression is 1.0 and not 0; classicRatioCode
        // turns it into code 0.
        for (int c = 0; c < kChannels; ++c) {
            (n.*NativeFields::gain[c])[p] = 0;
            (n.*RatioFields<Kestal6_Params>::ratio[c])[p] = 1.0f;
            (n.*F::tk[c])[p] = 0;
            (n.*F::expTK[c])[p] = 0;
            (n.*F::mpo[c])[p] = 1;
            (n.*F::timeConstants[c])[p] = 7;
        }
        n.matrix_gain[p] = 15;
        n.input_mux[p] = 0;
        n.preamp_gain0[p] = 4;
        n.preamp_gain1[p] = 4;
        n.Exp_Attack[p] = 0;
        n.Exp_Release[p] = 0;
        n.MPO_Attack[p] = 0;
        n.MPO_Release[p] = 0;
        n.Noise_Reduction[p] = 0;
        n.FBC_Enable[p] = 1;
    }
}

}  // namespace kestal6
