#pragma once
// What the drivers' response models share: the 65-point frequency grid, its eleven target
// points, the built-in microphone and receiver curves, the high-cut table and the matrix-gain
// split of the page.
#include <array>

namespace vt::boxes {

constexpr int kResponsePoints = 65;
using ResponseCurve = std::array<float, kResponsePoints>;

// Point i at 198.425 x 2^(i/12) Hz, as a power.
float grid_frequency(int point);
// The same grid formed by repeated multiplication in 32-bit floats.
const ResponseCurve& grid_frequencies_by_steps();

// Grid points of the eleven target frequencies (198.4 Hz .. 8000 Hz).
inline constexpr std::array<int, 11> kTargetPoints{0, 4, 16, 23, 28, 35, 40, 47, 52, 59, 64};

// Built-in curves in dB, point 0 first; each receiver sits `receiver_offset_db` above the base
// curve (Kestal4's receiver +10 dB).
const ResponseCurve& default_mic_response();
ResponseCurve default_rec_response(float receiver_offset_db = 0.0f);

// Attenuation in dB of the twelve channels for each high-cut setting 0-6 (0: none).
inline constexpr float kHighCutDb[7][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, -0.66f, -2, -3.2f, -4.1f},
    {0, 0, 0, 0, 0, 0, 0, -3, -5, -7, -9, -10.5f},
    {0, 0, 0, 0, 0, 0, -4, -7, -9, -11, -13, -14.5f},
    {0, 0, 0, 0, 0, -5, -8, -11, -13, -15, -17, -18.5f},
    {0, 0, 0, 0, -5, -9, -12, -15, -17, -19, -21, -22.5f},
    {0, 0, 0, -4, -9, -13, -16, -19, -21, -23, -25, -26.5f},
};

// matrix_gain 0-47 as the page carries it: coarse (47 - g) / 6 and fine g - (7 - coarse) x 6.
struct MatrixSteps {
    int coarse;
    int fine;
};
constexpr MatrixSteps split_matrix_gain(int gain) {
    const int coarse = (47 - gain) / 6;
    return {coarse, gain - (7 - coarse) * 6};
}
constexpr int join_matrix_gain(int coarse, int fine) {
    return (7 - coarse) * 6 + fine;
}

}  // namespace vt::boxes
