#pragma once

// The arithmetic of a counter bill and of a supplier's bill line, as the page computes it.
// The server recomputes a stored sale with it, so every result must equal the page's to the
// last bit: the same operation order, JavaScript's Math.round, and no fused multiply-add
// (this file is compiled with -ffp-contract=off). fixtures/sale-totals.json holds both
// sides to the same cases.

#include <vector>

#include <nlohmann/json.hpp>

namespace devserver::sale_math {

// A number from a JSON value as the page reads one: numbers as they are, plain decimal text
// parsed, anything else (null, empty, unparsable, infinite) 0.
double read_number(const nlohmann::json& value);

// JavaScript's Math.round: exact halves go towards positive infinity.
double js_round(double value);

// Money rounding to paise: add 2^-52, round the paise with js_round; zero is always +0.
double round2(double value);

struct SaleLineInput {
    double rate = 0;  // per unit, GST included
    double quantity = 0;
    double discount_percent = 0;
    double gst_rate = 0;
};

struct SaleLineTotals {
    double gross = 0;
    double discount = 0;
    double amount = 0;
    double taxable = 0;
    double tax = 0;
};

struct GstRateTotals {
    double rate = 0;
    double taxable = 0;
    double tax = 0;
};

struct SaleTotals {
    std::vector<SaleLineTotals> lines;
    double gross = 0;
    double item_discount = 0;
    double bill_discount = 0;
    double taxable = 0;
    double tax = 0;
    double before_round = 0;
    double round_off = 0;
    double grand_total = 0;
    double total_qty = 0;
    std::vector<GstRateTotals> gst_by_rate;  // ascending by rate
};

SaleLineTotals calc_sale_line(const SaleLineInput& line);
SaleTotals calc_sale_totals(const std::vector<SaleLineInput>& lines, double bill_discount);

struct PurchaseLineInput {
    double purchase_rate = 0;  // per unit, GST excluded
    double quantity = 0;
    double free_qty = 0;
    double discount_percent = 0;
    double gst_rate = 0;
};

struct PurchaseLineTotals {
    double gross = 0;
    double discount = 0;
    double taxable = 0;
    double tax = 0;
    double amount = 0;
    double effective_rate = 0;  // per unit received, free units included, GST excluded
};

PurchaseLineTotals calc_purchase_line(const PurchaseLineInput& line);

// A supplier's bill: the sums of its lines' figures, other charges (below 0 count 0) and the
// net rounded to the rupee. Money figures are rounded to the paisa; `net` rounds the paise
// first, so a sum such as 180.49999999999997 (shown 180.50) gives 181, not 180.
struct PurchaseTotals {
    std::vector<PurchaseLineTotals> lines;  // unrounded
    double gross = 0;
    double discount = 0;
    double taxable = 0;
    double tax = 0;
    double other = 0;
    double before_round = 0;
    double round_off = 0;
    double net = 0;
    double qty = 0;
    double free = 0;
};

PurchaseTotals calc_purchase_totals(const std::vector<PurchaseLineInput>& lines, double other_charges);

// The inputs read from JSON members of the page's names (missing members count 0).
SaleLineInput sale_line_from_json(const nlohmann::json& line);
PurchaseLineInput purchase_line_from_json(const nlohmann::json& line);

}  // namespace devserver::sale_math
