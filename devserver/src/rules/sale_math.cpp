/*
 * Computes the figures of sale and purchase bills in plain doubles. Values read from JSON become
 * line inputs, each line is worked out unrounded, and the bill totals add up those unrounded
 * figures and round at the very end, so that paise errors do not pile up over many lines. Sale
 * rates contain GST, which is divided out; purchase rates do not, so it is added. The order of the
 * operations is part of the result and must not be rearranged, even where algebra says it makes no
 * difference.
 */
#include "rules/sale_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

namespace devserver::sale_math {

namespace {

// Guards strtod, which would also take hexadecimal, "inf" and "nan". "12.", ".5" and "1e3" pass;
// "." and the empty text do not.
bool plain_decimal(const std::string& text) {
    static const std::regex pattern(R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)");
    return std::regex_match(text, pattern);
}

std::string sale_math_trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// A missing member, or a parent that is not an object, counts as 0, the same as an unreadable
// number.
double sale_math_member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return 0;
    const auto found = object.find(name);
    return found == object.end() ? 0 : read_number(*found);
}

}  // namespace

double read_number(const nlohmann::json& value) {
    double n = 0;
    if (value.is_number()) {
        n = value.get<double>();
    } else if (value.is_string()) {
        // Trimmed first because the pattern allows no blanks: " 12.50 " reads as 12.5, while
        // "12,50" reads as 0.
        const std::string text = sale_math_trimmed(value.get<std::string>());
        if (!plain_decimal(text)) return 0;
        // Overflow gives an infinity (0 below), as JavaScript's Number does.
        n = std::strtod(text.c_str(), nullptr);
    } else {
        return 0;
    }
    return std::isfinite(n) ? n : 0;
}

double js_round(double value) {
    if (!std::isfinite(value)) return value;
    // std::round would take halves away from zero. Here -2.5 has the floor -3 and a remainder of
    // 0.5, which gives -2.
    const double whole = std::floor(value);
    const double rounded = value - whole >= 0.5 ? whole + 1 : whole;
    // Math.round keeps the sign of a result of zero (-0.2 gives -0).
    return rounded == 0 ? std::copysign(0.0, value) : rounded;
}

// The tiny addition rescues halves that binary holds a hair too low: 1.005 * 100 is
// 100.49999999999999 and would give 1.00, but with the addition it gives 1.01.
double round2(double value) {
    // A figure that rounds to zero is +0: "-0.00" must never reach a screen, a print or the wire.
    return js_round((value + 0x1p-52) * 100) / 100 + 0.0;
}

// Rate 112, quantity 2, discount 10% and GST 12% give gross 224, discount 22.4, amount 201.6,
// taxable 180 and tax 21.6.
SaleLineTotals calc_sale_line(const SaleLineInput& line) {
    SaleLineTotals out;
    out.gross = line.rate * line.quantity;
    out.discount = out.gross * line.discount_percent / 100;
    out.amount = out.gross - out.discount;
    out.taxable = out.amount / (1 + line.gst_rate / 100);
    out.tax = out.amount - out.taxable;
    return out;
}

// Takes two passes, because a line's share of the bill discount depends on the sum of all lines:
// 40 off lines of 100 and 300 is split into 10 and 30.
SaleTotals calc_sale_totals(const std::vector<SaleLineInput>& lines, double bill_discount) {
    SaleTotals out;
    double bill_amount = 0;
    for (const auto& line : lines) {
        out.lines.push_back(calc_sale_line(line));
        bill_amount += out.lines.back().amount;
    }

    double applied = bill_discount;
    // Capped at the bill first and raised to 0 second, so the result is not negative even when the
    // bill itself is below 0.
    if (applied > bill_amount) applied = bill_amount;
    if (applied < 0) applied = 0;

    double gross = 0, item_discount = 0, taxable = 0, tax = 0, total_qty = 0;
    struct Sums {
        double taxable = 0;
        double tax = 0;
    };
    std::map<double, Sums> by_rate;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SaleLineTotals& figures = out.lines[i];
        // Without the test a bill of 0 would divide 0 by 0 and turn the totals into NaN.
        const double share = bill_amount != 0 ? (figures.amount / bill_amount) * applied : 0;
        const double net = figures.amount - share;
        // GST is worked out again after the share is taken off, so these sums differ from the
        // figures in out.lines whenever there is a bill discount.
        const double line_taxable = net / (1 + lines[i].gst_rate / 100);
        const double line_tax = net - line_taxable;
        gross += figures.gross;
        item_discount += figures.discount;
        taxable += line_taxable;
        tax += line_tax;
        total_qty += lines[i].quantity;
        Sums& sums = by_rate[lines[i].gst_rate];
        sums.taxable += line_taxable;
        sums.tax += line_tax;
    }

    const double unrounded = bill_amount - applied;
    // Rounding the paise first keeps a shown "x.50" from going down when the unrounded sum
    // lies a hair below the half (20.20 + 128.20 + 32.10 is 180.49999999999997).
    out.grand_total = js_round(round2(unrounded)) + 0.0;
    out.gross = round2(gross);
    out.item_discount = round2(item_discount);
    out.bill_discount = round2(applied);
    out.taxable = round2(taxable);
    out.tax = round2(tax);
    out.before_round = round2(unrounded);
    // What the rounding added: 180.40 becomes 180 with -0.40, and 180.50 becomes 181 with 0.50.
    out.round_off = round2(out.grand_total - unrounded);
    out.total_qty = total_qty;
    for (const auto& [rate, sums] : by_rate) {
        out.gst_by_rate.push_back({rate, round2(sums.taxable), round2(sums.tax)});
    }
    return out;
}

// Rate 100, quantity 10, 2 free, discount 10% and GST 12% give taxable 900, tax 108, amount 1008
// and an effective rate of 900 / 12 = 75.
PurchaseLineTotals calc_purchase_line(const PurchaseLineInput& line) {
    PurchaseLineTotals out;
    out.gross = line.purchase_rate * line.quantity;
    out.discount = out.gross * line.discount_percent / 100;
    out.taxable = out.gross - out.discount;
    out.tax = out.taxable * line.gst_rate / 100;
    out.amount = out.taxable + out.tax;
    const double units = line.quantity + line.free_qty;
    out.effective_rate = units > 0 ? out.taxable / units : 0;
    return out;
}

PurchaseTotals calc_purchase_totals(const std::vector<PurchaseLineInput>& lines, double other_charges) {
    PurchaseTotals out;
    double gross = 0, discount = 0, taxable = 0, tax = 0;
    for (const PurchaseLineInput& line : lines) {
        const PurchaseLineTotals t = calc_purchase_line(line);
        gross += t.gross;
        discount += t.discount;
        taxable += t.taxable;
        tax += t.tax;
        out.qty += line.quantity;
        out.free += line.free_qty;
        out.lines.push_back(t);
    }
    const double other = std::max(0.0, other_charges);
    const double unrounded = taxable + tax + other;
    out.net = js_round(round2(unrounded)) + 0.0;
    out.gross = round2(gross);
    out.discount = round2(discount);
    out.taxable = round2(taxable);
    out.tax = round2(tax);
    out.other = round2(other);
    out.before_round = round2(unrounded);
    out.round_off = round2(out.net - unrounded);
    return out;
}

// Filled by position, so the order must follow the fields of the struct; swapped members would
// still compile.
SaleLineInput sale_line_from_json(const nlohmann::json& line) {
    return {sale_math_member(line, "rate"), sale_math_member(line, "quantity"), sale_math_member(line, "discount_percent"),
            sale_math_member(line, "gst_rate")};
}

PurchaseLineInput purchase_line_from_json(const nlohmann::json& line) {
    return {sale_math_member(line, "purchase_rate"), sale_math_member(line, "quantity"), sale_math_member(line, "free_qty"),
            sale_math_member(line, "discount_percent"), sale_math_member(line, "gst_rate")};
}

}  // namespace devserver::sale_math
