/*
 * Supplies the frequency grid and the default microphone and receiver curves of the response
 * model. Both curves list 65 values in grid order, so an index means the same frequency in all of
 * them.
 */
#include "drivers/common/ResponseModel.h"

#include <cmath>

namespace vt::boxes {

namespace {
constexpr ResponseCurve kMic{
    -55.4f, -55.4f, -55.4f, -55.4f, -55.4f, -55.3f, -55.2f, -55.1f, -55.0f, -55.0f, -54.9f,
    -54.9f, -54.8f, -54.6f, -54.4f, -54.1f, -53.9f, -53.8f, -53.8f, -53.7f, -53.6f, -53.6f,
    -53.5f, -53.4f, -53.3f, -53.2f, -53.1f, -53.1f, -53.0f, -52.9f, -52.9f, -52.8f, -52.7f,
    -52.7f, -52.6f, -52.5f, -52.4f, -52.3f, -52.2f, -52.1f, -52.0f, -51.8f, -51.5f, -51.2f,
    -51.0f, -50.7f, -50.3f, -50.1f, -49.8f, -49.6f, -49.4f, -49.2f, -49.0f, -48.9f, -48.8f,
    -49.1f, -49.4f, -50.0f, -50.6f, -51.2f, -51.5f, -52.1f, -52.5f, -52.9f, -53.2f};
constexpr ResponseCurve kRec{
    96.2f,  96.7f,  97.2f,  97.7f,  98.3f,  98.8f,  99.1f,  99.6f,  99.9f,  100.3f, 100.7f,
    101.1f, 101.5f, 101.4f, 101.2f, 101.0f, 100.9f, 100.7f, 100.7f, 100.4f, 100.1f, 100.0f,
    99.7f,  99.3f,  98.9f,  98.6f,  98.5f,  98.0f,  97.6f,  97.1f,  96.9f,  96.7f,  96.3f,
    96.1f,  96.0f,  95.5f,  95.4f,  95.6f,  95.4f,  95.9f,  96.1f,  96.6f,  97.2f,  97.4f,
    97.9f,  97.8f,  97.4f,  97.0f,  94.7f,  93.0f,  91.2f,  89.7f,  88.0f,  87.0f,  85.9f,
    85.8f,  84.8f,  83.0f,  80.3f,  76.0f,  71.7f,  67.8f,  64.9f,  61.5f,  56.7f};
}  // namespace

// Twelve points make an octave: point 0 is 198.425 Hz, point 12 is 396.85 Hz and point 64 about
// 8000 Hz.
float grid_frequency(int point) {
    return 198.425f * std::pow(2.0f, static_cast<float>(point) / 12.0f);
}

// Builds the same grid by repeated multiplication. Rounding adds up along the way, so values can
// differ slightly from grid_frequency and should not be compared for equality. It is computed
// once, on the first call.
const ResponseCurve& grid_frequencies_by_steps() {
    static const ResponseCurve grid = [] {
        ResponseCurve g{};
        const float r = std::pow(2.0f, 1.0f / 12.0f);
        g[0] = 198.425f;
        for (int i = 1; i < kResponsePoints; ++i)
            g[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i - 1)] * r;
        return g;
    }();
    return grid;
}

const ResponseCurve& default_mic_response() {
    return kMic;
}

// Works on a copy, so the offset shifts every point of the result and leaves kRec unchanged.
ResponseCurve default_rec_response(float receiver_offset_db) {
    ResponseCurve c = kRec;
    for (float& v : c) v += receiver_offset_db;
    return c;
}

}  // namespace vt::boxes
