/*
 * Turns the thresholds of the print data into two audiogram pictures, one for each ear. The
 * constructor fixes titles, colours, sides and plot area; DrawFromData then adds points to the
 * series, and PaintEarChart or SaveEarChart renders one ear. Painting runs from back to front:
 * white ground, grid with labels, series lines, title, symbols. Grid, lines and symbols all get
 * their pixels from BottomAxisPos and LeftAxisPos, so they agree with one another. DrawFromData
 * appends without clearing, so a second call on the same object adds to the points of the first.
 */
#include "unCReport.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

// fontconfig keeps its caches until the process ends; the leak checker of sanitizer builds
// would report them as leaks of every program that draws text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace vt::records {

std::optional<std::int64_t> ReportInteger(const nlohmann::ordered_json& data,
                                          const std::string& key) {
    constexpr double kLow = -2147483648.0, kHigh = 2147483647.0;
    auto it = data.find(key);
    if (it == data.end()) return 0;
    double value = 0;
    if (it->is_number_integer()) {
        // Unsigned values are tested in their own type first: 18446744073709551615 read as signed
        // would become -1 and pass the range test.
        if (it->is_number_unsigned()) {
            auto u = it->get<std::uint64_t>();
            return u <= static_cast<std::uint64_t>(kHigh) ? std::optional<std::int64_t>(u)
                                                          : std::nullopt;
        }
        auto n = it->get<std::int64_t>();
        return n >= kLow && n <= kHigh ? std::optional<std::int64_t>(n) : std::nullopt;
    } else if (it->is_number()) {
        // The fraction goes before the range test, so 40.9 reads 40 and 2147483647.5 still fits.
        value = std::trunc(it->get<double>());
    } else if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        char* end = nullptr;
        // strtoll sets errno only on failure, so an old ERANGE has to be cleared for the test
        // below to mean anything.
        errno = 0;
        // A leading number is read as the front end's library read it ("40dB" is 40).
        const long long n = std::strtoll(text.c_str(), &end, 10);
        // No digits at the start, as in "dB", counts as an absent value and not as one out of
        // range.
        if (end == text.c_str()) return 0;
        if (errno == ERANGE) return std::nullopt;
        value = static_cast<double>(n);
    } else {
        return 0;
    }
    // Written as a negated "inside" test so that NaN, which fails both comparisons, also ends
    // here. The cast below is then defined for whatever remains.
    if (!(value >= kLow && value <= kHigh)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

void CairoSurfaceDeleter::operator()(cairo_surface_t* surface) const {
    cairo_surface_destroy(surface);
}

namespace {

// Left and right of the plot leave room for the level labels and half an "8k"; the top for
// the title, the bottom for the frequency labels (margins 5).
constexpr TChartRect kPlot{32, 24, 286, 279};
constexpr int kMargin = 5;
constexpr double kTitlePixels = 12;
constexpr double kLabelPixels = 11;
const char* const kFont = "Liberation Sans";

void setColour(cairo_t* cr, TChartColour c) {
    // Cairo takes channels from 0 to 1, so 128 becomes about 0.502.
    cairo_set_source_rgb(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0);
}

// A one-pixel line through the centres of the pixels (x0, y0) and (x1, y1), both drawn. The
// pen is set up here and dropped after, so no line inherits another's style.
void drawLine(cairo_t* cr, int x0, int y0, int x1, int y1, TChartColour colour, bool dotted) {
    cairo_save(cr);
    setColour(cr, colour);
    cairo_set_line_width(cr, 1);
    if (dotted) {
        // One on, one off, with the first pixel off: the 'on' runs cover whole pixels.
        const double dash[] = {1.0, 1.0};
        // The offset 1.5 starts in the middle of the "off" half of the pattern. From the centre x0
        // + 0.5 the pen stays off until x0 + 1, then is on from x0 + 1 to x0 + 2, which is exactly
        // one pixel.
        cairo_set_dash(cr, dash, 2, 1.5);
        // A square cap would lengthen each dash by half a pixel at both ends and close the gaps.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    } else {
        // The square cap adds the half pixel beyond both centres, so the end pixels are covered in
        // full.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    }
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Text drawn at a pixel position, sized in pixels, without antialiasing like the lines.
class TextPen {
public:
    // The canvas is borrowed and must outlive the pen; the layout is owned and released by the
    // destructor.
    TextPen(cairo_t* cr, double pixels) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
        cairo_font_options_destroy(options);
        PangoFontDescription* font = pango_font_description_from_string(kFont);
        // An absolute size is in device units and does not depend on a screen resolution; 11
        // pixels are passed as 11 * 1024 = 11264.
        pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
        pango_layout_set_font_description(layout_, font);
        pango_font_description_free(font);
        // The font options were changed on the context after the layout was made, so the layout
        // must be told to drop what it derived from the old ones.
        pango_layout_context_changed(layout_);
    }
    ~TextPen() { g_object_unref(layout_); }
    // A copy would release the same layout twice.
    TextPen(const TextPen&) = delete;
    TextPen& operator=(const TextPen&) = delete;

    // Logical width and height of the text in pixels.
    std::pair<int, int> extent(const std::string& text) {
        // Both extent and draw set the text anew, so measuring one string does not affect the next
        // one drawn.
        pango_layout_set_text(layout_, text.c_str(), -1);
        int w = 0;
        int h = 0;
        pango_layout_get_pixel_size(layout_, &w, &h);
        return {w, h};
    }
    void draw(const std::string& text, int x, int y, TChartColour colour) {
        cairo_save(cr_);
        pango_layout_set_text(layout_, text.c_str(), -1);
        setColour(cr_, colour);
        // Pango puts the top left corner of the layout at this point, not the baseline of the
        // text.
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, layout_);
        cairo_restore(cr_);
    }

private:
    cairo_t* cr_;
    PangoLayout* layout_;
};

// The desktop's general number format for the whole values on these axes.
std::string generalText(double value) {
    char text[32];
    // "%.15g" drops trailing zeros and the point, so 40.0 gives "40".
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

double scaled(const TChartAxis& axis, double value) {
    // The 1 added keeps the logarithm finite at value 0. The base does not matter, because axisPos
    // uses only ratios of differences.
    return axis.Logarithmic ? std::log(1.0 + value) : value;
}

int roundPixel(double value) {
    return static_cast<int>(std::lround(value));
}

// Cairo's drawing calls return no status; the context keeps its first error and ignores later
// drawing. One check after the last step therefore covers them all.
void checkSurface(cairo_t* cr) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("chart drawing failed: ") +
                                 cairo_status_to_string(cairo_status(cr)));
    }
}

}  // namespace

// The axes keep the defaults of TEarChart; the left one is inverted, so greater levels lie lower
// in the picture.
TfrmCReport::TfrmCReport() {
    RightEar.Title = "R";
    RightEar.Colour = clRed;
    RightEar.Side = EarSide::Right;
    LeftEar.Title = "L";
    LeftEar.Colour = clBlue;
    LeftEar.Side = EarSide::Left;
    const char* kinds[3] = {"ACL", "BCL", "UCL"};
    // The index k means the same kind in DrawFromData and in the symbol tables of
    // DrawSeriesSymbols; a change of order has to be made in all three places.
    for (int k = 0; k < 3; ++k) {
        RightEar.Series[k].Title = std::string(kinds[k]) + "_R";
        LeftEar.Series[k].Title = std::string(kinds[k]) + "_L";
        RightEar.Series[k].Dotted = LeftEar.Series[k].Dotted = (k == 1);
    }
    RightEar.Plot = LeftEar.Plot = kPlot;
}

void TfrmCReport::DrawFromData(const nlohmann::ordered_json& data) {
    const char* kinds[3] = {"a", "b", "u"};
    for (TEarChart* chart : {&LeftEar, &RightEar}) {
        const char* side = chart == &LeftEar ? "left" : "right";
        for (int k = 0; k < 3; ++k) {
            // Frequencies ascends, so the points do too, and the painter can join neighbours.
            // "left_b_500Hz" fills LeftEar.Series[1]; if it is missing, the line runs straight
            // from 250 to 750.
            for (int f : Frequencies) {
                std::string key =
                    std::string(side) + "_" + kinds[k] + "_" + std::to_string(f) + "Hz";
                // The same reading as the report's threshold texts, so a drawn point and its
                // printed level never disagree.
                const auto level = ReportInteger(data, key);
                // An out-of-range value is left out like a 0, so it never reaches the axis
                // functions.
                if (level && *level != 0)
                    chart->Series[k].Points.emplace_back(f, static_cast<double>(*level));
            }
        }
    }
}

namespace {

struct AxisMessages {
    const char* range;
    const char* maximum;
    const char* minimum;
};

// Pixels from `first` along `length` pixels; `fromMaximum` measures from the axis maximum.
int axisPos(const TChartAxis& axis, int first, int length, bool fromMaximum, double value,
            const AxisMessages& messages) {
    double lo = axis.Minimum;
    double hi = axis.Maximum;
    // Equal ends would make the divisor below zero, and swapped ends would mirror the axis.
    if (hi <= lo) throw ChartAxisError(messages.range);
    if (axis.Logarithmic) {
        if (hi <= 0) throw ChartAxisError(messages.maximum);
        if (lo <= 0) throw ChartAxisError(messages.minimum);
    }
    double v = scaled(axis, value);
    double l = scaled(axis, lo);
    double h = scaled(axis, hi);
    double offset = fromMaximum ? (h - v) : (v - l);
    // For 1000 on the 125 to 8000 axis the logarithms are 6.909, 4.836 and 8.987, so the result is
    // 32 + 2.072 * 254 / 4.151 = 158.8, pixel 159. Values outside the axis are not clamped: level
    // 130 on the left axis lands at 289, below the plot's bottom 279.
    return roundPixel(first + offset * length / (h - l));
}

}  // namespace

int TfrmCReport::BottomAxisPos(const TChartAxis& axis, const TChartRect& plot, double value) {
    return axisPos(
        axis, plot.Left, plot.Right - plot.Left, axis.Inverted, value,
        {"Please assign maximum and minimum value of bottom axis",
         "Bottom Axis Maximum must be over zero", "Bottom Axis Minimum must be over zero"});
}

// On the chart's inverted axis level 0 lies on Plot.Top, and level 40 at 24 + 40 * 255 / 125 =
// 105.6, pixel 106.
int TfrmCReport::LeftAxisPos(const TChartAxis& axis, const TChartRect& plot, double value) {
    // Not inverted, the minimum sits at the bottom edge.
    return axisPos(axis, plot.Top, plot.Bottom - plot.Top, !axis.Inverted, value,
                   {"Please assign maximum and minimum value of left axis",
                    "Left Axis Maximum must be over zero", "Left Axis Minimum must be over zero"});
}

void TfrmCReport::DrawLeftLabel(cairo_t* canvas, const TEarChart& chart, double value, int y) {
    TextPen pen(canvas, kLabelPixels);
    std::string text = generalText(value);
    int width = pen.extent(text).first;
    // The height of a fixed letter gives every label the same vertical offset from its grid line.
    int half = pen.extent("A").second / 2;
    // Right-aligned: the text ends 2 pixels left of the plot, whatever its width.
    pen.draw(text, chart.Plot.Left - 2 - width, y - half, clBlack);
}

void TfrmCReport::DrawLeftLabels(cairo_t* canvas, const TEarChart& chart) {
    const TChartAxis& axis = chart.LeftAxis;
    int i = 0;
    // With the default axis this gives lines from 0 to 120 in steps of 5; the maximum itself gets
    // none. Even steps (0, 10, 20 ...) are solid and labelled, odd ones dotted and bare.
    for (double v = axis.Minimum; v < axis.Maximum; v += 5, ++i) {
        int y = LeftAxisPos(axis, chart.Plot, v);
        bool major = i % 2 == 0;
        drawLine(canvas, chart.Plot.Left, y, chart.Plot.Right, y, major ? clGray : clSilver,
                 !major);
        if (major) DrawLeftLabel(canvas, chart, v, y);
    }
}

void TfrmCReport::DrawBottomLabel(cairo_t* canvas, const TEarChart& chart, double frequency,
                                  int x) {
    TextPen pen(canvas, kLabelPixels);
    std::string text =
        frequency >= 1000 ? generalText(frequency / 1000) + "k" : generalText(frequency);
    int width = pen.extent(text).first;
    pen.draw(text, x - width / 2, chart.Plot.Bottom + 2, clBlack);
}

void TfrmCReport::DrawBottomLabels(cairo_t* canvas, const TEarChart& chart) {
    for (int i = 0; i < 11; ++i) {
        int f = Frequencies[i];
        int x = BottomAxisPos(chart.BottomAxis, chart.Plot, f);
        // 250 has an odd index but is drawn as a main line; that leaves 750, 1500, 3000 and 6000
        // dotted and without a label.
        bool major = i % 2 == 0 || f == 250;
        drawLine(canvas, x, chart.Plot.Top, x, chart.Plot.Bottom, major ? clGray : clSilver,
                 !major);
        if (major) DrawBottomLabel(canvas, chart, f, x);
    }
}

// Serves both ears, since the chart is passed in. It has to run before the series are drawn, or
// the grid would cover them.
void TfrmCReport::RightEarBeforeDrawAxes(cairo_t* canvas, const TEarChart& chart) {
    DrawLeftLabels(canvas, chart);
    DrawBottomLabels(canvas, chart);
}

// The symbol numbers come from the tables in DrawSeriesSymbols; an unlisted number draws nothing.
void TfrmCReport::DrawSymbol(cairo_t* canvas, const TEarChart& chart, int symbol,
                             TChartColour colour, double frequency, double level) {
    int x = BottomAxisPos(chart.BottomAxis, chart.Plot, frequency);
    int y = LeftAxisPos(chart.LeftAxis, chart.Plot, level);
    auto line = [&](int x0, int y0, int x1, int y1) {
        drawLine(canvas, x0, y0, x1, y1, colour, false);
    };
    switch (symbol) {
        case 1:  // circle
            cairo_save(canvas);
            setColour(canvas, colour);
            cairo_set_line_width(canvas, 1);
            // The path is not part of what cairo_restore brings back, so a current point left by
            // earlier text could otherwise be joined to the circle by a line.
            cairo_new_sub_path(canvas);
            cairo_arc(canvas, x + 0.5, y + 0.5, 3, 0, 2 * M_PI);
            cairo_stroke(canvas);
            cairo_restore(canvas);
            break;
        case 9:  // cross
            line(x + 3, y - 3, x - 3, y + 3);
            line(x - 3, y - 3, x + 3, y + 3);
            break;
        case 5:  // "<"
            // The tip sits on the data point and the arms open to the right; the mirrored sign
            // below opens to the left.
            line(x, y, x + 5, y - 3);
            line(x, y, x + 5, y + 3);
            break;
        case 13:  // ">"
            line(x, y, x - 5, y - 3);
            line(x, y, x - 5, y + 3);
            break;
        case 16:
        case 17:  // comb
            line(x - 3, y - 2, x + 3, y - 2);
            // Four teeth, two pixels apart, hang from the seven-pixel bar at y - 2 down to y + 2,
            // which centres the comb on the point.
            for (int a : {x - 3, x - 1, x + 1, x + 3}) line(a, y + 2, a, y - 2);
            break;
        default:
            break;
    }
}

void TfrmCReport::DrawSeriesSymbols(cairo_t* canvas, const TEarChart& chart,
                                    const TLineSeries& series, TChartColour colour, EarSide side,
                                    int kind) {
    // Indexed by kind: ACL is a circle on the right and a cross on the left, BCL "<" and ">", UCL
    // a comb on both sides.
    static constexpr int kRight[3] = {1, 5, 16};
    static constexpr int kLeft[3] = {9, 13, 17};
    int symbol = side == EarSide::Right ? kRight[kind] : kLeft[kind];
    for (const auto& [f, level] : series.Points)
        DrawSymbol(canvas, chart, symbol, colour, f, level);
}

// Symbols do not depend on the lines: a series with a single point has no segment but still shows
// its mark.
void TfrmCReport::RightEarAfterDraw(cairo_t* canvas, const TEarChart& chart) {
    for (int k = 0; k < 3; ++k) {
        DrawSeriesSymbols(canvas, chart, chart.Series[k], chart.Colour, chart.Side, k);
    }
}

CairoSurface TfrmCReport::PaintEarChart(int chart) {
    if (chart != 0 && chart != 1) return nullptr;
    const TEarChart& ear = chart == 0 ? LeftEar : RightEar;
    CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, ChartSize, ChartSize));
    cairo_t* cr = cairo_create(image.get());
    // Destroys the context on every way out, including a ChartAxisError raised while placing a
    // value.
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> owner(cr, cairo_destroy);
    // This covers lines and arcs; text gets its own setting from the font options in TextPen.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setColour(cr, clWhite);
    cairo_paint(cr);

    RightEarBeforeDrawAxes(cr, ear);
    for (const TLineSeries& series : ear.Series) {
        for (std::size_t i = 1; i < series.Points.size(); ++i) {
            const auto& [f0, l0] = series.Points[i - 1];
            const auto& [f1, l1] = series.Points[i];
            drawLine(cr, BottomAxisPos(ear.BottomAxis, ear.Plot, f0),
                     LeftAxisPos(ear.LeftAxis, ear.Plot, l0),
                     BottomAxisPos(ear.BottomAxis, ear.Plot, f1),
                     LeftAxisPos(ear.LeftAxis, ear.Plot, l1), ear.Colour, series.Dotted);
        }
    }
    TextPen title(cr, kTitlePixels);
    title.draw(ear.Title, kMargin, kMargin, ear.Colour);
    RightEarAfterDraw(cr, ear);
    checkSurface(cr);
    // Completes pending drawing, since WriteBmp reads the pixel memory directly.
    cairo_surface_flush(image.get());
    return image;
}

void TfrmCReport::SaveEarChart(int chart, std::ostream& stream) {
    CairoSurface image = PaintEarChart(chart);
    if (image) WriteBmp(image.get(), stream);
}

// Copies the picture into a GdkPixbuf and lets that library encode it. The image must be a flushed
// RGB24 image surface and stays the caller's.
void WriteBmp(cairo_surface_t* image, std::ostream& stream) {
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> picture(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height), g_object_unref);
    if (!picture) throw std::runtime_error("no memory for the chart picture");
    // The two buffers have different row lengths, 4 bytes a pixel in one and 3 in the other plus
    // possible padding, so each row is addressed by its own stride.
    const int rowstride = gdk_pixbuf_get_rowstride(picture.get());
    guchar* target = gdk_pixbuf_get_pixels(picture.get());
    for (int y = 0; y < height; ++y) {
        // RGB24 keeps each pixel as a native-endian 32-bit word 0x00RRGGBB.
        const auto* line = reinterpret_cast<const std::uint32_t*>(
            pixels + static_cast<std::ptrdiff_t>(y) * stride);
        guchar* out = target + static_cast<std::ptrdiff_t>(y) * rowstride;
        for (int x = 0; x < width; ++x) {
            // A red pixel, 0x00FF0000, becomes the bytes 255, 0, 0.
            out[3 * x] = static_cast<guchar>((line[x] >> 16) & 0xFF);
            out[3 * x + 1] = static_cast<guchar>((line[x] >> 8) & 0xFF);
            out[3 * x + 2] = static_cast<guchar>(line[x] & 0xFF);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "bmp", &error, nullptr)) {
        // The message is copied before the error that holds it is freed.
        std::string reason = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("the chart picture could not be encoded: " + reason);
    }
    stream.write(buffer, static_cast<std::streamsize>(size));
    g_free(buffer);
    // Tested after g_free, so this throw leaves no buffer behind.
    if (!stream) throw std::runtime_error("the chart picture could not be written");
}

}  // namespace vt::records
