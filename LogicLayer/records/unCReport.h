#pragma once
// The hidden chart form of the printed report: one 300 x 300 audiogram per ear, painted with
// cairo without antialiasing so that every line stays one pixel wide.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vt::records {

// The print data's integer of a key, as the report and the charts both read it: a number, or a
// text of digits ("40"); absent, null or any other value reads 0. Nothing when the value lies
// beyond the 32-bit range, where no conversion is defined.
std::optional<std::int64_t> ReportInteger(const nlohmann::ordered_json& data,
                                          const std::string& key);

// An axis setting the position functions refuse.
class ChartAxisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TChartAxis {
    double Minimum = 0;
    double Maximum = 0;
    bool Logarithmic = false;
    bool Inverted = false;
};

// The plot rectangle in pixels; Right and Bottom are the last pixel row and column.
struct TChartRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

struct TChartColour {
    std::uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TChartColour&) const = default;
};

inline constexpr TChartColour clRed{255, 0, 0};
inline constexpr TChartColour clBlue{0, 0, 255};
inline constexpr TChartColour clBlack{0, 0, 0};
inline constexpr TChartColour clGray{128, 128, 128};
inline constexpr TChartColour clSilver{192, 192, 192};
inline constexpr TChartColour clWhite{255, 255, 255};

struct TLineSeries {
    std::string Title;
    bool Dotted = false;
    std::vector<std::pair<double, double>> Points;  // (frequency, level), ascending frequency
};

enum class EarSide { Right, Left };

struct TEarChart {
    std::string Title;
    TChartColour Colour;  // title, series and symbols
    EarSide Side = EarSide::Right;
    TChartAxis BottomAxis{125, 8000, true, false};
    TChartAxis LeftAxis{0, 125, false, true};
    TChartRect Plot;
    TLineSeries Series[3];  // ACL, BCL, UCL
};

// Owns a cairo image surface.
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const;
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

class TfrmCReport {
public:
    static constexpr int ChartSize = 300;
    static constexpr int Frequencies[11] = {125,  250,  500,  750,  1000, 1500,
                                            2000, 3000, 4000, 6000, 8000};

    TfrmCReport();

    TEarChart RightEar;
    TEarChart LeftEar;

    // Fills the six series from the thresholds of the print data; 0 or a missing key is no point.
    void DrawFromData(const nlohmann::ordered_json& data);
    // 0 renders LeftEar, 1 RightEar, as a BMP into the stream; any other number writes nothing.
    void SaveEarChart(int chart, std::ostream& stream);
    // The chart painted into a 300 x 300 RGB image; nullptr for a number other than 0 and 1.
    CairoSurface PaintEarChart(int chart);

    // Value -> pixel; raise ChartAxisError for an axis they cannot place values on.
    static int BottomAxisPos(const TChartAxis& axis, const TChartRect& plot, double value);
    static int LeftAxisPos(const TChartAxis& axis, const TChartRect& plot, double value);

private:
    void RightEarBeforeDrawAxes(cairo_t* canvas, const TEarChart& chart);
    void RightEarAfterDraw(cairo_t* canvas, const TEarChart& chart);
    void DrawLeftLabels(cairo_t* canvas, const TEarChart& chart);
    void DrawLeftLabel(cairo_t* canvas, const TEarChart& chart, double value, int y);
    void DrawBottomLabels(cairo_t* canvas, const TEarChart& chart);
    void DrawBottomLabel(cairo_t* canvas, const TEarChart& chart, double frequency, int x);
    void DrawSeriesSymbols(cairo_t* canvas, const TEarChart& chart, const TLineSeries& series,
                           TChartColour colour, EarSide side, int kind);
    void DrawSymbol(cairo_t* canvas, const TEarChart& chart, int symbol, TChartColour colour,
                    double frequency, double level);
};

// The BMP file of a 300 x 300 picture: 24 bits per pixel, rows bottom-up.
void WriteBmp(cairo_surface_t* image, std::ostream& stream);

}  // namespace vt::records
