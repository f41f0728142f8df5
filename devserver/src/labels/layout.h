#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace devserver::labels {

using nlohmann::json;

// The switchable fields of a label, in the order of the template form.
extern const std::vector<std::string> kFieldKeys;

// A label template's stationery and print settings (all lengths in mm).
struct LabelConfig {
    std::string media = "roll";  // "roll" or "sheet"
    double label_width = 50, label_height = 25;
    int columns = 1, rows = 1;
    double page_width = 50, page_height = 25;
    double margin_top = 0, margin_left = 0, gap_x = 0, gap_y = 3, padding = 1.5;
    double font_size = 7, name_font_size = 8;  // pt
    std::string barcode_type = "auto";         // "auto", "code128", "ean13"
    double barcode_height = 8;
    std::string shop_name;
    std::map<std::string, bool> fields;
    bool show_barcode_text = true;
    std::string language = "tspl";  // "tspl" or "zpl"
    std::string printer;
    int dpi = 203, darkness = 10, speed = 4;

    bool field(const std::string& key) const;
    bool roll() const { return media == "roll"; }
    // Labels on one page: columns × rows on a sheet, one row across a roll.
    int per_page() const { return roll() ? columns : columns * rows; }
    json to_json() const;
};

// Reads a stored or posted config with the defaults for what is missing or of another type.
// A roll's page is one row of labels: `page_height` = `label_height`, `page_width` = the
// print width (side margins, labels and gaps across).
LabelConfig read_config(const json& config);

// The field errors of a posted config, keyed "config.<key>" (empty when it is sound).
json config_errors(const json& config);

// The stationery the server knows how to set up.
struct Preset {
    std::string key;
    std::string name;
    LabelConfig config;
};
const std::vector<Preset>& presets();
const Preset* find_preset(const std::string& key);

// What one label says.
struct LabelValues {
    std::string shop_name, item_name, pack, batch_no, expiry, mrp, sale_rate, rack, mfg;
    std::string barcode;            // the value to encode
    bool barcode_is_batch = false;  // a batch code: never EAN-13
};

// "ean13" or "code128" for a value under the template's barcode type.
std::string symbology_for(const LabelConfig& c, const LabelValues& v);

// The label's elements (LabelElement records), every one inside the label: when the texts do
// not fit above the barcode, rack, mfg name, shop name, pack and sale rate are dropped in
// that order, then the barcode is lowered, then the remaining lines from the foot.
json layout_label(const LabelConfig& c, const LabelValues& v);

// Text height in mm of a size in points.
inline double pt_to_mm(double pt) {
    return pt * 0.3528;
}

}  // namespace devserver::labels
