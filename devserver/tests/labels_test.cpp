// Label templates and label jobs: the layout inside every label, the printer files (golden
// TSPL and ZPL, outside text that never becomes a command), the PDF read back by a barcode
// reader, codes given out once under concurrent jobs, lines of a purchase, rights and 422s.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "api_fixture.h"
#include "labels/barcode.h"
#include "labels/layout.h"
#include "labels/writers.h"

namespace labels_test {

using namespace devserver;
using namespace devserver::testing;
namespace lb = devserver::labels;

// Every value is a ready-made string, so "32.50" is expected back as "MRP: 32.50" with no number
// formatting in between.
lb::LabelValues values(const std::string& name = "Paracip 500 Tablet", const std::string& barcode = "B0001A7") {
    lb::LabelValues v;
    v.shop_name = "Quill Pharmacy, MG Road";
    v.item_name = name;
    v.pack = "10 Tab";
    v.batch_no = "PCM2411";
    v.expiry = "11/27";
    v.mrp = "32.50";
    v.sale_rate = "29.25";
    v.rack = "A-12";
    v.mfg = "Sunrise Pharma";
    v.barcode = barcode;
    // A leading B marks the code as a batch code, which symbology_for needs to see. An empty
    // barcode gives a false flag, because index 0 of an empty const string is the null character.
    v.barcode_is_batch = barcode[0] == 'B';
    return v;
}

// Measures in millimetres, like label_width and label_height. The type of an element decides which
// keys give its extent: text has w and size, a QR is a square of size, and a barcode has w and h
// plus an optional readable line below.
void expect_inside(const lb::LabelConfig& c, const json& elements, const std::string& what) {
    // The tiny margin absorbs floating-point noise when an element ends exactly on the label edge.
    const double w = c.label_width + 1e-6, h = c.label_height + 1e-6;
    for (const json& e : elements) {
        const double x = e["x"], y = e["y"];
        EXPECT_GE(x, 0) << what << e.dump();
        EXPECT_GE(y, 0) << what << e.dump();
        if (e["type"] == "text") {
            EXPECT_LE(x + e["w"].get<double>(), w) << what << e.dump();
            // A line of text takes 1.1 times its size in height, so the check covers the line
            // spacing and not just the letters.
            EXPECT_LE(y + e["size"].get<double>() * 1.1, h) << what << e.dump();
        } else if (e["type"] == "qr") {
            EXPECT_LE(x + e["size"].get<double>(), w) << what << e.dump();
            EXPECT_LE(y + e["size"].get<double>(), h) << what << e.dump();
        } else {
            // With readable text on, the barcode reaches below its bars by a 0.2 mm gap and one
            // text line. Bars ending at 20 with text of size 2 therefore have their foot at 20 +
            // 0.2 + 2.2 = 22.4.
            const double foot =
                y + e["h"].get<double>() + (e["human"] == true ? 0.2 + e["text_size"].get<double>() * 1.1 : 0);
            EXPECT_LE(x + e["w"].get<double>(), w) << what << e.dump();
            EXPECT_LE(foot, h) << what << e.dump();
        }
    }
}

// Keeps layout order. The readable text under a barcode belongs to the barcode element, so it is
// not in this list.
std::vector<std::string> texts_of(const json& elements) {
    std::vector<std::string> out;
    for (const json& e : elements)
        if (e["type"] == "text") out.push_back(e["text"]);
    return out;
}

// Goes through JSON and read_config, so the config is parsed and checked in the same way as one
// built from outside input.
lb::LabelConfig small_roll(int dpi) {
    json c = lb::find_preset("roll-50x25")->config.to_json();
    c["dpi"] = dpi;
    // This replaces the whole fields object, so keys not named here get whatever read_config gives
    // a missing key, not the value of the preset.
    c["fields"] = {{"shop_name", false}, {"pack", false}, {"batch", false}, {"expiry", false}};
    return lb::read_config(c);
}

// Returns standard output only. The exit status is dropped and a command that could not start
// gives an empty string, so callers must judge success by the output.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command to end, so files it writes are complete before run returns.
    pclose(p);
    return out;
}

TEST(LabelLayout, EveryPresetKeepsEveryElementInsideWithFieldsOnOrOff) {
    // For N field keys this makes N + 2 sets: all on, all off, and one set for each key with just
    // that key off. Each set is then laid out with two value sets and with readable text on and
    // off, four layouts per preset.
    std::vector<std::map<std::string, bool>> field_sets;
    std::map<std::string, bool> all_on, all_off;
    for (const auto& key : lb::kFieldKeys) all_on[key] = true, all_off[key] = false;
    field_sets.push_back(all_on);
    field_sets.push_back(all_off);
    for (const auto& key : lb::kFieldKeys) {
        // Copies all_on afresh on each pass, so the key turned off before is on again.
        auto one_off = all_on;
        one_off[key] = false;
        field_sets.push_back(one_off);
    }
    // The long name comes with a 13-digit code, which makes values() clear the batch flag, so both
    // kinds of barcode go through every preset.
    const std::string long_name = "Amoxycillin and Potassium Clavulanate 625 mg Tablet with a very long name";
    for (const auto& preset : lb::presets())
        for (const auto& fields : field_sets)
            for (const auto& v : {values(), values(long_name, "8901234567890")})
                for (bool human : {true, false}) {
                    // The copy keeps one combination from leaking into the next.
                    lb::LabelConfig c = preset.config;
                    c.fields = fields;
                    c.show_barcode_text = human;
                    expect_inside(c, lb::layout_label(c, v), preset.key);
                }
    // A barcode taller than the label and huge type still stay inside.
    lb::LabelConfig tight = lb::find_preset("roll-38x25-2up")->config;
    // These sizes are set straight on the struct and skip read_config, so layout_label itself has
    // to bring them down to the label.
    tight.fields = all_on;
    tight.barcode_height = 40;
    tight.font_size = 20;
    expect_inside(tight, lb::layout_label(tight, values()), "tight");
}

TEST(LabelLayout, ShortOfRoomDropsRackMfgShopPackAndRateInThatOrder) {
    // At this size the label cannot hold all fields. The checks pin the first two that have to go
    // and the two that must remain.
    lb::LabelConfig c = lb::find_preset("roll-50x25")->config;
    // The QR is turned off so that it does not compete with the text for room.
    for (const auto& key : lb::kFieldKeys) c.fields[key] = key != "qr";
    const auto texts = texts_of(lb::layout_label(c, values()));
    auto has = [&](const std::string& prefix) {
        // rfind with position 0 can only match at the start, so this is a prefix test and a word
        // further inside a line does not count.
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    };
    EXPECT_FALSE(has("Rack")) << "rack goes first";
    EXPECT_FALSE(has("Mfg"));
    EXPECT_TRUE(has("MRP: 32.50")) << "MRP stays";
    EXPECT_TRUE(has("Paracip")) << "the name stays";
    // The big roll has room for everything.
    lb::LabelConfig big = lb::find_preset("roll-100x50")->config;
    // Uses the same fields as the small roll, so label size alone explains the difference in what
    // is kept.
    big.fields = c.fields;
    const auto all = texts_of(lb::layout_label(big, values()));
    EXPECT_EQ(all.size(), 8u);
    // The barcode sits at the foot, the QR at the right.
    big.fields["qr"] = true;
    const json e = lb::layout_label(big, values());
    for (const json& el : e) {
        if (el["type"] == "barcode") {
            // The foot includes the gap and the readable line, as in expect_inside, and must come
            // to 50 - 2.5 = 47.5 mm. The 0.02 leaves room for rounded positions.
            EXPECT_NEAR(el["y"].get<double>() + el["h"].get<double>() + 0.2 + el["text_size"].get<double>() * 1.1,
                        50 - 2.5, 0.02);
        }
        if (el["type"] == "qr") {
            // The right edge of the QR must come to 100 - 2.5 = 97.5 mm, the same inset as at the
            // foot.
            EXPECT_NEAR(el["x"].get<double>() + el["size"].get<double>(), 100 - 2.5, 0.02);
        }
    }
}

TEST(LabelBarcodes, SymbologyAndCheckDigits) {
    // The first twelve digits weighted 1, 3, 1, 3 and so on sum to 28 + 3 * 34 = 130, a multiple
    // of ten, so the check digit is 0. The same digits ending in 4 must fail.
    EXPECT_TRUE(lb::valid_ean13("8901234567890"));
    EXPECT_FALSE(lb::valid_ean13("8901234567894"));
    EXPECT_FALSE(lb::valid_ean13("B0001A7"));
    // EAN-13 has a fixed width: guards of 3, 5 and 3 modules and twelve drawn digits of 7 modules,
    // 11 + 84 = 95.
    EXPECT_EQ(lb::encode_ean13("8901234567890").modules(), 95);
    // A start symbol, seven characters and a check symbol take 11 modules each and the stop takes
    // 13, so 99 + 13 = 112. The digits 0001 are not packed in pairs, which would make the code
    // shorter.
    EXPECT_EQ(lb::encode_code128("B0001A7").modules(), 11 * (1 + 7 + 1) + 13);
    lb::LabelConfig c;
    c.barcode_type = "ean13";
    // The configured type is a wish: ean13 applies only when the value can be encoded that way,
    // otherwise the choice falls back to Code 128 and the label still gets a barcode.
    EXPECT_EQ(lb::symbology_for(c, values("x", "B0001A7")), "code128") << "batch codes stay Code 128";
    EXPECT_EQ(lb::symbology_for(c, values("x", "8901234567890")), "ean13");
    EXPECT_EQ(lb::symbology_for(c, values("x", "8901234567894")), "code128") << "never EAN-13 for an invalid code";
    c.barcode_type = "code128";
    EXPECT_EQ(lb::symbology_for(c, values("x", "8901234567894")), "code128");
}

TEST(LabelFiles, GoldenTsplAndZplAt203And300Dpi) {
    // Each pair holds the TSPL file, then the ZPL file. The files use 8 dots per mm at 203 dpi and
    // 12 at 300, so 50 mm becomes 400 or 600 dots. The 112-module barcode gets the largest whole
    // module that fits: 376 / 112 gives 3 dots and 564 / 112 gives 5. TSPL centres the readable
    // line on a point, 12 + 376 / 2 = 200, while ZPL centres it in a block 376 wide.
    std::map<int, std::pair<std::string, std::string>> golden = {
        {203,
         {"SIZE 50 mm,25 mm\r\n"
          "GAP 3 mm,0 mm\r\n"
          "DIRECTION 1\r\n"
          "REFERENCE 0,0\r\n"
          "DENSITY 5\r\n"
          "SPEED 4\r\n"
          "CODEPAGE UTF-8\r\n"
          "CLS\r\n"
          "TEXT 12,12,\"0\",0,8,8,1,\"Paracip 500 Tablet\"\r\n"
          "TEXT 12,37,\"0\",0,7,7,1,\"MRP: 32.50\"\r\n"
          "BARCODE 12,101,\"128\",64,0,0,3,3,\"B0001A7\"\r\n"
          "TEXT 200,166,\"0\",0,7,7,2,\"B0001A7\"\r\n"
          "PRINT 1,1\r\n",
          "~SD10\n"
          "^XA\n"
          "^CI28\n"
          "^PW400\n"
          "^LL200\n"
          "^PR4\n"
          "^LH0,0\n"
          "^FO12,12^A0N,23,23^FB376,1,0,L,0^FH^FDParacip 500 Tablet^FS\n"
          "^FO12,37^A0N,20,20^FB376,1,0,L,0^FH^FDMRP: 32.50^FS\n"
          "^FO12,101^BY3^BCN,64,N,N,N^FH^FDB0001A7^FS\n"
          "^FO12,166^A0N,20,20^FB376,1,0,C,0^FH^FDB0001A7^FS\n"
          "^PQ1\n"
          "^XZ\n"}},
        {300,
         {"SIZE 50 mm,25 mm\r\n"
          "GAP 3 mm,0 mm\r\n"
          "DIRECTION 1\r\n"
          "REFERENCE 0,0\r\n"
          "DENSITY 5\r\n"
          "SPEED 4\r\n"
          "CODEPAGE UTF-8\r\n"
          "CLS\r\n"
          "TEXT 18,18,\"0\",0,8,8,1,\"Paracip 500 Tablet\"\r\n"
          "TEXT 18,55,\"0\",0,7,7,1,\"MRP: 32.50\"\r\n"
          "BARCODE 18,151,\"128\",96,0,0,5,5,\"B0001A7\"\r\n"
          "TEXT 300,249,\"0\",0,7,7,2,\"B0001A7\"\r\n"
          "PRINT 1,1\r\n",
          "~SD10\n"
          "^XA\n"
          "^CI28\n"
          "^PW600\n"
          "^LL300\n"
          "^PR4\n"
          "^LH0,0\n"
          "^FO18,18^A0N,34,34^FB564,1,0,L,0^FH^FDParacip 500 Tablet^FS\n"
          "^FO18,55^A0N,30,30^FB564,1,0,L,0^FH^FDMRP: 32.50^FS\n"
          "^FO18,151^BY5^BCN,96,N,N,N^FH^FDB0001A7^FS\n"
          "^FO18,249^A0N,30,30^FB564,1,0,C,0^FH^FDB0001A7^FS\n"
          "^PQ1\n"
          "^XZ\n"}},
    };
    for (auto& [dpi, files] : golden) {
        const lb::LabelConfig c = small_roll(dpi);
        // The 1 is the number of copies, which appears as PRINT 1,1 and ^PQ1.
        const std::vector<lb::LabelCopies> labels = {{lb::layout_label(c, values()), 1}};
        // The comparison is byte for byte, so line endings count too: TSPL lines end in CR LF and
        // ZPL lines in LF alone. A deliberate change to either writer needs new golden text here.
        EXPECT_EQ(lb::write_tspl(c, labels), files.first) << dpi;
        EXPECT_EQ(lb::write_zpl(c, labels), files.second) << dpi;
    }
}

TEST(LabelFiles, OutsideTextAddsNoPrinterCommandAndComesBackWhole) {
    // The first name holds a TSPL quote and a line break followed by a command, the second holds
    // both ZPL command prefixes, and the third holds the ^FH escape character and multi-byte
    // UTF-8.
    const std::vector<std::string> names = {"A\"B\r\nPRINT 999", "^XA^JUF~JR", "Crocin_Advance ₹ é"};
    lb::LabelConfig c = small_roll(203);
    c.shop_name = "^XZ~JR\"\r\nCLS";
    // small_roll turns this field off, so it is turned back on to ask for a second line of outside
    // text.
    c.fields["shop_name"] = true;
    for (const auto& name : names) {
        const std::vector<lb::LabelCopies> labels = {{lb::layout_label(c, values(name, "B0001A7")), 1}};
        // TSPL: one command per line, one PRINT, and the name back with controls as blanks.
        const std::string tspl = lb::write_tspl(c, labels);
        int prints = 0;
        bool found = false;
        // One blank replaces each control character, so the CR LF in the first name becomes two
        // blanks and the length stays the same.
        std::string expected = name;
        for (char& ch : expected)
            if (ch == '\r' || ch == '\n') ch = ' ';
        // Adding 2 steps over the CR LF. end is set in the body before the step expression reads
        // it, and a last line without CR LF stops the test.
        for (size_t at = 0, end; at < tspl.size(); at = end + 2) {
            end = tspl.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            const std::string cmd = tspl.substr(at, end - at);
            // Text that broke out of its string would start a line of its own and normally fail
            // this list. A stray PRINT would pass it, which is why PRINT lines are also counted.
            EXPECT_TRUE(std::regex_search(
                cmd,
                std::regex("^(SIZE|GAP|DIRECTION|REFERENCE|DENSITY|SPEED|CODEPAGE|CLS|TEXT|BARCODE|QRCODE|PRINT) ?")))
                << cmd;
            if (cmd.rfind("PRINT", 0) == 0) ++prints;
            // The quoted string of a TEXT ends at the last quote; \["] inside is a quote.
            if (cmd.rfind("TEXT", 0) == 0) {
                // Skips past the font argument first, because it is quoted too. The next comma and
                // quote then open the text, and taking 3 from the length drops those two
                // characters and the closing quote.
                const size_t open = cmd.find(",\"", cmd.find(",\"0\",") + 5);
                std::string s = cmd.substr(open + 2, cmd.size() - open - 3);
                // Must look at the string before it is unescaped: if a quote is present, the
                // escaped form has to be there as well.
                EXPECT_EQ(s.find('"', 0) == std::string::npos || s.find("\\[\"]") != std::string::npos, true) << cmd;
                // Turns the TSPL quote escape back into a plain quote, so A\["]B is compared as
                // A"B.
                s = std::regex_replace(s, std::regex("\\\\\\[\"\\]"), "\"");
                if (s == expected) found = true;
            }
        }
        EXPECT_EQ(prints, 1) << name;
        // The whole name has to be in a single TEXT command, so a cut or wrapped name fails as
        // well as a wrongly escaped one.
        EXPECT_TRUE(found) << name << "\n" << tspl;

        // ZPL: one format, no command from the text, and the field decodes to the UTF-8 name.
        const std::string zpl = lb::write_zpl(c, labels);
        // A tilde starts a ZPL control command even inside field data, so one from the text must
        // be hex-escaped. The single one allowed sets the darkness.
        EXPECT_EQ(std::count(zpl.begin(), zpl.end(), '~'), 1) << "only ~SD: " << zpl;
        size_t formats = 0;
        for (size_t p = zpl.find("^XA"); p != std::string::npos; p = zpl.find("^XA", p + 1)) ++formats;
        // A second ^XA would mean that the text had ended the label and begun another.
        EXPECT_EQ(formats, 1u) << zpl;
        EXPECT_EQ(zpl.find("^JU"), std::string::npos);
        bool decoded = false;
        for (size_t p = zpl.find("^FH^FD"); p != std::string::npos; p = zpl.find("^FH^FD", p + 1)) {
            // The marker is 6 characters long, so the field runs from p + 6 up to the next ^FS.
            const std::string field = zpl.substr(p + 6, zpl.find("^FS", p) - p - 6);
            EXPECT_EQ(field.find('^'), std::string::npos) << field;
            std::string back;
            for (size_t i = 0; i < field.size(); ++i)
                if (field[i] == '_') {
                    // Decodes byte by byte, so UTF-8 may be escaped or left as it is. A literal
                    // underscore must have been written as _5F: left bare in Crocin_Advance, the
                    // _Ad would decode to the single byte AD and the name would not match.
                    back += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else
                    back += field[i];
            if (back == expected) decoded = true;
        }
        EXPECT_TRUE(decoded) << name << "\n" << zpl;
    }
    // Parentheses delimit a PDF string and the backslash escapes, so all three get a backslash.
    // The rupee sign is replaced by Rs. because the standard PDF text encodings have no code for
    // it.
    EXPECT_EQ(lb::pdf_string("a(b)c\\ ₹5"), "a\\(b\\)c\\\\ Rs.5");
    EXPECT_EQ(lb::pdf_string("x\r\ny"), "x  y");
}

TEST(LabelFiles, PdfBarcodesReadBackByAScanner) {
    // command -v prints a path when the tool exists and nothing when it does not, so empty output
    // means missing.
    if (run("command -v zbarimg").empty() || run("command -v pdftoppm").empty())
        GTEST_SKIP() << "zbarimg or pdftoppm missing";
    TempDir dir;
    json cj = lb::find_preset("roll-100x50")->config.to_json();
    // The QR must be off: zbarimg reports every symbol it finds, and a second one would add a line
    // to the output.
    cj["fields"] = {{"qr", false}, {"shop_name", false}};
    cj["barcode_height"] = 20;
    const lb::LabelConfig c = lb::read_config(cj);
    // Covers batch codes, mixed case with punctuation and a space, and two EAN-13 codes. The last
    // has a computed check digit: 2 + 4 + 3 * 2 = 12, so 8 is added and the code is 2000000000428.
    const std::vector<std::string> codes = {"B0001A7", "B00FFFF", "Hello-128 x/y", "8901234567890",
                                            std::string("200000000042") + lb::ean13_check_digit("200000000042")};
    for (const auto& code : codes) {
        const std::vector<lb::LabelCopies> labels = {{lb::layout_label(c, values("Item", code)), 1}};
        const std::string pdf = (dir.path / "l.pdf").string();
        // The temporary stream is closed at the end of this statement, so the whole PDF is on disk
        // before pdftoppm opens it.
        std::ofstream(pdf, std::ios::binary) << lb::write_pdf(c, labels, 0);
        // The high resolution gives narrow bars enough pixels to be told apart. A one-page PDF
        // comes out as p-1.png, the name read next.
        run("pdftoppm -r 600 -gray -png " + pdf + " " + (dir.path / "p").string());
        const std::string read = run("zbarimg -q --raw " + (dir.path / "p-1.png").string() + " 2>/dev/null");
        // With --raw the symbol type is left out and each symbol ends in a newline, so equality
        // also proves that exactly one barcode was read.
        EXPECT_EQ(read, code + "\n") << code;
        // Also shows that the text can be extracted as text, not just seen as drawn shapes.
        EXPECT_NE(run("pdftotext " + pdf + " -").find("MRP: 32.50"), std::string::npos);
    }
}

// Reads the store directly and matches the name exactly, in any company. It returns 0 when nothing
// matches, and with duplicate names it returns whichever row comes first.
int64_t id_named(DemoShop& shop, const std::string& collection, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND json_extract(body, '$.name') = ?");
        s.bind(1, collection).bind(2, name);
        return s.step() ? s.int64(0) : int64_t{0};
    });
}

// Asks through the API, so the signed-in user needs the right to read templates. It returns 0 when
// no template is marked as default.
int64_t default_template(Api& api) {
    const json list = api.get("/labels/templates").body["data"];
    for (const json& t : list)
        if (t["is_default"] == true) return t["id"];
    return 0;
}

TEST(LabelTemplates, ReadWriteRightsChecksDefaultAndTheLastOne) {
    DemoShop shop;
    shop.add_user("printer@example.com", {"labels.print"});
    Api admin = shop.signed_in("admin");
    Api printer = shop.signed_in("printer@example.com");
    Api store = shop.signed_in("store@example.com");
    Api cashier = shop.signed_in("cashier");

    const Reply list = printer.get("/labels/templates");
    ASSERT_EQ(list.status, 200) << list.body.dump();
    // A new shop starts with two templates, and the roll comes first as the default. Later steps
    // rely on this first id.
    ASSERT_EQ(list.body["data"].size(), 2u);
    EXPECT_EQ(list.body["data"][0]["config"]["media"], "roll");
    EXPECT_EQ(list.body["data"][0]["is_default"], true);
    EXPECT_EQ(printer.get("/labels/presets").body["data"].size(), 5u);
    EXPECT_EQ(cashier.get("/labels/templates").status, 403);
    const int64_t first = list.body["data"][0]["id"];

    // Only designers change templates; the labels.print user reads.
    EXPECT_EQ(printer.post("/labels/templates", {{"name", "X"}, {"preset", "a4-5x13"}}).status, 403);
    EXPECT_EQ(printer.put("/labels/templates/" + std::to_string(first), {{"name", "X"}}).status, 403);
    EXPECT_EQ(printer.del("/labels/templates/" + std::to_string(first)).status, 403);
    // Blanks around the name are trimmed before it is stored, and the layout comes from the named
    // preset.
    const Reply made = store.post("/labels/templates", {{"name", "  Shelf  "}, {"preset", "roll-38x25-2up"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(made.body["data"]["name"], "Shelf");
    EXPECT_EQ(made.body["data"]["config"]["page_width"], 80) << "a roll's page is its print width";
    EXPECT_EQ(made.body["data"]["is_default"], false);
    const std::string path = "/labels/templates/" + made.body["data"]["id"].dump();
    EXPECT_EQ(store.post("/labels/templates", {{"preset", "a5"}}).status, 422);

    // One refused update: the body to send and the key under which its error must appear.
    struct Case {
        json body;
        std::string field;
    };
    // Each body breaks one rule and leaves out the rest, so the error can only come from that
    // field. Several sit just past an edge, such as darkness 31, while 30 is accepted further
    // down. A config that is not an object is reported under config itself.
    const std::vector<Case> cases = {
        {{{"name", std::string(81, 'n')}}, "name"},
        {{{"config", {{"shop_name", std::string(61, 's')}}}}, "config.shop_name"},
        {{{"config", {{"label_width", 0}}}}, "config.label_width"},
        {{{"config", {{"label_height", -2}}}}, "config.label_height"},
        {{{"config", {{"columns", 0}}}}, "config.columns"},
        {{{"config", {{"rows", 1.5}}}}, "config.rows"},
        {{{"config", {{"dpi", 250}}}}, "config.dpi"},
        {{{"config", {{"darkness", 31}}}}, "config.darkness"},
        {{{"config", {{"speed", 7}}}}, "config.speed"},
        {{{"config", {{"speed", 0}}}}, "config.speed"},
        {{{"config", {{"media", "tape"}}}}, "config.media"},
        {{{"config", {{"language", "epl"}}}}, "config.language"},
        {{{"config", "roll"}}, "config"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.put(path, c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        // Error keys are flat strings with a dot in them, such as config.dpi, not nested objects.
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.body.dump() << r.body.dump();
    }
    // A blank name keeps the stored one; a new default clears the old.
    const Reply saved =
        admin.put(path, {{"name", "  "}, {"is_default", true}, {"config", {{"darkness", 30}, {"dpi", 300}}}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["name"], "Shelf");
    EXPECT_EQ(saved.body["data"]["config"]["darkness"], 30);
    // The update is merged into the stored config: the 2 columns from the preset survive although
    // only darkness and dpi were sent.
    EXPECT_EQ(saved.body["data"]["config"]["columns"], 2) << "keys not sent stay";
    EXPECT_EQ(default_template(admin), saved.body["data"]["id"]);

    // Deleting down to one; the last one stays, and a default remains.
    const json all = admin.get("/labels/templates").body["data"];
    // Walks a list fetched beforehand, so deleting does not disturb the loop. One of the deleted
    // templates is the current default, so the default has to pass to the one that is left.
    for (const json& t : all)
        if (t["id"] != first) {
            EXPECT_EQ(admin.del("/labels/templates/" + t["id"].dump()).status, 200);
        }
    const Reply last = admin.del("/labels/templates/" + std::to_string(first));
    EXPECT_EQ(last.status, 422) << last.body.dump();
    EXPECT_EQ(default_template(admin), first);
    // Only one template is left here, yet an unknown id gives 404 and not the 422 of the last
    // template, so a missing id is reported first.
    EXPECT_EQ(admin.del("/labels/templates/999").status, 404);
}

TEST(LabelLines, PurchaseCountsReceivedPlusFreeByPackOrLooseUnit) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const int64_t item = id_named(shop, "items", "Paracip 500 Tablet");
    // One pack holds ten loose units, which the unit mode below multiplies by.
    ASSERT_EQ(admin.put("/items/" + std::to_string(item), {{"conversion_factor", 10}}).status, 200);
    const json line = {{"item_id", item}, {"batch_no", "LB-1"}, {"expiry_date", "2029-01-31"},
                       {"quantity", 10},  {"free_qty", 2},      {"purchase_rate", 100},
                       {"mrp", 150},      {"sale_rate", 140},   {"discount_percent", 0},
                       {"gst_rate", 12}};
    const Reply bought =
        admin.post("/purchases", {{"supplier_id", id_named(shop, "suppliers", "Pune Pharma Distributors")},
                                  {"invoice_no", "LBL-1"},
                                  {"invoice_date", shop.shop_now().today},
                                  {"items", json::array({line})}});
    ASSERT_EQ(bought.status, 201) << bought.body.dump();
    const int64_t pid = bought.body["data"]["id"];
    // Ten bought and two free make 12 packs, and 12 * 10 gives 120 loose units.
    for (const auto& [mode, qty] : std::vector<std::pair<std::string, int>>{{"pack", 12}, {"unit", 120}}) {
        const Reply r = admin.post("/labels/lines", {{"source", "purchase"}, {"purchase_id", pid}, {"mode", mode}});
        ASSERT_EQ(r.status, 200) << r.body.dump();
        const json l = r.body["data"]["lines"][0];
        EXPECT_EQ(l["key"], "p:1");
        // received stays in packs in both modes; only qty follows the mode.
        EXPECT_EQ(l["received"], 12);
        EXPECT_EQ(l["qty"], qty) << mode;
        EXPECT_EQ(r.body["data"]["purchase"]["entry_no"], bought.body["data"]["entry_no"]);
    }
    // The purchase stamped the batch: it is among the price changes since today.
    const Reply changed = admin.post("/labels/lines", {{"source", "price_change"}, {"since", shop.shop_now().today}});
    ASSERT_EQ(changed.status, 200) << changed.body.dump();
    bool found = false;
    for (const json& l : changed.body["data"]["lines"]) found = found || l["batch_no"] == "LB-1";
    EXPECT_TRUE(found) << changed.body.dump();
    // The blanks around the rack name must not keep it from matching.
    const Reply rack = admin.post("/labels/lines", {{"source", "rack"}, {"rack", " r1 "}});
    ASSERT_EQ(rack.status, 200);
    EXPECT_FALSE(rack.body["data"]["lines"].empty());
    // The key prefix tells what a line stands for: b: for a batch, i: for an item and p: for a
    // purchase line.
    for (const json& l : rack.body["data"]["lines"]) EXPECT_EQ(l["key"].get<std::string>().substr(0, 2), "b:");
    EXPECT_FALSE(admin.post("/labels/lines", {{"source", "stock"}}).body["data"]["lines"].empty());
    EXPECT_EQ(admin.post("/labels/lines", {{"source", "items"}, {"ids", {item}}}).body["data"]["lines"][0]["key"],
              "i:" + std::to_string(item));
    EXPECT_EQ(admin.post("/labels/lines", {{"source", "purchase"}, {"purchase_id", 99999}}).status, 404);
    // An unknown source is a bad request value and gives 422, while a purchase that does not exist
    // gives 404.
    EXPECT_EQ(admin.post("/labels/lines", {{"source", "shelf"}}).status, 422);
}

TEST(LabelJobs, CodesAreGivenOnceAndStayUniqueUnderConcurrentJobs) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    // Items and batches without barcodes.
    std::vector<json> lines;
    // Six items with one batch each, none with a barcode, so the jobs have to give out twelve
    // codes.
    for (int i = 0; i < 6; ++i) {
        const int64_t item =
            shop.add_record("items", 1, {{"name", "Codeless " + std::to_string(i)}, {"mrp", 10}, {"is_active", true}});
        // The batch holds no stock, which is why the lookup further down must ask for empty ones
        // too.
        const int64_t batch = shop.add_record(
            "batches", 1, {{"item_id", item}, {"batch_no", "CL" + std::to_string(i)}, {"mrp", 10}, {"quantity", 0}}, 1);
        lines.push_back({{"item_id", item}, {"batch_id", batch}, {"qty", 1}, {"key", "b:" + std::to_string(batch)}});
    }
    const int64_t tid = default_template(admin);
    // Sized before the threads start, and each thread writes only to its own slot, so no lock is
    // needed.
    std::vector<std::map<int64_t, std::string>> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread signs in with its own client, so the requests really overlap instead of
            // sharing one connection.
            Api api = shop.signed_in("admin");
            // Even threads ask for item codes and odd ones for batch codes, so four jobs compete
            // for the same six codes of each kind.
            const std::string kind = t % 2 ? "batch" : "item";
            const Reply r = api.post("/labels/jobs",
                                     {{"format", "json"}, {"template_id", tid}, {"barcode", kind}, {"lines", lines}});
            // A failed job leaves its map empty, and the size check after the join then reports it
            // on the main thread.
            if (r.status != 200) return;
            for (const json& l : r.body["data"]["labels"])
                seen[static_cast<size_t>(t)][l[kind == "batch" ? "batch_id" : "item_id"].get<int64_t>()] = l["barcode"];
        });
    // All threads must be joined before seen is read.
    for (auto& th : threads) th.join();
    std::map<int64_t, std::set<std::string>> codes;
    for (const auto& m : seen) {
        EXPECT_EQ(m.size(), 6u);
        // Items and batches share this map, so an item id must not equal a batch id. Two different
        // codes for one id would show up as a set of two.
        for (const auto& [id, code] : m) codes[id].insert(code);
    }
    std::set<std::string> all;
    for (const auto& [id, set] : codes) {
        EXPECT_EQ(set.size(), 1u) << "one code for " << id;
        all.insert(*set.begin());
    }
    // Six item codes and six batch codes. A code given to two records would collapse in the set
    // and lower the count.
    EXPECT_EQ(all.size(), 12u) << "unique";
    for (const std::string& code : all) {
        if (code[0] == 'B') {
            // Batch codes are a B and six upper-case hex digits. The lookup must lead from such a
            // code to its batch, not just to the item.
            EXPECT_TRUE(std::regex_match(code, std::regex("B[0-9A-F]{6}"))) << code;
            const Reply found = admin.get("/items/lookup?q=" + code + "&include_empty=1");
            ASSERT_FALSE(found.body["data"].empty()) << code << found.body.dump();
            EXPECT_TRUE(found.body["data"][0].contains("matched_batch_id")) << found.body.dump();
        } else {
            // Item codes are valid EAN-13 numbers starting with 2, a range set aside for use
            // inside a shop, so they stay clear of makers' codes.
            EXPECT_TRUE(lb::valid_ean13(code) && code[0] == '2') << code;
        }
    }
}

TEST(LabelJobs, FilesHeadersSamplesAndRefusals) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const int64_t tid = default_template(admin);
    int64_t sheet = 0;
    const json all = admin.get("/labels/templates").body["data"];
    for (const json& t : all)
        if (t["config"]["media"] == "sheet") sheet = t["id"];
    const int64_t item = id_named(shop, "items", "Paracip 500 Tablet");
    // The second line asks for 0 labels. It is accepted but must add nothing to the counts below.
    const json lines = json::array({{{"item_id", item}, {"batch_id", nullptr}, {"qty", 3}, {"key", "i:1"}},
                                    {{"item_id", item}, {"batch_id", nullptr}, {"qty", 0}, {"key", "i:2"}}});
    for (const auto& [format, ext] :
         std::vector<std::pair<std::string, std::string>>{{"pdf", "pdf"}, {"tspl", "prn"}, {"zpl", "zpl"}}) {
        // Posts with the plain HTTP client because the checks need response headers and a body
        // that is not JSON.
        auto r = admin.http.Post(
            "/api/v1/labels/jobs", admin.headers(),
            json{{"format", format}, {"template_id", tid}, {"barcode", "item"}, {"lines", lines}}.dump(),
            "application/json");
        // False when no response arrived at all, so this has to come before the status is read.
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        // The file name carries the number of labels, 3 + 0, and the extension of the format,
        // which is prn for TSPL.
        EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"labels-3." + ext + "\"");
        EXPECT_EQ(r->get_header_value("X-Label-Count"), "3");
        if (format == "pdf") {
            EXPECT_EQ(r->body.rfind("%PDF-1.4", 0), 0u);
        }
        if (format == "tspl") {
            size_t prints = 0;
            for (size_t p = r->body.find("PRINT 1,1"); p != std::string::npos; p = r->body.find("PRINT 1,1", p + 1))
                ++prints;
            // Three copies on the roll come out as three separate prints of one.
            EXPECT_EQ(prints, 3u);
        }
    }
    // A sheet template: 3 labels and skip 5 on one page; no thermal files.
    const Reply on_sheet =
        admin.post("/labels/jobs", {{"format", "json"}, {"template_id", sheet}, {"skip", 5}, {"lines", lines}});
    ASSERT_EQ(on_sheet.status, 200) << on_sheet.body.dump();
    EXPECT_EQ(on_sheet.body["data"]["skip"], 5);
    EXPECT_EQ(on_sheet.body["data"]["total"], 3);
    // Copies are not repeated in JSON: one entry stands for all three labels, and total holds the
    // count.
    EXPECT_EQ(on_sheet.body["data"]["labels"].size(), 1u) << "a line of 0 labels counts nothing";
    EXPECT_EQ(admin.post("/labels/jobs", {{"format", "tspl"}, {"template_id", sheet}, {"lines", lines}}).status, 422);

    // A sample preview lays out the posted config, not the stored one.
    const Reply sample =
        admin.post("/labels/jobs", {{"format", "json"},
                                    {"template_id", tid},
                                    {"sample", true},
                                    {"preview", true},
                                    {"template", {{"label_width", 60}, {"columns", 2}, {"gap_x", 2}}}});
    ASSERT_EQ(sample.status, 200) << sample.body.dump();
    // The page width is worked out from the posted values: two labels of 60 and a gap of 2 make
    // 122.
    EXPECT_EQ(sample.body["data"]["template"]["config"]["page_width"], 122);
    // The stored template still has its 50 mm label, so a preview saves nothing.
    EXPECT_EQ(admin.get("/labels/templates").body["data"][0]["config"]["label_width"], 50);
    // A posted template is checked like a saved one: the dpi refused by the update is refused here
    // too.
    EXPECT_EQ(admin
                  .post("/labels/jobs",
                        {{"format", "json"}, {"template_id", tid}, {"sample", true}, {"template", {{"dpi", 250}}}})
                  .status,
              422);

    struct Case {
        json line;
        std::string field;
    };
    const int64_t other = shop.add_company("OTH");
    // This item exists but belongs to another company, so it must be refused as an item_id of this
    // one.
    const int64_t foreign = shop.add_record("items", other, {{"name", "Theirs"}});
    // A line takes a whole number of labels that is not negative, and 5001 is too many. The error
    // key includes the index of the line, so a caller can mark the right row.
    const std::vector<Case> cases = {
        {{{"item_id", item}, {"qty", 5001}}, "lines.0.qty"},
        {{{"item_id", item}, {"qty", 1.5}}, "lines.0.qty"},
        {{{"item_id", item}, {"qty", -1}}, "lines.0.qty"},
        {{{"item_id", foreign}, {"qty", 1}}, "lines.0.item_id"},
        {{{"item_id", item}, {"batch_id", 999999}, {"qty", 1}}, "lines.0.batch_id"},
    };
    for (const auto& c : cases) {
        const Reply r =
            admin.post("/labels/jobs", {{"format", "json"}, {"template_id", tid}, {"lines", json::array({c.line})}});
        EXPECT_EQ(r.status, 422) << c.line.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
    }
    // An unknown template in the body is a validation error, 422, unlike the 404 for an unknown id
    // in the path.
    EXPECT_EQ(admin.post("/labels/jobs", {{"format", "json"}, {"template_id", 999}, {"lines", lines}}).status, 422);
    EXPECT_EQ(admin.post("/labels/jobs", {{"format", "docx"}, {"template_id", tid}}).status, 422);
    Api cashier = shop.signed_in("cashier");
    // The same kind of job works for the admin, so the refusal comes from the cashier's rights and
    // not from the body.
    EXPECT_EQ(cashier.post("/labels/jobs", {{"format", "json"}, {"template_id", tid}, {"lines", lines}}).status, 403);
    EXPECT_EQ(cashier.post("/labels/lines", {{"source", "stock"}}).status, 403);
}

}  // namespace labels_test
