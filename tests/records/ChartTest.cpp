// The audiogram charts of the printed report, read back pixel by pixel from the BMP they save.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "testsupport/TestSupport.h"
#include "unCReport.h"

namespace vt::records::test {
namespace {

using Json = nlohmann::ordered_json;

// Assembles a little-endian number by starting at the highest byte and shifting down to the
// lowest: 2C 01 00 00 gives 0x12C, which is 300. The cast to unsigned char keeps a byte of 0x80 or
// more from being sign-extended over the bits already gathered. The index is not checked, so the
// caller must know that the bytes exist.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// A decoded 24-bit BMP; any other layout fails the test that reads it.
struct Picture {
    int width = 0, height = 0;
    std::vector<TChartColour> pixels;
    // Pixels lie row by row with y = 0 at the top. Neither coordinate is checked, so both must be
    // inside the picture.
    TChartColour at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The EXPECT checks record a failure and carry on, so the two plain ifs are what stop reads beyond
// the buffer. After an early return the picture holds no pixels.
Picture decodeBmp(const std::string& b) {
    Picture p;
    EXPECT_GE(b.size(), 54u);
    if (b.size() < 54) return p;
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(le(b, 2, 4), b.size());
    EXPECT_EQ(le(b, 28, 2), 24u);
    EXPECT_EQ(le(b, 30, 4), 0u);
    p.width = static_cast<int>(le(b, 18, 4));
    p.height = static_cast<int>(le(b, 22, 4));
    std::size_t offset = le(b, 10, 4);
    // BMP rows are padded to a multiple of four bytes. A width of 300 needs 900 bytes and no
    // padding; 301 would need 903 and take 904.
    std::size_t row = (static_cast<std::size_t>(p.width) * 3 + 3) & ~std::size_t{3};
    EXPECT_EQ(b.size(), offset + row * p.height);
    if (b.size() != offset + row * p.height) return p;
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        // The file stores the bottom row first, so in a picture 300 high y = 0 is read from stored
        // row 299.
        std::size_t base = offset + row * (p.height - 1 - y);
        for (int x = 0; x < p.width; ++x) {
            auto c = [&](int i) { return static_cast<std::uint8_t>(b[base + 3 * x + i]); };
            // A BMP pixel is blue, green, red, so the three bytes are taken in reverse.
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = {c(2), c(1), c(0)};
        }
    }
    return p;
}

// Goes through the saved bytes rather than the form's own surface, so the BMP writer is tested
// with each chart. Chart 0 is the left ear and chart 1 the right.
Picture render(TfrmCReport& form, int chart) {
    std::ostringstream out;
    form.SaveEarChart(chart, out);
    Picture p = decodeBmp(out.str());
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 300);
    return p;
}

// A new form for each call keeps the series of one data set out of the next picture.
Picture render(const Json& data, int chart) {
    TfrmCReport form;
    form.DrawFromData(data);
    return render(form, chart);
}

// The form is static because the returned reference points into it. The tests measure both charts
// with this one rectangle, so the two plots must stay in the same place.
const TChartRect& plotOf() {
    static TfrmCReport form;
    return form.RightEar.Plot;
}

// Works out the expected column without calling the form, so the two can be compared. The axis is
// linear in ln(1 + f), with 126 and 8001 as 1 + 125 and 1 + 8000. For 1000 Hz this is (6.909 -
// 4.836) / (8.987 - 4.836), or 0.499 of the plot's width.
int xOf(double f) {
    const TChartRect& r = plotOf();
    return r.Left +
           static_cast<int>(std::lround((std::log(1 + f) - std::log(126.0)) * (r.Right - r.Left) /
                                        (std::log(8001.0) - std::log(126.0))));
}
// Levels grow downwards: 0 is the top row, 125 the bottom one, and 40 lies 0.32 of the height
// below the top.
int yOf(double level) {
    const TChartRect& r = plotOf();
    return r.Top + static_cast<int>(std::lround(level * (r.Bottom - r.Top) / 125.0));
}

// White is the background and is not counted, so the four sums may come to less than the length of
// the line.
struct Counts {
    int gray = 0, silver = 0, black = 0, other = 0;
};

// Colours along a row (dx 1) or a column (dy 1) from (x, y), n pixels.
Counts countLine(const Picture& p, int x, int y, int dx, int dy, int n) {
    Counts c;
    for (int i = 0; i < n; ++i) {
        TChartColour px = p.at(x + i * dx, y + i * dy);
        if (px == clGray)
            ++c.gray;
        else if (px == clSilver)
            ++c.silver;
        else if (px == clBlack)
            ++c.black;
        else if (!(px == clWhite))
            ++c.other;
    }
    return c;
}
// Both ends belong to the row, hence the + 1. An x1 below x0 gives a length of zero or less and so
// empty counts.
Counts countRow(const Picture& p, int y, int x0, int x1) {
    return countLine(p, x0, y, 1, 0, x1 - x0 + 1);
}
Counts countColumn(const Picture& p, int x, int y0, int y1) {
    return countLine(p, x, y0, 0, 1, y1 - y0 + 1);
}

// Both corners are part of the rectangle. Each comparison adds 0 or 1.
int countColour(const Picture& p, TChartColour colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += p.at(x, y) == colour;
    return n;
}

// The grid of both charts: a wrong step, a missing label or a solid line where a dotted one
// belongs shows up here.
TEST(AudiogramChart, LevelLinesEveryFiveDbLabelledEveryTen) {
    const TChartRect& r = plotOf();
    const int width = r.Right - r.Left + 1;
    for (int chart : {0, 1}) {
        // An empty object gives no series, so only the grid, labels and title are drawn.
        Picture p = render(Json::object(), chart);
        // The maximum has to be tested before the division by ten, because 125 would otherwise
        // fall into the dotted branch.
        for (int v = 0; v <= 125; v += 5) {
            SCOPED_TRACE("chart " + std::to_string(chart) + " level " + std::to_string(v));
            int y = yOf(v);
            Counts line = countRow(p, y, r.Left, r.Right);
            Counts label = countRow(p, y, 0, r.Left - 2);
            if (v == 125) {
                // No line at the maximum: only the frequency lines cross the bottom row.
                EXPECT_LE(line.gray + line.silver, 11);
            } else if (v % 10 == 0) {
                // Four pixels may be missing from a solid line, as many as there are dotted silver
                // frequency lines crossing it (750, 1500, 3000 and 6000 Hz).
                EXPECT_GE(line.gray, width - 4) << "solid gray";
                EXPECT_GT(label.black, 0) << "labelled";
            } else {
                // A dotted line colours about every second pixel; a tenth of the width is allowed
                // for the crossings.
                EXPECT_NEAR(line.silver, width / 2, width / 10) << "dotted silver";
                // Seven is the number of solid gray frequency lines, from 125 to 8000 Hz in
                // octaves. Together with the four dotted ones they make the 11 allowed on the
                // bottom row.
                EXPECT_LE(line.gray, 7);
                EXPECT_EQ(label.black, 0) << "unlabelled";
            }
            // The label's right end is two pixels left of the plot.
            EXPECT_EQ(countRow(p, y, r.Left - 1, r.Left - 1).black, 0);
        }
    }
}

TEST(AudiogramChart, FrequencyLinesOnLnOnePlusF) {
    const TChartRect& r = plotOf();
    const int height = r.Bottom - r.Top + 1;
    struct Case {
        int f;
        bool major;
    };
    // The octaves from 125 Hz upwards are major, solid and labelled; the frequencies between them
    // are dotted and carry no label.
    const Case cases[] = {{125, true},  {250, true},   {500, true},  {750, false},
                          {1000, true}, {1500, false}, {2000, true}, {3000, false},
                          {4000, true}, {6000, false}, {8000, true}};
    Picture p = render(Json::object(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        int x = xOf(c.f);
        // Compares the form's own placing with the formula in xOf, so the columns sampled below
        // are known to be the right ones.
        EXPECT_EQ(TfrmCReport::BottomAxisPos(TChartAxis{125, 8000, true, false}, r, c.f), x);
        Counts line = countColumn(p, x, r.Top, r.Bottom);
        int labelInk = 0;
        // The strokes of a label need not touch the column of its line, so nine columns around it
        // are searched, down to 299, the last row of the picture.
        for (int dx = -4; dx <= 4; ++dx)
            labelInk += countColumn(p, x + dx, r.Bottom + 2, 299).black;
        if (c.major) {
            // No pixel may be missing here, unlike in the level lines: where a dotted level line
            // crosses a major frequency line, the gray has to win.
            EXPECT_EQ(line.gray, height) << "solid gray";
            EXPECT_GT(labelInk, 0) << "labelled";
        } else {
            EXPECT_NEAR(line.silver, height / 2, height / 10) << "dotted silver";
            EXPECT_EQ(labelInk, 0) << "unlabelled";
        }
        EXPECT_EQ(countColumn(p, x, r.Bottom + 1, r.Bottom + 1).black, 0)
            << "label two pixels below";
    }
    // The ends of the axis sit on the plot's edges.
    EXPECT_EQ(xOf(125), r.Left);
    // With the line before, this ties both limits of the axis to the plot: a margin at either end
    // would shift the points against the grid.
    EXPECT_EQ(xOf(8000), r.Right);
}

TEST(AudiogramChart, RightAirConductionAt40DbIsARedCircle) {
    Picture p = render(Json{{"right_a_1000Hz", 40}}, 1);
    const TChartRect& r = plotOf();
    int x = xOf(1000);
    int y = yOf(40);
    // Repeats the calculation by hand so that an error in yOf cannot hide: 40 / 125 is 0.32 of the
    // height.
    EXPECT_EQ(y, r.Top + static_cast<int>(std::lround(40.0 / 125 * (r.Bottom - r.Top))));
    // Four points three pixels from the centre fix the radius; the unpainted centre then tells a
    // ring from a filled disc.
    for (auto [dx, dy] : {std::pair{3, 0}, {-3, 0}, {0, 3}, {0, -3}}) {
        EXPECT_EQ(p.at(x + dx, y + dy), clRed) << dx << "," << dy;
    }
    EXPECT_FALSE(p.at(x, y) == clRed) << "a ring, not a dot";
    // Nothing red in the plot outside the ring.
    EXPECT_EQ(countColour(p, clRed, r.Left, r.Top, r.Right, r.Bottom),
              countColour(p, clRed, x - 3, y - 3, x + 3, y + 3));
}

// Each side and kind gets its own symbol, centred on the point, in the side's colour.
TEST(AudiogramChart, SymbolPerSideAndKind) {
    struct Pixel {
        int dx, dy;
    };
    // Pixels in "on" must have the side's colour and those in "off" must not. Both lists are
    // needed, since a filled block would satisfy "on" alone.
    struct Case {
        const char* key;
        int chart;
        std::vector<Pixel> on;
        std::vector<Pixel> off;
    };
    // Offsets are from the data point, with y growing downwards. Air is a ring on the right and a
    // diagonal cross on the left. Bone is an angle with its tip on the point, open to the right
    // for the right ear and mirrored for the left. For "u" a row above the point is sampled at -3,
    // 0 and 3, and a dotted row below it has ink at odd offsets and gaps at even ones.
    const Case cases[] = {
        {"right_a_2000Hz", 1, {{3, 0}, {-3, 0}, {0, 3}, {0, -3}}, {{0, 0}}},
        {"left_a_2000Hz", 0, {{0, 0}, {3, -3}, {-3, 3}, {-3, -3}, {3, 3}}, {{3, 0}, {0, 3}}},
        {"right_b_2000Hz", 1, {{0, 0}, {5, -3}, {5, 3}}, {{-1, 0}, {-5, -3}}},
        {"left_b_2000Hz", 0, {{0, 0}, {-5, -3}, {-5, 3}}, {{1, 0}, {5, -3}}},
        {"right_u_2000Hz",
         1,
         {{-3, -2}, {0, -2}, {3, -2}, {-3, 2}, {-1, 2}, {1, 2}, {3, 2}},
         {{0, 2}, {-2, 2}, {0, 0}}},
        {"left_u_2000Hz",
         0,
         {{-3, -2}, {0, -2}, {3, -2}, {-3, 2}, {-1, 2}, {1, 2}, {3, 2}},
         {{0, 2}, {-2, 2}, {0, 0}}},
    };
    const TChartRect& r = plotOf();
    const int x = xOf(2000);
    const int y = yOf(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Json data{{c.key, 60}};
        TChartColour colour = c.chart == 1 ? clRed : clBlue;
        Picture p = render(data, c.chart);
        for (Pixel px : c.on)
            EXPECT_EQ(p.at(x + px.dx, y + px.dy), colour) << px.dx << "," << px.dy;
        for (Pixel px : c.off)
            EXPECT_FALSE(p.at(x + px.dx, y + px.dy) == colour) << px.dx << "," << px.dy;
        // The box of 5 by 3 pixels to each side holds the widest symbol. Counting stays inside the
        // plot because the title above it has the same colour.
        EXPECT_EQ(countColour(p, colour, r.Left, r.Top, r.Right, r.Bottom),
                  countColour(p, colour, x - 5, y - 3, x + 5, y + 3))
            << "only the symbol";
        // The other ear's chart stays empty.
        Picture other = render(data, 1 - c.chart);
        // Both colours are counted, so a point sent to the wrong chart is found whichever colour
        // it was drawn in.
        EXPECT_EQ(countColour(other, clRed, r.Left, r.Top, r.Right, r.Bottom) +
                      countColour(other, clBlue, r.Left, r.Top, r.Right, r.Bottom),
                  0);
    }
}

TEST(AudiogramChart, AirAndUclSolidBoneDotted) {
    const TChartRect& r = plotOf();
    struct Case {
        const char* kind;
        bool dotted;
    };
    for (const Case& c : {Case{"a", false}, Case{"u", false}, Case{"b", true}}) {
        SCOPED_TRACE(c.kind);
        std::string prefix = std::string("right_") + c.kind + "_";
        // Two points at the same level give a horizontal connecting line, so a single row of
        // pixels shows whether it is solid.
        Picture p = render(Json{{prefix + "1000Hz", 50}, {prefix + "2000Hz", 50}}, 1);
        // Symbols reach at most five pixels from their point, so six pixels in from each end only
        // the connecting line is left.
        int x0 = xOf(1000) + 6;
        int x1 = xOf(2000) - 6;
        int red = countColour(p, clRed, x0, yOf(50), x1, yOf(50));
        int span = x1 - x0 + 1;
        if (c.dotted)
            EXPECT_NEAR(red, span / 2, 2);
        else
            EXPECT_EQ(red, span);
        EXPECT_GT(countColour(p, clRed, r.Left, r.Top, r.Right, r.Bottom), span / 2);
    }
}

TEST(AudiogramChart, NoThresholdsOrZeroDbDrawNoSeries) {
    const TChartRect& r = plotOf();
    // A threshold of 0 counts as not measured and gives no point, so a table full of zeros must
    // look like an empty one.
    Json zeros = Json::object();
    for (const char* side : {"left", "right"})
        for (const char* kind : {"a", "b", "u"})
            for (int f : TfrmCReport::Frequencies)
                zeros[std::string(side) + "_" + kind + "_" + std::to_string(f) + "Hz"] = 0;
    for (const Json& data : {Json::object(), zeros}) {
        TfrmCReport form;
        form.DrawFromData(data);
        for (const TEarChart* chart : {&form.LeftEar, &form.RightEar})
            for (const TLineSeries& s : chart->Series) EXPECT_TRUE(s.Points.empty()) << s.Title;
        // Both pictures come from one form: saving a chart must not use up or alter what the other
        // one needs.
        for (int chart : {0, 1}) {
            Picture p = render(form, chart);
            EXPECT_EQ(countColour(p, clRed, r.Left, r.Top, r.Right, r.Bottom) +
                          countColour(p, clBlue, r.Left, r.Top, r.Right, r.Bottom),
                      0);
            // The grid is there all the same, and the title in the side's colour.
            EXPECT_GT(countColour(p, clGray, r.Left, r.Top, r.Right, r.Bottom), 1000);
            EXPECT_GT(countColour(p, chart == 1 ? clRed : clBlue, 0, 0, 40, r.Top - 1), 0);
        }
    }
}

TEST(AudiogramChart, SeriesFollowTheDataInAscendingFrequency) {
    TfrmCReport form;
    // 4000 Hz is given before 250 Hz so that the order of the keys cannot pass for sorting. The
    // kind "x" has no series and must be ignored, not reported.
    form.DrawFromData(Json{
        {"left_b_4000Hz", 30}, {"left_b_250Hz", 20}, {"right_u_8000Hz", 110}, {"left_x_250Hz", 5}});
    using P = std::vector<std::pair<double, double>>;
    // Series are held in the order air, bone, UCL, at indices 0, 1 and 2 for each ear.
    EXPECT_EQ(form.LeftEar.Series[1].Points, (P{{250, 20}, {4000, 30}}));
    EXPECT_EQ(form.RightEar.Series[2].Points, (P{{8000, 110}}));
    EXPECT_EQ(form.LeftEar.Series[1].Title, "BCL_L");
    EXPECT_TRUE(form.RightEar.Series[0].Points.empty());
}

TEST(AudiogramChart, OnlyChartsZeroAndOneAreSaved) {
    TfrmCReport form;
    // An unknown chart number is no error: nothing is thrown and the stream stays untouched.
    for (int chart : {2, -1, 11, 14}) {
        std::ostringstream out;
        form.SaveEarChart(chart, out);
        EXPECT_TRUE(out.str().empty()) << chart;
    }
}

TEST(AudiogramChart, PositionFunctionsRefuseAxesTheyCannotPlace) {
    const TChartRect r{10, 10, 110, 110};
    struct Case {
        bool bottom;
        TChartAxis axis;
        const char* message;
    };
    // The cases also fix the order of the checks. A maximum not above the minimum is reported
    // first, even on a logarithmic axis (0 to -5). Then comes the maximum: -10 to 0 breaks both
    // limits and names the maximum.
    const Case cases[] = {
        {true, {100, 100, false}, "Please assign maximum and minimum value of bottom axis"},
        {true, {0, -5, true}, "Please assign maximum and minimum value of bottom axis"},
        {true, {-10, 0, true}, "Bottom Axis Maximum must be over zero"},
        {true, {0, 8000, true}, "Bottom Axis Minimum must be over zero"},
        {false, {125, 0, false}, "Please assign maximum and minimum value of left axis"},
        {false, {-10, 0, true}, "Left Axis Maximum must be over zero"},
        {false, {0, 125, true}, "Left Axis Minimum must be over zero"},
    };
    for (const Case& c : cases) {
        try {
            c.bottom ? TfrmCReport::BottomAxisPos(c.axis, r, 50)
                     : TfrmCReport::LeftAxisPos(c.axis, r, 50);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ChartAxisError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The linear and inverted forms the charts do not use.
    EXPECT_EQ(TfrmCReport::BottomAxisPos({0, 100, false, false}, r, 25), 35);
    // Inverted, the position is measured from the far edge: 110 - 25 = 85 in place of 10 + 25 =
    // 35. The left axis swaps the two results, since without inversion it grows upwards from the
    // bottom.
    EXPECT_EQ(TfrmCReport::BottomAxisPos({0, 100, false, true}, r, 25), 85);
    EXPECT_EQ(TfrmCReport::LeftAxisPos({0, 100, false, false}, r, 25), 85);
    EXPECT_EQ(TfrmCReport::LeftAxisPos({0, 100, false, true}, r, 25), 35);
}

// For a reviewer: both charts of a full audiogram as PNG beside the test's build folder.
TEST(AudiogramChart, WritesBothChartsAsPngForReview) {
    Json data = Json::object();
    // One level for each of the eleven frequencies. The offsets below keep the curves of an ear
    // apart: at 125 Hz the right ear gets 20 for air, 10 for bone and 100 for UCL.
    const int air[11] = {20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70};
    for (int i = 0; i < 11; ++i) {
        std::string f = std::to_string(TfrmCReport::Frequencies[i]) + "Hz";
        data["right_a_" + f] = air[i];
        data["left_a_" + f] = air[i] + 10;
        data["right_b_" + f] = air[i] - 10;
        data["left_b_" + f] = air[i];
        data["right_u_" + f] = 100 + i;
        data["left_u_" + f] = 95 + i;
    }
    // Replaces the 20 set by the loop, so the left bone curve starts at the second frequency.
    data["left_b_125Hz"] = 0;
    TfrmCReport form;
    form.DrawFromData(data);
    // The titles are replaced after DrawFromData and must be in place before PaintEarChart draws
    // them.
    form.RightEar.Title = "右";
    form.LeftEar.Title = "L";
    std::filesystem::path folder = VT_CHART_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    for (auto [chart, name] : {std::pair{1, "RightEar.png"}, {0, "LeftEar.png"}}) {
        CairoSurface image = form.PaintEarChart(chart);
        // A fatal check, because the surface is handed to cairo on the next line.
        ASSERT_TRUE(image);
        EXPECT_EQ(cairo_surface_write_to_png(image.get(), (folder / name).c_str()),
                  CAIRO_STATUS_SUCCESS);
        EXPECT_GT(std::filesystem::file_size(folder / name), 1000u);
        std::cout << "chart written to " << (folder / name).string() << "\n";
    }
}

}  // namespace
}  // namespace vt::records::test
