/*
 * Turns text lines and an optional table into PDF bytes held in memory. Lines and cells are laid
 * out by Pango first, because page breaks depend on their wrapped heights; one pass then assigns
 * their indexes to pages and a second pass draws them. Both passes move y by the same heights and
 * gaps, so a spacing change in one must be made in the other. Cairo passes its output to a
 * callback that appends to the result string, which is complete only once the surface is finished.
 */
#include "pdf.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace devserver {

namespace {

// A4 in points, with the margins and sizes of the printed bills.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 40;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kCellPad = 4;
constexpr double kRowPad = 2;
constexpr double kGap = 8;
constexpr const char* kBodyFont = "Liberation Sans 10";
constexpr const char* kBoldFont = "Liberation Sans Bold 10";
constexpr const char* kHeadingFont = "Liberation Sans Bold 13";
constexpr const char* kFooterFont = "Liberation Sans 8";

// Drops one GObject reference, so a Layout must hold a reference of its own.
struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Layout = std::unique_ptr<PangoLayout, Unref>;

// Owns its description and frees it once; copying is deleted because two copies would free the
// same pointer.
struct FontDesc {
    PangoFontDescription* desc;
    explicit FontDesc(const char* spec) : desc(pango_font_description_from_string(spec)) {}
    ~FontDesc() { pango_font_description_free(desc); }
    FontDesc(const FontDesc&) = delete;
    FontDesc& operator=(const FontDesc&) = delete;
};

// Cairo may call this several times for one document, so it appends. The closure is the output
// string, which must outlive the surface.
cairo_status_t append_to(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Text of any origin as valid UTF-8 (a broken byte becomes U+FFFD rather than a warning).
std::string pdf_valid_utf8(const std::string& text) {
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// Borrows the cairo context, which must outlive the writer and is not destroyed here.
class Writer {
public:
    explicit Writer(cairo_t* cr) : cr_(cr), body_(kBodyFont), bold_(kBoldFont), heading_(kHeadingFont), footer_(kFooterFont) {}

    // A laid-out text `width` points wide (0: unbounded), wrapped inside it.
    Layout text(const std::string& s, const FontDesc& font, double width, bool right = false) const {
        Layout layout(pango_cairo_create_layout(cr_));
        pango_layout_set_font_description(layout.get(), font.desc);
        if (width > 0) {
            // Pango counts in units of 1/1024 point: the full text width of 515.28 points becomes
            // 527646 after the cut to int.
            pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
            // Breaks between words where it can and inside a word otherwise, so a long unbroken
            // code still wraps.
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        }
        // Alignment works within the layout's width, so it needs a width above 0 to place text
        // predictably.
        if (right) pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
        const std::string utf8 = pdf_valid_utf8(s);
        // Pango keeps its own copy of the text, so the local string may go out of scope.
        pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
        return layout;
    }

    static double height(const Layout& layout) {
        int w = 0, h = 0;
        pango_layout_get_size(layout.get(), &w, &h);
        return static_cast<double>(h) / PANGO_SCALE;
    }

    void draw(const Layout& layout, double x, double y) const {
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, layout.get());
    }

    void rule(double y) const {
        cairo_set_line_width(cr_, 0.6);
        cairo_move_to(cr_, kMargin, y);
        cairo_line_to(cr_, kPageWidth - kMargin, y);
        cairo_stroke(cr_);
    }

    cairo_t* cr_;
    FontDesc body_, bold_, heading_, footer_;
};

// One table row (or the headings) laid out across the columns.
struct Row {
    std::vector<Layout> cells;
    double height = 0;
};

// Lays every cell out at its column's inner width; the tallest wrapped cell sets the height of the
// whole row.
Row lay_out_row(const Writer& w, const std::vector<PdfColumn>& columns, const std::vector<double>& widths,
                const std::vector<std::string>& values, const FontDesc& font) {
    Row row;
    for (size_t i = 0; i < columns.size(); ++i) {
        // A row with too few values gets empty cells, and values beyond the last column are
        // ignored.
        const std::string value = i < values.size() ? values[i] : std::string();
        row.cells.push_back(w.text(value, font, widths[i] - 2 * kCellPad, columns[i].right));
        row.height = std::max(row.height, Writer::height(row.cells.back()));
    }
    row.height += 2 * kRowPad;
    return row;
}

// Moves by the full column width but draws inside the padding, matching the inner width and the
// height from lay_out_row. The caller advances y.
void draw_row(const Writer& w, const Row& row, const std::vector<double>& widths, double y) {
    double x = kMargin;
    for (size_t i = 0; i < row.cells.size(); ++i) {
        w.draw(row.cells[i], x + kCellPad, y + kRowPad);
        x += widths[i];
    }
}

// What one page holds: body lines and table rows, by index, in order.
struct Page {
    // Indexes into the laid-out vectors, which keep ownership, since a Layout can be moved but not
    // copied.
    std::vector<size_t> lines;
    std::vector<size_t> rows;
};

}  // namespace

// Paging starts with one page, so an empty document still yields a page with its footer. Throws
// std::runtime_error when the surface ends in an error state.
std::string render_pdf(const PdfDocument& doc) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to, &out, kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    {
        // The inner block releases the writer's fonts and all layouts before the context is
        // destroyed.
        const Writer w(cr);

        const bool has_heading = !doc.lines.empty();
        Layout heading = w.text(has_heading ? doc.lines.front() : std::string(), w.heading_, kTextWidth);
        const double heading_height = has_heading ? Writer::height(heading) + kGap : 0;

        std::vector<Layout> lines;
        for (size_t i = 1; i < doc.lines.size(); ++i) lines.push_back(w.text(doc.lines[i], w.body_, kTextWidth));

        double shares = 0;
        // A width of zero or less counts as one share, here and in the division below. Shares of 3
        // and 1 give columns of 386.46 and 128.82 points.
        for (const auto& c : doc.columns) shares += c.width > 0 ? c.width : 1;
        std::vector<double> widths;
        std::vector<std::string> headings;
        for (const auto& c : doc.columns) {
            widths.push_back(kTextWidth * (c.width > 0 ? c.width : 1) / shares);
            headings.push_back(c.heading);
        }
        const Row header = lay_out_row(w, doc.columns, widths, headings, w.bold_);
        std::vector<Row> rows;
        if (!doc.columns.empty())
            for (const auto& values : doc.rows) rows.push_back(lay_out_row(w, doc.columns, widths, values, w.body_));

        // The footer's height is needed before the page count is known, so a sample in the same
        // font stands in for it.
        Layout probe = w.text("Page 1 of 1", w.footer_, 0);
        const double footer_height = Writer::height(probe);
        const double top = kMargin + heading_height;
        const double bottom = kPageHeight - kMargin - footer_height - kGap;

        // First pass: which lines and rows go on which page. Something taller than a whole
        // page still gets a page of its own (cut at its foot) rather than none.
        std::vector<Page> pages(1);
        double y = top;
        // The exact comparison with top works because y is assigned from it on each new page. It
        // accepts anything on a fresh page, which keeps an oversized item from opening pages
        // forever.
        auto fits = [&](double h) { return y + h <= bottom || y == top; };
        for (size_t i = 0; i < lines.size(); ++i) {
            const double h = Writer::height(lines[i]);
            if (!fits(h)) {
                pages.emplace_back();
                y = top;
            }
            pages.back().lines.push_back(i);
            y += h;
        }
        // The gap separates the table from lines above it on the same page; the second pass adds
        // it under the matching condition.
        if (!rows.empty() && y > top) y += kGap;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The first row on a page must fit together with the column headings, so headings are
            // not left alone at the foot.
            const bool needs_header = pages.back().rows.empty();
            const double h = rows[i].height + (needs_header ? header.height : 0);
            if (!fits(h)) {
                pages.emplace_back();
                // The new page repeats the headings, so their height is taken even when the row
                // that overflowed did not need them on the old page.
                y = top;
                y += header.height;
            } else if (needs_header) {
                y += header.height;
            }
            pages.back().rows.push_back(i);
            y += rows[i].height;
        }

        // Second pass: the pages, now that their number is known.
        const std::string of = " of " + std::to_string(pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            const Page& page = pages[p];
            if (has_heading) w.draw(heading, kMargin, kMargin);
            y = top;
            for (size_t i : page.lines) {
                w.draw(lines[i], kMargin, y);
                y += Writer::height(lines[i]);
            }
            // Headings are drawn only above rows, so columns without any rows print nothing.
            if (!page.rows.empty()) {
                if (!page.lines.empty()) y += kGap;
                draw_row(w, header, widths, y);
                y += header.height;
                w.rule(y);
                for (size_t i : page.rows) {
                    draw_row(w, rows[i], widths, y);
                    y += rows[i].height;
                }
            }
            // Laid out at the full text width, since centring needs a width to centre within.
            Layout footer = w.text("Page " + std::to_string(p + 1) + of, w.footer_, kTextWidth);
            pango_layout_set_alignment(footer.get(), PANGO_ALIGN_CENTER);
            w.draw(footer, kMargin, kPageHeight - kMargin - footer_height);
            cairo_show_page(cr);
        }
    }
    cairo_destroy(cr);
    // Finishing writes the remaining bytes through append_to, so it must come before out is
    // returned and before the status is read.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("PDF: ") + cairo_status_to_string(status));
    return out;
}

}  // namespace devserver
