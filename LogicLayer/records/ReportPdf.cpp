/*
 * Turns a report template into a PDF, one PDF page per template page, with each item drawn inside
 * its own translated and clipped box. RenderReportPdf owns the surface and the cairo context and
 * lends the context to ReportPainter, which picks a drawing method by item kind. Text passes
 * through ExpandReportText, which asks the job's value callback for each bracketed name; a picture
 * asks the same callback for a path, whose file is read, decoded by gdk-pixbuf and copied into a
 * cairo image. Unreadable pictures are logged and skipped, while cairo's own errors are collected
 * once after the last page.
 */
#include "ReportPdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vt::records {

namespace {

// The PDF surface measures in points, 72 to an inch of 25.4 mm, so the 210 mm page width is about
// 595.3 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
const char* const kFont = "Liberation Sans";

double pt(double mm) {
    return mm * kPointsPerMm;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The picture file as a cairo image; nullptr (and the reason) when it cannot be read.
// The picture's bytes. The path comes from the front end: only a regular file of a sane size
// is read, and opening never waits (a FIFO or a device would hold the report up for good).
std::optional<std::string> readPictureFile(const std::filesystem::path& file, std::string& why) {
    constexpr off_t kMaxPictureBytes = 64 << 20;
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string bytes;
    // The checks use the open descriptor, not the path, so the file checked is the file read even
    // if the name is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (info.st_size > kMaxPictureBytes) {
        why = "picture file too large";
    } else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        // read may deliver fewer bytes than asked, so the loop goes on from the offset reached; a
        // signal retries, end of file or an error stops it.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    // `why` doubles as the failure mark, so the caller has to pass it in empty.
    if (!why.empty()) return std::nullopt;
    return bytes;
}

// Returns a reference the caller must release, or nullptr with `why` filled in.
GdkPixbuf* decodePicture(const std::string& bytes, std::string& why) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                      bytes.size(), &error);
    // The loader has to be closed even after a failed write. The error slot is passed only while
    // it is still unset, as GLib requires, and "&& ok" keeps the first failure.
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns its pixbuf; this extra reference keeps the picture alive once the loader is
    // released below.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    if (pixbuf == nullptr) why = error != nullptr ? error->message : "unreadable";
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return pixbuf;
}

Surface loadPicture(const std::filesystem::path& file, std::string& why) {
    auto bytes = readPictureFile(file, why);
    if (!bytes) return nullptr;
    GdkPixbuf* pixbuf = decodePicture(*bytes, why);
    if (pixbuf == nullptr) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    Surface image(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                             width, height));
    // cairo answers a failed creation with an error surface, not null, so the status must be asked
    // before the pixel data is used.
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        g_object_unref(pixbuf);
        why = "picture too large";
        return nullptr;
    }
    // Direct pixel access has to lie between this flush and the mark_dirty below, or cairo may
    // work from stale contents.
    cairo_surface_flush(image.get());
    unsigned char* out = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        // Rows start at multiples of the stride, which can exceed the bytes of the pixels in a row
        // and differs between the two libraries.
        const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x, in += channels) {
            std::uint32_t a = alpha ? in[3] : 255;
            // cairo wants premultiplied alpha.
            auto mul = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
            // Adding 127 rounds to nearest: c = 200 with a = 128 gives 25727 / 255 = 100. With a =
            // 255 the colour comes back unchanged.
            row[x] = (a << 24) | (mul(in[0]) << 16) | (mul(in[1]) << 8) | mul(in[2]);
        }
    }
    cairo_surface_mark_dirty(image.get());
    g_object_unref(pixbuf);
    return image;
}

// Borrows the context and the job, so both must outlive it. The drawing methods count on page()
// having moved the origin to the item's corner and set the clip.
class ReportPainter {
public:
    ReportPainter(cairo_t* cr, const ReportPdfJob& job) : cr_(cr), job_(job) {}

    void page(const ReportPage& page, int number) {
        for (const ReportItem& item : page.Items) {
            // Save and restore confine the clip, shift and scale to one item; picture() leaves the
            // context scaled.
            cairo_save(cr_);
            cairo_translate(cr_, pt(kReportMarginMm + item.Left), pt(kReportMarginMm + item.Top));
            // A one-line label keeps its end where a wide glyph pushes it past its box.
            double width =
                oneLine(item) ? kReportPageWidthMm - 2 * kReportMarginMm - item.Left : item.Width;
            // For a one-line item at Left 6.3 the clip is 210 - 30 - 6.3 = 173.7 mm wide and so
            // ends at the right margin.
            cairo_rectangle(cr_, 0, 0, pt(width), pt(item.Height));
            cairo_clip(cr_);
            switch (item.Kind) {
                case ReportItemKind::Text:
                    text(item, ExpandReportText(item.Text, job_.value));
                    break;
                case ReportItemKind::Date:
                    text(item, job_.printDate);
                    break;
                case ReportItemKind::PageNo:
                    text(item, std::to_string(number));
                    break;
                case ReportItemKind::Picture:
                    picture(item, job_.value(item.Text));
                    break;
                case ReportItemKind::Frame:
                    frame(item);
                    break;
            }
            cairo_restore(cr_);
        }
    }

private:
    // Below 2.4 font sizes there is no room for a second line. At 9 points the limit is 21.6: a 6
    // mm box (17.0 points) is one line, a 12 mm box (34.0 points) wraps.
    static bool oneLine(const ReportItem& item) { return pt(item.Height) < 2.4 * item.FontPoints; }

    void text(const ReportItem& item, const std::string& content) {
        PangoLayout* layout = pango_cairo_create_layout(cr_);
        // Points as the page's units.
        pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
        // The layout caches what it took from its context, so the new resolution must be announced
        // before anything is measured.
        pango_layout_context_changed(layout);
        PangoFontDescription* font = pango_font_description_from_string(kFont);
        // Pango sizes are whole units of 1/1024 point: 9 points become 9216.
        pango_font_description_set_size(font, static_cast<int>(item.FontPoints * PANGO_SCALE));
        if (item.Bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        if (!oneLine(item)) {
            pango_layout_set_width(layout, static_cast<int>(pt(item.Width) * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        // Plain text: "<" and "&" of the customer's data are printed, never read as markup.
        pango_layout_set_text(layout, content.c_str(), static_cast<int>(content.size()));
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_move_to(cr_, 0, 0);
        pango_cairo_show_layout(cr_, layout);
        g_object_unref(layout);
    }

    void picture(const ReportItem& item, const std::string& file) {
        // An empty answer skips the picture without a log line; only a named file that fails is
        // reported.
        if (file.empty()) return;
        std::string why;
        Surface image = loadPicture(file, why);
        if (!image) {
            if (job_.log) job_.log("print: picture \"" + file + "\" left empty: " + why);
            return;
        }
        const double w = cairo_image_surface_get_width(image.get());
        const double h = cairo_image_surface_get_height(image.get());
        // The smaller ratio fits the whole picture without distortion: 400 x 200 pixels in a box
        // of 200 x 200 points gives min(0.5, 1) = 0.5, and the centring then moves it down by 50
        // points.
        const double scale = std::min(pt(item.Width) / w, pt(item.Height) / h);
        // The shift is in points, so it has to come before the scale, which would otherwise shrink
        // or stretch it.
        cairo_translate(cr_, (pt(item.Width) - w * scale) / 2, (pt(item.Height) - h * scale) / 2);
        cairo_scale(cr_, scale, scale);
        cairo_set_source_surface(cr_, image.get(), 0, 0);
        // Chart lines are one pixel wide: keep them sharp when the page is enlarged.
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        cairo_paint(cr_);
    }

    void frame(const ReportItem& item) {
        cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
        cairo_set_line_width(cr_, 0.5);
        // The inset of half the line width keeps the whole stroke inside the clip, which would cut
        // off its outer half on the box's edge.
        cairo_rectangle(cr_, 0.25, 0.25, pt(item.Width) - 0.5, pt(item.Height) - 0.5);
        cairo_stroke(cr_);
    }

    cairo_t* cr_;
    const ReportPdfJob& job_;
};

}  // namespace

// Copies the text between brackets and appends the answers, so with age answering 42, "[age] y"
// becomes "42 y". A '[' without a later ']' is copied with the rest of the text, and a second '['
// before the ']' counts as part of the name.
std::string ExpandReportText(const std::string& text,
                             const std::function<std::string(const std::string&)>& value) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find('[', pos);
        std::size_t close = open == std::string::npos ? open : text.find(']', open + 1);
        if (close == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        out += value(text.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    return out;
}

void RenderReportPdf(const ReportTemplate& report, const ReportPdfJob& job,
                     const std::filesystem::path& file) {
    Surface pdf(
        cairo_pdf_surface_create(file.c_str(), pt(kReportPageWidthMm), pt(kReportPageHeightMm)));
    cairo_pdf_surface_set_metadata(pdf.get(), CAIRO_PDF_METADATA_TITLE, job.title.c_str());
    cairo_t* cr = cairo_create(pdf.get());
    {
        ReportPainter painter(cr, job);
        int number = 0;
        // The value callback may throw from inside page(). The context is a raw pointer and must
        // be released by hand here; the surface releases itself.
        try {
            for (const ReportPage& page : report.Pages) {
                painter.page(page, ++number);
                cairo_show_page(cr);
            }
        } catch (...) {
            cairo_destroy(cr);
            throw;
        }
    }
    // The context's status keeps its first error and must be read before the context is destroyed.
    // Finishing writes the end of the file, so the surface is asked only afterwards, which also
    // catches a failed write.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(pdf.get());
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(pdf.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("the report \"" + file.string() +
                                 "\" could not be written: " + cairo_status_to_string(status));
    }
}

}  // namespace vt::records
