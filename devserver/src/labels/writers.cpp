/*
 * Laid-out labels become a print job in one of three forms: TSPL commands, ZPL commands or a PDF.
 * label_cells first expands the copies into a flat list of positions, with null for an empty one,
 * padded to whole pages. The writers then walk that list a row or a page at a time, add each
 * position's offset to its elements' coordinates and convert mm to dots or points. Text passes
 * through the escape function of its format before it enters the output. Barcodes and QR codes are
 * left for the printer to draw in TSPL and ZPL, where they are encoded here only to learn their
 * width, whereas the PDF draws them as filled rectangles.
 */
#include "labels/writers.h"

#include <qrencode.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "labels/barcode.h"

namespace devserver::labels {

namespace {

// Prints at most two decimals and trims the rest: 50 gives "50" and 2.5 gives "2.5". The format
// always writes a decimal point, so trimming stops there and the zeros of 100 survive. A tiny
// negative value would come out as "-0", which the last step turns into "0".
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// An absent key reads as 0, but a key holding another type makes value() throw.
double get(const json& e, const char* key) {
    return e.value(key, 0.0);
}
std::string writers_text_of(const json& e, const char* key) {
    return e.value(key, std::string());
}

// The value is checked again because encode_ean13 throws on an invalid code. The writers repeat
// this same test when they choose the barcode command, and the two must agree, or the module width
// would be computed for a different symbol than the one printed.
Symbol symbol_of(const json& e) {
    const std::string data = writers_text_of(e, "data");
    if (writers_text_of(e, "symbology") == "ean13" && valid_ean13(data)) return encode_ean13(data);
    return encode_code128(data);
}

// Rows of labels across a roll: the cells in groups of `columns`.
template <typename Row>
void for_each_row(const LabelConfig& c, const std::vector<LabelCopies>& labels, Row row) {
    // label_cells pads its list to a multiple of the labels per page, itself a multiple of
    // `columns`, so a full group can be taken each time without running past the end.
    const auto cells = label_cells(c, labels, 0);
    const size_t per = static_cast<size_t>(c.columns);
    for (size_t i = 0; i < cells.size(); i += per)
        row(std::vector<const json*>(cells.begin() + i, cells.begin() + i + per));
}

// On a roll with a 1 mm margin, 38 mm labels and a 2 mm gap, column 1 starts at 1 + (38 + 2) = 41
// mm.
double cell_left(const LabelConfig& c, int column) {
    return c.margin_left + column * (c.label_width + c.gap_x);
}

// Each element of a row of labels across a roll, at its place on the row (mm).
template <typename F>
void each_element(const LabelConfig& c, const std::vector<const json*>& row, F f) {
    for (size_t col = 0; col < row.size(); ++col) {
        // An empty position is skipped without shifting the ones after it, as the offset comes
        // from the column index.
        if (!row[col]) continue;
        const double left = cell_left(c, static_cast<int>(col));
        for (const json& e : *row[col]) f(e, writers_text_of(e, "type"), left + get(e, "x"), get(e, "y"));
    }
}

// Version 0 lets the library choose the smallest symbol that holds the data. The result is null
// when encoding fails, for instance on empty data, so callers test it before reading the width;
// the deleter releases it through the library.
std::unique_ptr<QRcode, void (*)(QRcode*)> qr_of(const std::string& data) {
    return {QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M), QRcode_free};
}

// Decodes UTF-8 (a bad sequence gives U+FFFD) and hands each code point to `f`.
template <typename F>
void each_code_point(const std::string& s, F f) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the sequence length: 110 means two bytes, 1110 three
        // and 11110 four. A stray continuation byte gives 0 and is replaced on its own.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
            f(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the first byte, and each further byte adds six. For
        // E2 82 B9 that is 2, then 0x82, then 0x20B9, the rupee sign.
        uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const unsigned char n = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (n & 0x3F);
        }
        f(ok ? cp : 0xFFFD);
        // After a broken sequence only one byte is skipped, so the characters behind it are not
        // swallowed: E2 41 42 gives U+FFFD, then A and B.
        i += ok ? static_cast<size_t>(len) : 1;
    }
}

}  // namespace

// The result points into `labels`, which must outlive it and stay unchanged while it is in use. A
// quantity of zero or less adds nothing.
std::vector<const json*> label_cells(const LabelConfig& c, const std::vector<LabelCopies>& labels, int skip) {
    std::vector<const json*> cells;
    const int per = c.per_page();
    // On a sheet the skipped positions come first as nulls, limited so that at least one place on
    // the first page remains; a roll ignores `skip`. With 24 labels per sheet, 5 skipped and 22
    // copies, the 27 cells are padded to 48, which makes two pages.
    if (!c.roll()) cells.assign(static_cast<size_t>(std::clamp(skip, 0, per - 1)), nullptr);
    for (const auto& l : labels)
        for (int i = 0; i < l.qty; ++i) cells.push_back(&l.elements);
    while (cells.size() % static_cast<size_t>(per)) cells.push_back(nullptr);
    return cells;
}

std::string tspl_string(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        // A plain quote would end the string argument, so it is written in TSPL's bracketed form.
        // Control characters become spaces because a line break would end the command. UTF-8 bytes
        // pass unchanged, matching the code page that write_tspl sets.
        if (ch == '"')
            out += "\\[\"]";
        else if (b < 0x20 || b == 0x7F)
            out += ' ';
        else
            out += ch;
    }
    return out;
}

// Caret and tilde start ZPL commands, and the underscore is the default escape sign of ^FH, so all
// three are written in hex, as is every non-ASCII byte: "~" becomes "_7E". The result reads
// correctly only in a field preceded by ^FH.
std::string zpl_field(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F)
            out += ' ';
        else if (ch == '^' || ch == '~' || ch == '_' || b >= 0x80) {
            out += '_';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else
            out += ch;
    }
    return out;
}

// Yields single bytes for the WinAnsi encoding declared on the fonts. Code points from U+00A0 to
// U+00FF keep their value, the rupee sign has no place there and is spelled out, and others beyond
// that range become "?". Parentheses and backslashes are escaped because they delimit PDF strings.
std::string pdf_string(const std::string& utf8) {
    std::string out;
    each_code_point(utf8, [&](uint32_t cp) {
        if (cp == 0x20B9)
            out += "Rs.";
        else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            out += ' ';
        else if (cp == '(' || cp == ')' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x100)
            out += static_cast<char>(cp);
        else
            out += '?';
    });
    return out;
}

std::string write_tspl(const LabelConfig& c, const std::vector<LabelCopies>& labels) {
    // Whole dots per mm for the two resolutions: 203 dpi is 7.99 dots per mm and 300 dpi is 11.81.
    const double dpm = c.dpi == 300 ? 12 : 8;
    auto dots = [&](double mm) { return std::to_string(std::lround(mm * dpm)); };
    std::string out;
    // SIZE describes one row of labels, so the width is that of the whole page, which read_config
    // has derived for a roll, and the height that of a single label.
    out += "SIZE " + num(c.page_width) + " mm," + num(c.label_height) + " mm\r\n";
    out += "GAP " + num(c.gap_y) + " mm,0 mm\r\n";
    out += "DIRECTION 1\r\nREFERENCE 0,0\r\n";
    // Maps the 0 to 30 darkness scale onto TSPL's 0 to 15, rounding halves up: 10 gives 5 and 30
    // gives 15.
    out += "DENSITY " + std::to_string((c.darkness + 1) / 2) + "\r\n";
    out += "SPEED " + std::to_string(c.speed) + "\r\nCODEPAGE UTF-8\r\n";
    auto text = [&](double x, double y, double w, double size, const std::string& align, const std::string& t) {
        // Converts the element's mm back to whole points. The layout rounds 7 pt down to 2.46 mm,
        // which is 6.97 here and rounds to 7 again.
        const std::string pt = std::to_string(std::max(1L, std::lround(size / 0.3528)));
        const int a = align == "center" ? 2 : align == "right" ? 3 : 1;
        // TSPL aligns text around its x coordinate, so for centred or right-aligned text that
        // point moves to the middle or the right edge of the box.
        const double ax = a == 2 ? x + w / 2 : a == 3 ? x + w : x;
        out += "TEXT " + dots(ax) + "," + dots(y) + ",\"0\",0," + pt + "," + pt + "," + std::to_string(a) + ",\"" +
               tspl_string(t) + "\"\r\n";
    };
    for_each_row(c, labels, [&](const std::vector<const json*>& row) {
        // Clears the printer's image buffer, since the previous row would otherwise be printed
        // again beneath this one.
        out += "CLS\r\n";
        each_element(c, row, [&](const json& e, const std::string& type, double x, double y) {
            if (type == "text")
                text(x, y, get(e, "w"), get(e, "size"), writers_text_of(e, "align"), writers_text_of(e, "text"));
            else if (type == "barcode") {
                const Symbol s = symbol_of(e);
                const bool ean = writers_text_of(e, "symbology") == "ean13" && valid_ean13(writers_text_of(e, "data"));
                // Bars need a whole number of dots, rounded down so that the symbol stays within
                // its width. An EAN-13 has 95 modules: 47 mm at 8 dots is 376 dots, which gives 3
                // dots per module and 285 in all. The minimum of 1 applies even when the symbol is
                // then wider than its box.
                const long narrow = std::max(1L, std::lround(std::floor(get(e, "w") * dpm / s.modules())));
                // Only the first 12 digits are sent for EAN-13; the printer works out the check
                // digit.
                const std::string data = ean ? writers_text_of(e, "data").substr(0, 12) : writers_text_of(e, "data");
                out += "BARCODE " + dots(x) + "," + dots(y) + ",\"" + (ean ? "EAN13" : "128") + "\"," +
                       dots(get(e, "h")) + ",0,0," + std::to_string(narrow) + "," + std::to_string(narrow) + ",\"" +
                       tspl_string(data) + "\"\r\n";
                // The command switches off the printer's own digits, and they are drawn as
                // ordinary text in the strip that the layout reserved for them.
                if (e.value("human", false))
                    text(x, y + get(e, "h") + 0.2, get(e, "w"), get(e, "text_size"), "center", writers_text_of(e, "data"));
            } else if (type == "qr") {
                auto qr = qr_of(writers_text_of(e, "data"));
                // The symbol is encoded here just for its width in modules. At 10.58 mm and 8 dots
                // per mm, a 21-module code gets floor(84.64 / 21) = 4 dots per cell.
                const long cell = qr ? std::max(1L, std::lround(std::floor(get(e, "size") * dpm / qr->width))) : 1;
                out += "QRCODE " + dots(x) + "," + dots(y) + ",M," + std::to_string(cell) + ",A,0,\"" +
                       tspl_string(writers_text_of(e, "data")) + "\"\r\n";
            }
        });
        // One print per row, because label_cells has already repeated the labels for their
        // quantities.
        out += "PRINT 1,1\r\n";
    });
    return out;
}

std::string write_zpl(const LabelConfig& c, const std::vector<LabelCopies>& labels) {
    const double dpm = c.dpi == 300 ? 12 : 8;
    auto dots = [&](double mm) { return std::to_string(std::lround(mm * dpm)); };
    char darkness[8];
    std::snprintf(darkness, sizeof darkness, "%02d", c.darkness);
    // Darkness is sent once, ahead of the first label format, as two digits.
    std::string out = std::string("~SD") + darkness + "\n";
    auto text = [&](double x, double y, double w, double size, const std::string& align, const std::string& t) {
        const char a = align == "center" ? 'C' : align == "right" ? 'R' : 'L';
        // ^FB does the alignment inside a box of the given width, so x stays the left edge here,
        // unlike in the TSPL writer. It allows a single line.
        out += "^FO" + dots(x) + "," + dots(y) + "^A0N," + dots(size) + "," + dots(size) + "^FB" + dots(w) + ",1,0," +
               a + ",0^FH^FD" + zpl_field(t) + "^FS\n";
    };
    for_each_row(c, labels, [&](const std::vector<const json*>& row) {
        // ^CI28 selects UTF-8, which the hex-escaped bytes from zpl_field rely on.
        out += "^XA\n^CI28\n^PW" + dots(c.page_width) + "\n^LL" + dots(c.label_height) + "\n^PR" +
               std::to_string(c.speed) + "\n^LH0,0\n";
        each_element(c, row, [&](const json& e, const std::string& type, double x, double y) {
            if (type == "text")
                text(x, y, get(e, "w"), get(e, "size"), writers_text_of(e, "align"), writers_text_of(e, "text"));
            else if (type == "barcode") {
                const Symbol s = symbol_of(e);
                const bool ean = writers_text_of(e, "symbology") == "ean13" && valid_ean13(writers_text_of(e, "data"));
                const long module = std::max(1L, std::lround(std::floor(get(e, "w") * dpm / s.modules())));
                std::string data = ean ? writers_text_of(e, "data").substr(0, 12) : std::string();
                if (!ean)  // ">" starts a subset switch in Code 128 data; "><" is the character itself
                    for (char ch : writers_text_of(e, "data")) data += ch == '>' ? std::string("><") : std::string(1, ch);
                out += "^FO" + dots(x) + "," + dots(y) + "^BY" + std::to_string(module) + "^B" + (ean ? "E" : "C") +
                       "N," + dots(get(e, "h")) + ",N,N" + (ean ? "" : ",N") + "^FH^FD" + zpl_field(data) + "^FS\n";
                if (e.value("human", false))
                    text(x, y + get(e, "h") + 0.2, get(e, "w"), get(e, "text_size"), "center", writers_text_of(e, "data"));
            } else if (type == "qr") {
                auto qr = qr_of(writers_text_of(e, "data"));
                // ^BQ takes a magnification from 1 to 10, hence the upper limit that the TSPL cell
                // size doesn't have.
                const long mag =
                    qr ? std::clamp(std::lround(std::floor(get(e, "size") * dpm / qr->width)), 1L, 10L) : 1;
                // "MA," in front of the data asks for error correction level M with automatic
                // input mode. The level has to match the one in qr_of, or the module count used
                // for the magnification could differ from the printed symbol.
                out += "^FO" + dots(x) + "," + dots(y) + "^BQN,2," + std::to_string(mag) + "^FH^FDMA," +
                       zpl_field(writers_text_of(e, "data")) + "^FS\n";
            }
        });
        out += "^PQ1\n^XZ\n";
    });
    return out;
}

namespace {

// Helvetica advance widths (per 1000) near enough to centre short texts.
double text_width_pt(const std::string& winansi, double size_pt, bool bold) {
    // Expects text already encoded by pdf_string, one byte per character. "MRP" counts 3 × 690 =
    // 2070 units, so at 10 pt it is 20.7 pt wide, and about 21.7 in bold.
    double units = 0;
    for (unsigned char ch : winansi) {
        if (ch >= '0' && ch <= '9')
            units += 556;
        else if (ch == ' ' || ch == '.' || ch == ',' || ch == ':' || ch == 'i' || ch == 'l' || ch == 'I')
            units += 278;
        else if (ch >= 'A' && ch <= 'Z')
            units += 690;
        else if (ch >= 'a' && ch <= 'z')
            units += 530;
        else
            units += 556;
    }
    return units / 1000 * size_pt * (bold ? 1.05 : 1);
}

}  // namespace

std::string write_pdf(const LabelConfig& c, const std::vector<LabelCopies>& labels, int skip) {
    const double k = 72 / 25.4;  // points per mm
    const double page_h = c.page_height * k;
    const auto cells = label_cells(c, labels, skip);
    const size_t per = static_cast<size_t>(c.per_page());
    std::vector<std::string> contents;
    for (size_t first = 0; first < cells.size(); first += per) {
        std::string s;
        // PDF measures y upwards from the bottom of the page, so the lower edge is the page height
        // minus y + h. This only adds to the current path; the caller must follow it with a clip
        // or fill operator.
        auto rect = [&](double x, double y, double w, double h) {
            s += num(x * k) + " " + num(page_h - (y + h) * k) + " " + num(w * k) + " " + num(h * k) + " re\n";
        };
        auto text = [&](double x, double y, double w, double size, const std::string& align, bool bold,
                        const std::string& t) {
            const std::string enc = pdf_string(t);
            const double pt = size / 0.3528;
            double tx = x * k;
            const double width = text_width_pt(enc, pt, bold);
            // The offset can't go below 0, so text wider than its box starts at the left edge and
            // loses its end rather than its beginning.
            if (align == "center")
                tx += std::max(0.0, (w * k - width) / 2);
            else if (align == "right")
                tx += std::max(0.0, w * k - width);
            // Td positions the baseline, which is placed 0.82 of the text size below the top of
            // the line.
            s += "BT /" + std::string(bold ? "F2 " : "F1 ") + num(pt) + " Tf " + num(tx) + " " +
                 num(page_h - (y + size * 0.82) * k) + " Td (" + enc + ") Tj ET\n";
        };
        for (size_t i = 0; i < per && first + i < cells.size(); ++i) {
            const json* label = cells[first + i];
            if (!label) continue;
            const int col = static_cast<int>(i % static_cast<size_t>(c.columns));
            const int row = static_cast<int>(i / static_cast<size_t>(c.columns));
            const double left = cell_left(c, col);
            const double top = (c.roll() ? 0 : c.margin_top) + row * (c.label_height + c.gap_y);
            // q saves the graphics state and the Q at the end restores it. They must stay paired,
            // because a clip can only shrink: without the restore, the next label would be clipped
            // to this one's area.
            s += "q\n";
            rect(left, top, c.label_width, c.label_height);
            // W n makes the rectangle the clipping area without painting it, and 0 g sets black as
            // the fill colour.
            s += "W n\n0 g\n";
            for (const json& e : *label) {
                const std::string type = writers_text_of(e, "type");
                const double x = left + get(e, "x"), y = top + get(e, "y");
                if (type == "text")
                    text(x, y, get(e, "w"), get(e, "size"), writers_text_of(e, "align"), e.value("bold", false),
                         writers_text_of(e, "text"));
                else if (type == "barcode") {
                    const Symbol sym = symbol_of(e);
                    // The module width may be fractional here, so the symbol fills its box exactly
                    // instead of being rounded down to whole dots.
                    const double module = get(e, "w") / sym.modules();
                    double at = x;
                    for (size_t b = 0; b < sym.widths.size(); ++b) {
                        // Widths alternate starting with a bar, so even indexes are drawn and odd
                        // ones only move the position on.
                        if (b % 2 == 0) rect(at, y, sym.widths[b] * module, get(e, "h"));
                        at += sym.widths[b] * module;
                    }
                    s += "f\n";
                    if (e.value("human", false))
                        text(x, y + get(e, "h") + 0.2, get(e, "w"), get(e, "text_size"), "center", false,
                             writers_text_of(e, "data"));
                } else if (type == "qr") {
                    auto qr = qr_of(writers_text_of(e, "data"));
                    if (!qr) continue;
                    const double m = get(e, "size") / qr->width;
                    for (int r = 0; r < qr->width; ++r)
                        for (int q = 0; q < qr->width;) {
                            // The lowest bit of each module byte says whether the module is dark;
                            // the other bits are ignored.
                            if (!(qr->data[r * qr->width + q] & 1)) {
                                ++q;
                                continue;
                            }
                            // Neighbouring dark modules in a row are merged into one rectangle,
                            // which keeps the page content shorter.
                            int run = 0;
                            while (q + run < qr->width && (qr->data[r * qr->width + q + run] & 1)) ++run;
                            rect(x + q * m, y + r * m, run * m, m);
                            q += run;
                        }
                    s += "f\n";
                }
            }
            s += "Q\n";
        }
        contents.push_back(std::move(s));
    }

    // Objects: 1 catalog, 2 pages, 3 and 4 fonts, then a page and its content per page.
    std::vector<std::string> objects;
    std::string kids;
    // Page i is object 5 + 2i and its content 6 + 2i, so the first page uses 5 and 6 and the
    // second 7 and 8. Adding another shared object before the pages means changing these numbers
    // and the references below.
    for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    for (size_t i = 0; i < contents.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(c.page_width * k) + " " + num(page_h) +
                          "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " + std::to_string(6 + 2 * i) +
                          " 0 R >>");
        // The length counts exactly the bytes between the line break after "stream" and
        // "endstream".
        objects.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] +
                          "endstream");
    }
    // The second line holds bytes above 127, which tells transfer tools to treat the file as
    // binary.
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset has to be taken before the object is appended, as the cross-reference table
        // stores where each object begins.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[24];
        // Each table entry must be exactly 20 bytes, because readers jump to an entry by its
        // number; the space before the line break makes up the count.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace devserver::labels
