/*
 * Template settings arrive as JSON and take two separate paths: config_errors inspects the raw
 * values and collects messages, while read_config turns them into a LabelConfig and replaces what
 * it can't use instead of failing. layout_label then combines such a config with one label's
 * values and returns a JSON array of text, QR and barcode elements, placed in mm from the label's
 * top left corner. It measures the text against the height left above the barcode and gives up
 * content until both fit. The presets also pass through read_config, so the page size derived for
 * a roll holds for them as well.
 */
#include "labels/layout.h"

#include <algorithm>
#include <cmath>

#include "labels/barcode.h"

namespace devserver::labels {

// Each key here also needs an entry in kDefaultFields: to_json asks field() for every key, and
// field() ends in at(), which throws std::out_of_range for a key found in neither map.
const std::vector<std::string> kFieldKeys = {"shop_name", "item_name", "pack", "batch", "expiry", "mrp",
                                             "sale_rate", "barcode",   "qr",   "rack",  "mfg"};

namespace {

const std::map<std::string, bool> kDefaultFields = {
    {"shop_name", true},  {"item_name", true}, {"pack", true}, {"batch", true}, {"expiry", true}, {"mrp", true},
    {"sale_rate", false}, {"barcode", true},   {"qr", false},  {"rack", false}, {"mfg", false}};

// A missing key, a null, a string or a non-finite number all give the fallback. No range is
// applied here, so callers that need one clamp the result themselves.
double number_or(const json& c, const char* key, double fallback) {
    const auto it = c.find(key);
    return it != c.end() && it->is_number() && std::isfinite(it->get<double>()) ? it->get<double>() : fallback;
}

// The range test comes before the cast because converting a huge double to int is undefined. A
// value beyond a million either way gives the fallback, not the nearest limit, and halves round
// away from zero, so 2.5 becomes 3.
int whole_or(const json& c, const char* key, int fallback) {
    const double v = number_or(c, key, fallback);
    return v >= -1e6 && v <= 1e6 ? static_cast<int>(std::lround(v)) : fallback;
}

std::string text_or(const json& c, const char* key, const std::string& fallback) {
    const auto it = c.find(key);
    return it != c.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Rounded down to 0.01 mm, so that a rounded element never grows past its place.
double down(double mm) {
    // The small tolerance keeps values that are already whole hundredths: 0.29 * 100 comes out
    // just under 29 in binary, and a bare floor would turn it into 0.28. A true fraction still
    // goes down, so 12.349 gives 12.34.
    return std::floor(mm * 100 + 1e-7) / 100;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a three-byte character
// such as the rupee sign counts once.
size_t code_points(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

LabelConfig preset_config(std::string media, double w, double h, int columns, int rows, double page_w, double page_h,
                          double top, double left, double gap_x, double gap_y, double padding, double font,
                          double name_font, double barcode_h) {
    LabelConfig c;
    c.media = std::move(media);
    c.label_width = w;
    c.label_height = h;
    c.columns = columns;
    c.rows = rows;
    c.page_width = page_w;
    c.page_height = page_h;
    c.margin_top = top;
    c.margin_left = left;
    c.gap_x = gap_x;
    c.gap_y = gap_y;
    c.padding = padding;
    c.font_size = font;
    c.name_font_size = name_font;
    c.barcode_height = barcode_h;
    c.fields = kDefaultFields;
    // The round trip through JSON applies the same normalisation as a stored config. For the roll
    // with two 38 mm labels across, read_config computes the page width as 2 * 1 + 2 * 38 + 1 * 2
    // = 80 mm, replacing whatever was passed in.
    return read_config(c.to_json());
}

}  // namespace

// A key absent from `fields` takes its default, so a config built without read_config, whose map
// is empty, still answers for every known key.
bool LabelConfig::field(const std::string& key) const {
    const auto it = fields.find(key);
    return it != fields.end() ? it->second : kDefaultFields.at(key);
}

json LabelConfig::to_json() const {
    json f = json::object();
    // Writes the effective value of every known field, so the output spells out defaults that
    // `fields` itself may lack.
    for (const auto& key : kFieldKeys) f[key] = field(key);
    return {{"media", media},
            {"label_width", label_width},
            {"label_height", label_height},
            {"columns", columns},
            {"rows", rows},
            {"page_width", page_width},
            {"page_height", page_height},
            {"margin_top", margin_top},
            {"margin_left", margin_left},
            {"gap_x", gap_x},
            {"gap_y", gap_y},
            {"padding", padding},
            {"font_size", font_size},
            {"name_font_size", name_font_size},
            {"barcode_type", barcode_type},
            {"barcode_height", barcode_height},
            {"shop_name", shop_name},
            {"fields", f},
            {"show_barcode_text", show_barcode_text},
            {"language", language},
            {"printer", printer},
            {"dpi", dpi},
            {"darkness", darkness},
            {"speed", speed}};
}

// Never reports a problem: a value of the wrong type falls back, and an unknown choice becomes the
// standard one. Sizes and margins are taken as given, without a range check, so limits on them
// come only from config_errors.
LabelConfig read_config(const json& given) {
    const json c = given.is_object() ? given : json::object();
    LabelConfig out;
    out.media = text_or(c, "media", out.media) == "sheet" ? "sheet" : "roll";
    out.label_width = number_or(c, "label_width", out.label_width);
    out.label_height = number_or(c, "label_height", out.label_height);
    // At least one column and one row, because the writers divide by the number of labels per
    // page.
    out.columns = std::max(1, whole_or(c, "columns", out.columns));
    out.rows = std::max(1, whole_or(c, "rows", out.rows));
    // The fallback is an A4 page rather than the struct's own 50 × 25 mm. It matters only for
    // sheets, since a roll overwrites both values below.
    out.page_width = number_or(c, "page_width", 210);
    out.page_height = number_or(c, "page_height", 297);
    out.margin_top = number_or(c, "margin_top", out.margin_top);
    out.margin_left = number_or(c, "margin_left", out.margin_left);
    out.gap_x = number_or(c, "gap_x", out.gap_x);
    out.gap_y = number_or(c, "gap_y", out.gap_y);
    out.padding = number_or(c, "padding", out.padding);
    out.font_size = number_or(c, "font_size", out.font_size);
    out.name_font_size = number_or(c, "name_font_size", out.name_font_size);
    const std::string type = text_or(c, "barcode_type", out.barcode_type);
    out.barcode_type = type == "code128" || type == "ean13" ? type : "auto";
    out.barcode_height = number_or(c, "barcode_height", out.barcode_height);
    out.shop_name = text_or(c, "shop_name", "");
    out.fields = kDefaultFields;
    // Looping over the known keys drops unknown ones from the input, and a value that isn't a
    // boolean leaves the default. Posting only {"qr": true} therefore turns the QR code on and
    // changes nothing else.
    if (const auto f = c.find("fields"); f != c.end() && f->is_object())
        for (const auto& key : kFieldKeys)
            if (const auto v = f->find(key); v != f->end() && v->is_boolean()) out.fields[key] = v->get<bool>();
    if (const auto v = c.find("show_barcode_text"); v != c.end() && v->is_boolean()) out.show_barcode_text = *v;
    out.language = text_or(c, "language", out.language) == "zpl" ? "zpl" : "tspl";
    out.printer = text_or(c, "printer", "");
    out.dpi = whole_or(c, "dpi", out.dpi) == 300 ? 300 : 203;
    out.darkness = std::clamp(whole_or(c, "darkness", out.darkness), 0, 30);
    out.speed = std::clamp(whole_or(c, "speed", out.speed), 1, 6);
    // Must come after the label size, columns, side margin and gap have been read, as the page is
    // computed from them. There is one gap fewer than there are columns, and the left margin is
    // counted on both sides.
    if (out.roll()) {
        out.rows = 1;
        out.margin_top = 0;
        out.page_height = out.label_height;
        out.page_width = 2 * out.margin_left + out.columns * out.label_width + (out.columns - 1) * out.gap_x;
    }
    return out;
}

// An absent or null setting is accepted, because read_config has a default for it. An empty object
// as the result means that no message was raised.
json config_errors(const json& config) {
    json errors = json::object();
    if (!config.is_object()) {
        errors["config"].push_back("The template settings must be an object.");
        return errors;
    }
    // Indexing a new key creates a null, which push_back turns into an array, so one key can
    // gather several messages.
    auto add = [&](const std::string& key, const std::string& message) { errors["config." + key].push_back(message); };
    const auto at = [&](const char* key) { return config.find(key); };
    // With `low_open` the lower bound itself is refused: a label width of 0 is an error, while a
    // margin of 0 is fine.
    auto number = [&](const char* key, double low, bool low_open, double high, const std::string& what) {
        const auto it = at(key);
        if (it == config.end() || it->is_null()) return;
        const bool ok = it->is_number() && std::isfinite(it->get<double>()) &&
                        (low_open ? it->get<double>() > low : it->get<double>() >= low) && it->get<double>() <= high;
        if (!ok) add(key, what);
    };
    // Compares the value with its floor, so 3.0 passes as a whole number and 2.5 does not.
    auto whole = [&](const char* key, int low, int high, const std::string& what) {
        const auto it = at(key);
        if (it == config.end() || it->is_null()) return;
        const bool ok = it->is_number() && std::isfinite(it->get<double>()) &&
                        it->get<double>() == std::floor(it->get<double>()) && it->get<double>() >= low &&
                        it->get<double>() <= high;
        if (!ok) add(key, what);
    };
    auto choice = [&](const char* key, std::initializer_list<const char*> allowed, const std::string& what) {
        const auto it = at(key);
        if (it == config.end() || it->is_null()) return;
        for (const char* a : allowed)
            if (it->is_string() && *it == a) return;
        add(key, what);
    };
    choice("media", {"roll", "sheet"}, "The media must be roll or sheet.");
    for (const char* key : {"label_width", "label_height", "page_width", "page_height"})
        number(key, 0, true, 1000, "Enter a size above 0 mm (at most 1000).");
    for (const char* key : {"margin_top", "margin_left", "gap_x", "gap_y", "padding"})
        number(key, 0, false, 1000, "Enter 0 mm or more (at most 1000).");
    whole("columns", 1, 20, "Labels across must be a whole number from 1 to 20.");
    whole("rows", 1, 100, "Rows per sheet must be a whole number from 1 to 100.");
    number("font_size", 0, true, 72, "Enter a font size above 0 pt (at most 72).");
    number("name_font_size", 0, true, 72, "Enter a font size above 0 pt (at most 72).");
    number("barcode_height", 0, true, 500, "Enter a barcode height above 0 mm.");
    choice("barcode_type", {"auto", "code128", "ean13"}, "The barcode type must be auto, code128 or ean13.");
    choice("language", {"tspl", "zpl"}, "The printer language must be TSPL or ZPL.");
    whole("dpi", 203, 300, "The resolution must be 203 or 300 dpi.");
    // The range check above lets through whole numbers between the two resolutions, such as 250,
    // and this test catches them. For 600 the range check has already added the message, and
    // looking for the key keeps it from appearing twice.
    if (const auto it = at("dpi");
        it != config.end() && it->is_number() && *it != 203 && *it != 300 && !errors.contains("config.dpi"))
        add("dpi", "The resolution must be 203 or 300 dpi.");
    whole("darkness", 0, 30, "Darkness must be a whole number from 0 to 30.");
    whole("speed", 1, 6, "Speed must be a whole number from 1 to 6.");
    // The shop name is limited in code points, so its length doesn't depend on the script it is
    // written in, while the 255 limit counts bytes.
    for (const char* key : {"shop_name", "printer"}) {
        const auto it = at(key);
        if (it == config.end() || it->is_null()) continue;
        if (!it->is_string())
            add(key, "Enter text.");
        else if (std::string(key) == "shop_name" && code_points(it->get<std::string>()) > 60)
            add(key, "The shop name may have at most 60 characters.");
        else if (it->get<std::string>().size() > 255)
            add(key, "The printer name is too long.");
    }
    if (const auto it = at("fields"); it != config.end() && !it->is_null() && !it->is_object())
        add("fields", "The fields must be a map of field to on or off.");
    if (const auto it = at("show_barcode_text"); it != config.end() && !it->is_null() && !it->is_boolean())
        add("show_barcode_text", "Digits under barcode must be on or off.");
    return errors;
}

const std::vector<Preset>& presets() {
    // Built once, on the first call, and constant afterwards, so the pointers that find_preset
    // hands out stay valid while the program runs.
    static const std::vector<Preset> list = {
        {"a4-3x8", "A4 sheet 3 × 8 (70 × 37 mm)",
         preset_config("sheet", 70, 37, 3, 8, 210, 297, 0.5, 0, 0, 0, 2, 8, 9, 9)},
        {"a4-5x13", "A4 sheet 5 × 13 (38.1 × 21.2 mm)",
         preset_config("sheet", 38.1, 21.2, 5, 13, 210, 297, 10.7, 4.75, 2.5, 0, 1, 6, 6.5, 6)},
        {"roll-50x25", "Roll 50 × 25 mm", preset_config("roll", 50, 25, 1, 1, 50, 25, 0, 0, 0, 3, 1.5, 7, 8, 8)},
        {"roll-38x25-2up", "Roll 38 × 25 mm, 2 across",
         preset_config("roll", 38, 25, 2, 1, 80, 25, 0, 1, 2, 3, 1, 6, 6.5, 7)},
        {"roll-100x50", "Roll 100 × 50 mm",
         preset_config("roll", 100, 50, 1, 1, 100, 50, 0, 0, 0, 3, 2.5, 8.5, 11, 12)},
    };
    return list;
}

const Preset* find_preset(const std::string& key) {
    for (const auto& p : presets())
        if (p.key == key) return &p;
    return nullptr;
}

// The settings "auto" and "ean13" act alike here: both need a value that passes the check digit
// test and otherwise use Code 128. So 1234567890128 gives "ean13" and 1234567890129 gives
// "code128".
std::string symbology_for(const LabelConfig& c, const LabelValues& v) {
    if (c.barcode_type == "code128" || v.barcode_is_batch) return "code128";
    return valid_ean13(v.barcode) ? "ean13" : "code128";
}

json layout_label(const LabelConfig& c, const LabelValues& v) {
    const double w = c.label_width, h = c.label_height;
    // The padding takes at most a quarter of the shorter side from each edge, which leaves at
    // least half of that side for content. The label sizes must not be negative, as std::clamp
    // needs its upper bound to be no lower than 0.
    double pad = std::clamp(c.padding, 0.0, std::min(w, h) / 4);
    const double iw = w - 2 * pad, ih = h - 2 * pad;
    const double ts = pt_to_mm(c.font_size), ns = pt_to_mm(c.name_font_size);
    constexpr double kLine = 1.1;

    struct Line {
        std::string key, text;
        double size;
        bool bold;
        std::string align;
    };
    // Kept in print order from top to bottom, which is why removing from the back takes lines from
    // the foot of the label.
    std::vector<Line> lines;
    auto add = [&](const std::string& key, bool on, const std::string& text, double size, bool bold,
                   const char* align) {
        if (on && !text.empty()) lines.push_back({key, text, size, bold, align});
    };
    const std::string shop = c.shop_name.empty() ? v.shop_name : c.shop_name;
    add("shop_name", c.field("shop_name"), shop, ts, true, "center");
    add("item_name", c.field("item_name"), v.item_name, ns, true, "left");
    add("pack", c.field("pack"), v.pack.empty() ? "" : "Pack: " + v.pack, ts, false, "left");
    std::string batch_line;
    // Batch and expiry share one line but keep separate switches. Both are applied while the text
    // is built, so add() below gets `true` and skips the line only when neither part is there.
    if (c.field("batch") && !v.batch_no.empty()) batch_line = "B: " + v.batch_no;
    if (c.field("expiry") && !v.expiry.empty())
        batch_line += (batch_line.empty() ? "" : "  ") + std::string("Exp: ") + v.expiry;
    add("batch", true, batch_line, ts, false, "left");
    add("mrp", c.field("mrp"), v.mrp.empty() ? "" : "MRP: " + v.mrp, ts, true, "left");
    add("sale_rate", c.field("sale_rate"), v.sale_rate.empty() ? "" : "Our rate: " + v.sale_rate, ts, false, "left");
    add("rack", c.field("rack"), v.rack.empty() ? "" : "Rack: " + v.rack, ts, false, "left");
    add("mfg", c.field("mfg"), v.mfg.empty() ? "" : "Mfg: " + v.mfg, ts, false, "left");

    const bool human = c.show_barcode_text;
    bool barcode = c.field("barcode") && !v.barcode.empty();
    double bh = std::max(0.0, c.barcode_height);
    // These three lambdas capture by reference and are evaluated afresh on each call, so they
    // follow every later change to `lines`, `bh` and `barcode`. The digits under the bars take a
    // 0.2 mm gap and one text line.
    auto block = [&] { return barcode ? bh + (human ? 0.2 + ts * kLine : 0) : 0.0; };
    auto texts = [&] {
        double sum = 0;
        for (const auto& l : lines) sum += l.size * kLine;
        return sum;
    };
    auto room = [&] { return ih - block() - (barcode && !lines.empty() ? 0.5 : 0); };
    // Drops one line at a time and stops as soon as the rest fits. With the default 50 × 25 mm
    // settings, five default text lines need 13.97 mm and have 10.58; without the shop name they
    // need 11.25, and without the pack 8.54, which fits.
    for (const char* key : {"rack", "mfg", "shop_name", "pack", "sale_rate"}) {
        if (texts() <= room()) break;
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const Line& l) { return l.key == key; }),
                    lines.end());
    }
    // Lowers the bars by the missing height, but not below 4 mm, or below their own height if that
    // was less. Bars of 8 mm with 3 mm missing become 5; with 6 mm missing they stop at 4, and the
    // loop below removes lines for the remainder.
    if (barcode && texts() > room()) bh = std::max(std::min(bh, 4.0), bh - (texts() - room()));
    while (!lines.empty() && texts() > room()) lines.pop_back();
    // Covers a label too low for the barcode even without text. The bars get what the digits leave
    // over, and under 2 mm the barcode is left out.
    if (barcode && block() > ih) {
        bh = ih - (human ? 0.2 + ts * kLine : 0);
        if (bh < 2) barcode = false;
    }

    json out = json::array();
    double qr = 0;
    // The QR code carries the same value as the barcode and sits in the top right corner. Its side
    // is limited by the height above the barcode and by 40% of the inner width, and below 3 mm it
    // is omitted.
    if (c.field("qr") && !v.barcode.empty()) {
        const double above = barcode ? ih - block() - 0.5 : ih;
        qr = std::min(above, iw * 0.4);
        if (qr < 3) qr = 0;
    }
    const double text_w = qr > 0 ? iw - qr - 0.5 : iw;
    // `y` advances unrounded and only the emitted copy is rounded, so rounding errors don't add up
    // from line to line.
    double y = pad;
    for (const auto& l : lines) {
        out.push_back({{"type", "text"},
                       {"x", down(pad)},
                       {"y", down(y)},
                       {"w", down(text_w)},
                       {"size", down(l.size)},
                       {"align", l.align},
                       {"bold", l.bold},
                       {"text", l.text}});
        y += l.size * kLine;
    }
    if (qr > 0)
        out.push_back(
            {{"type", "qr"}, {"x", down(pad + iw - qr)}, {"y", down(pad)}, {"size", down(qr)}, {"data", v.barcode}});
    // Anchored to the bottom of the inner area, whatever the text above needs. `h` covers the bars
    // alone; the writers put the digits 0.2 mm below them, in the space block() has reserved.
    if (barcode)
        out.push_back({{"type", "barcode"},
                       {"x", down(pad)},
                       {"y", down(pad + ih - block())},
                       {"w", down(iw)},
                       {"h", down(bh)},
                       {"data", v.barcode},
                       {"symbology", symbology_for(c, v)},
                       {"human", human},
                       {"text_size", down(ts)}});
    return out;
}

}  // namespace devserver::labels
