// The bill arithmetic against the cases the web tests read too (fixtures/sale-totals.json):
// both sides must give the same figures to the last bit.
#include "rules/sale_math.h"

#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sale_math_test {

using nlohmann::json;
namespace sm = devserver::sale_math;

// Runs the sale and purchase arithmetic over cases kept in JSON fixtures and compares the figures
// without any tolerance. The as_page_json() overloads turn a result into JSON under the fixtures'
// names, and expect_members() holds it against the expected part of a case, leaving the sign of
// zeros to expect_same_zero_signs(). Two table tests pin js_round, round2 and read_number on their
// own.
json load_cases() {
    std::ifstream in(QV_SALE_TOTALS_FIXTURE);
    if (!in) throw std::runtime_error("cannot read " QV_SALE_TOTALS_FIXTURE);
    return json::parse(in);
}

// Parsed on the first call and kept until the program ends, so the references handed out stay
// valid. If loading throws, the static stays unset and the next call tries again.
const json& cases() {
    static const json all = load_cases();
    return all;
}

// The result under the page's member names, so a case's expectations read the same here.
json as_page_json(const sm::SaleTotals& t) {
    json lines = json::array();
    for (const auto& l : t.lines) {
        lines.push_back({{"gross", l.gross}, {"discount", l.discount}, {"amount", l.amount},
                         {"taxable", l.taxable}, {"tax", l.tax}});
    }
    json rates = json::array();
    for (const auto& r : t.gst_by_rate) rates.push_back({{"rate", r.rate}, {"taxable", r.taxable}, {"tax", r.tax}});
    // These names must match the fixture's: expect_members() looks them up with at(), which throws
    // for a member that a case names and this object lacks.
    return {{"lines", lines},           {"gross", t.gross},           {"itemDiscount", t.item_discount},
            {"billDiscount", t.bill_discount}, {"taxable", t.taxable}, {"tax", t.tax},
            {"beforeRound", t.before_round},   {"roundOff", t.round_off}, {"grandTotal", t.grand_total},
            {"totalQty", t.total_qty},         {"gstByRate", rates}};
}

json as_page_json(const sm::PurchaseLineTotals& t) {
    return {{"gross", t.gross}, {"discount", t.discount}, {"taxable", t.taxable},
            {"tax", t.tax},     {"amount", t.amount},     {"effectiveRate", t.effective_rate}};
}

// nlohmann compares -0.0 and 0 as equal; the page's tests (Object.is) do not.
void expect_same_zero_signs(const json& expected, const json& actual, const std::string& where) {
    // Unequal numbers are skipped, as the plain comparison has already reported them. An integer 0
    // in a fixture counts as plus zero; a case that wants minus zero has to write -0.0, since
    // nlohmann reads -0 as an integer.
    if (expected.is_number() && actual.is_number() && expected == actual) {
        EXPECT_EQ(std::signbit(expected.get<double>()), std::signbit(actual.get<double>())) << where << " is -0";
    } else if (expected.is_array() && actual.is_array() && expected.size() == actual.size()) {
        for (size_t i = 0; i < expected.size(); ++i) expect_same_zero_signs(expected[i], actual[i], where);
    } else if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, value] : expected.items())
            if (actual.contains(key)) expect_same_zero_signs(value, actual.at(key), where + "." + key);
    }
}

// Compares the members a case names; numbers exactly (nlohmann compares integers and
// doubles by value), zeros with their sign.
void expect_members(const json& expected, const json& actual, const std::string& name) {
    // Members of the result that a case leaves out are not checked at this level. Nested values
    // are compared whole, so an entry of lines needs exactly the expected members.
    for (const auto& [key, value] : expected.items()) {
        EXPECT_EQ(value, actual.at(key)) << name << ": " << key << " is " << actual.at(key).dump(-1);
        expect_same_zero_signs(value, actual.at(key), name + ": " + key);
    }
}

TEST(SaleMath, SaleTotalsOfTheSharedCases) {
    // An empty list would let the loop pass without having checked a single case.
    ASSERT_FALSE(cases().at("sale_totals").empty());
    for (const json& c : cases().at("sale_totals")) {
        std::vector<sm::SaleLineInput> lines;
        for (const json& line : c.at("lines")) lines.push_back(sm::sale_line_from_json(line));
        const auto totals = sm::calc_sale_totals(lines, sm::read_number(c.at("bill_discount")));
        expect_members(c.at("expected"), as_page_json(totals), c.at("name").get<std::string>());
    }
}

TEST(SaleMath, PurchaseLinesOfTheSharedCases) {
    ASSERT_FALSE(cases().at("purchase_lines").empty());
    for (const json& c : cases().at("purchase_lines")) {
        const auto totals = sm::calc_purchase_line(sm::purchase_line_from_json(c.at("line")));
        expect_members(c.at("expected"), as_page_json(totals), c.at("name").get<std::string>());
    }
}

// A supplier's bill (fixtures/purchase-totals.json, read by the purchase entry's tests too).
TEST(SaleMath, PurchaseTotalsOfTheSharedCases) {
    std::ifstream in(QV_PURCHASE_TOTALS_FIXTURE);
    ASSERT_TRUE(in) << "cannot read " QV_PURCHASE_TOTALS_FIXTURE;
    const json bills = json::parse(in).at("purchase_totals");
    ASSERT_FALSE(bills.empty());
    for (const json& c : bills) {
        std::vector<sm::PurchaseLineInput> lines;
        for (const json& line : c.at("lines")) lines.push_back(sm::purchase_line_from_json(line));
        const auto t = sm::calc_purchase_totals(lines, sm::read_number(c.at("other_charges")));
        // The bill's lines go through the same conversion as single purchase lines, so both
        // fixtures share one set of member names.
        json line_figures = json::array();
        for (const auto& l : t.lines) line_figures.push_back(as_page_json(l));
        const json actual = {{"gross", t.gross},         {"discount", t.discount},   {"taxable", t.taxable},
                             {"tax", t.tax},             {"other", t.other},         {"beforeRound", t.before_round},
                             {"roundOff", t.round_off},  {"net", t.net},             {"qty", t.qty},
                             {"free", t.free},           {"lines", line_figures}};
        expect_members(c.at("expected"), actual, c.at("name").get<std::string>());
    }
}

// The table fixes results that follow from binary fractions: 1.005 gives 1.01 but 10.075 gives
// 10.07, and 0.125 gives 0.13 but 87.5 / 1.12 gives 78.12. A rounding that treats these halves
// alike fails here.
TEST(SaleMath, RoundingFollowsTheBrowser) {
    struct Case {
        double value, js_round, round2;
    };
    // Math.round sends negative halves up (std::round would send them away from zero).
    const Case table[] = {
        {2.5, 3, 2.5},         {-2.5, -2, -2.5},     {-0.5, -0.0, -0.5},   {1.005, 1, 1.01},
        {-1.005, -1, -1},      {2.675, 3, 2.68},     {10.075, 10, 10.07},  {0.125, 0, 0.13},
        {87.5 / 1.12, 78, 78.12}, {180.49999999999997, 180, 180.5},
    };
    for (const auto& c : table) {
        EXPECT_EQ(sm::js_round(c.value), c.js_round) << c.value;
        EXPECT_EQ(sm::round2(c.value), c.round2) << c.value;
    }
    // The table cannot show this, because -0.0 compares equal to 0; the sign has to be asked for
    // separately.
    EXPECT_TRUE(std::signbit(sm::js_round(-0.2)));
    EXPECT_FALSE(std::signbit(sm::js_round(0.2)));
    // Money, unlike Math.round, has no -0.
    for (double v : {-0.0, -0.001, -0.004999, -0.005}) EXPECT_FALSE(std::signbit(sm::round2(v))) << v;
}

TEST(SaleMath, ReadsNumbersAsThePageDoes) {
    const std::pair<json, double> table[] = {
        {12.5, 12.5},   {" -12.50 ", -12.5}, {"5", 5},   {"1,234", 0},   {"0x10", 0},
        {"Infinity", 0}, {"1e400", 0},       {"", 0},    {nullptr, 0},   {true, 0},
        {".5", 0.5},    {"5.", 5},           {"1e3", 1000},
    };
    // Text has to be a decimal number as a whole: 1,234 is not read as 1, nor 0x10 as 16. A value
    // that overflows, such as 1e400, becomes 0 and not infinity.
    for (const auto& [value, expected] : table) EXPECT_EQ(sm::read_number(value), expected) << value.dump();
}

}  // namespace sale_math_test
