/*
 * Turns one stored sale into the two portal documents. einvoice_json does the arithmetic: it reads
 * the lines, splits the tax by state and sums the totals. eway_json calls it and reshapes the
 * result, so both documents carry the same amounts. The small readers below treat a missing or
 * wrongly typed field as empty text or 0, so a gap in the sale shows up as a blank value in the
 * document. Nothing is kept between calls.
 */
#include <algorithm>
#include <cmath>

#include "gst/gst.h"
#include "rules/sale_math.h"

namespace devserver::gst {

namespace {

namespace sm = sale_math;

// Only a JSON string counts. A number is not converted, so a pincode stored as 400001 without
// quotes reads as empty.
std::string text_of(const json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives 0 for a missing member; the conversion of a present one is left to sm::read_number.
double number_of(const json& object, const char* name) {
    if (!object.is_object() || !object.contains(name)) return 0;
    return sm::read_number(object[name]);
}

// yyyy-mm-dd -> dd/mm/yyyy, as both portals write dates.
std::string portal_date(const std::string& date) {
    // Text too short to be a full date passes through unchanged, so an empty date stays empty.
    // Anything after the tenth character is dropped: "2026-04-09T10:00" gives "09/04/2026".
    if (date.size() < 10) return date;
    return date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
}

// A PIN code as the number the portals take, 0 when there is none.
int64_t pin_of(const json& party) {
    const std::string pin = text_of(party, "pincode");
    // The length and digit tests come before std::stoll, which would throw on letters and on
    // numbers too long for it.
    if (pin.empty() || pin.size() > 6 || !std::all_of(pin.begin(), pin.end(), ::isdigit)) return 0;
    return std::stoll(pin);
}

// The state code: the GSTIN's first two digits, else the party's state_code.
std::string state_code(const json& party) {
    // The GSTIN wins even when the party's own state_code says otherwise.
    const std::string gstin = text_of(party, "gstin");
    if (gstin.size() >= 2) return gstin.substr(0, 2);
    return text_of(party, "state_code");
}

std::string legal_name(const json& party) {
    const std::string legal = text_of(party, "legal_name");
    return legal.empty() ? text_of(party, "name") : legal;
}

// A sale line with its money fields already read, so the fallback for the taxable amount is worked
// out in one place.
struct LineValues {
    json line;
    double taxable = 0, tax = 0, amount = 0, gst_rate = 0;
};

// Keeps the order of the sale and skips entries that are not objects. Missing items give an empty
// list; `sale` itself must be a JSON object, since value() throws on anything else.
std::vector<LineValues> lines_of(const json& sale) {
    std::vector<LineValues> out;
    const json items = sale.value("items", json::array());
    if (!items.is_array()) return out;
    for (const json& line : items) {
        if (!line.is_object()) continue;
        LineValues v;
        v.line = line;
        v.amount = number_of(line, "amount");
        v.tax = number_of(line, "tax_amount");
        // The line amount includes its tax, so a line without a taxable amount gets the
        // difference: 118 with 18 tax gives 100.
        v.taxable = line.contains("taxable_amount") ? number_of(line, "taxable_amount") : sm::round2(v.amount - v.tax);
        v.gst_rate = number_of(line, "gst_rate");
        out.push_back(v);
    }
    return out;
}

}  // namespace

// Replaces both kinds of slash, so the number cannot be read as a path with folders. Other
// characters stay as they are.
std::string file_part(const std::string& number) {
    std::string out = number;
    std::replace(out.begin(), out.end(), '/', '-');
    std::replace(out.begin(), out.end(), '\\', '-');
    return out;
}

// The amounts are rounded here to two places; eway_json copies them from the keys written below,
// so renaming a key means changing both functions.
json einvoice_json(const json& sale, const Parties& parties) {
    // Either sign is enough: the sale's own flag, or two differing state codes. A flag of false
    // does not overrule differing codes. A buyer with no known state counts as being in the
    // seller's state, which leads to CGST and SGST.
    const bool interstate = sale.value("is_interstate", false) == true ||
                            (state_code(parties.seller) != state_code(parties.buyer) && !state_code(parties.buyer).empty());
    json items = json::array();
    double ass = 0, cgst = 0, sgst = 0, igst = 0;
    int n = 0;
    for (const LineValues& v : lines_of(sale)) {
        const double quantity = number_of(v.line, "quantity");
        const double rate = number_of(v.line, "rate");
        const double total = sm::round2(rate * quantity);
        // SGST takes what CGST leaves rather than a second rounded half. A tax of 5.01 has no even
        // split in paise, and two halves rounded alike would add up to 5.00 or 5.02.
        const double half = sm::round2(v.tax / 2);
        const double line_igst = interstate ? v.tax : 0;
        const double line_cgst = interstate ? 0 : half;
        const double line_sgst = interstate ? 0 : sm::round2(v.tax - half);
        // The sums run over the same per-line shares that go into the items, and are rounded again
        // in ValDtls to remove the drift of adding doubles.
        ass += v.taxable;
        igst += line_igst;
        cgst += line_cgst;
        sgst += line_sgst;
        // SlNo counts from 1 over the lines kept by lines_of. Discount is the gap between rate
        // times quantity and the line amount: 2 at 100 sold for 180 gives 20. It is held at 0 when
        // the amount is the larger one.
        items.push_back({{"SlNo", std::to_string(++n)},
                         {"PrdDesc", text_of(v.line, "item_name")},
                         {"IsServc", "N"},
                         {"HsnCd", text_of(v.line, "hsn_code")},
                         {"Qty", quantity},
                         {"Unit", "NOS"},
                         {"UnitPrice", rate},
                         {"TotAmt", total},
                         {"Discount", sm::round2(std::max(0.0, total - v.amount))},
                         {"AssAmt", sm::round2(v.taxable)},
                         {"GstRt", v.gst_rate},
                         {"IgstAmt", sm::round2(line_igst)},
                         {"CgstAmt", sm::round2(line_cgst)},
                         {"SgstAmt", sm::round2(line_sgst)},
                         {"TotItemVal", sm::round2(v.amount)}});
    }
    const json& seller = parties.seller;
    const json& buyer = parties.buyer;
    // The tax totals come from the lines, but the round-off and the invoice total are copied from
    // the sale, so the document shows the total that was billed. The buyer's place of supply (Pos)
    // is the same state code as Stcd.
    return {{"Version", "1.1"},
            {"TranDtls", {{"TaxSch", "GST"}, {"SupTyp", "B2B"}, {"RegRev", "N"}, {"IgstOnIntra", "N"}}},
            {"DocDtls", {{"Typ", "INV"}, {"No", text_of(sale, "invoice_no")}, {"Dt", portal_date(text_of(sale, "bill_date"))}}},
            {"SellerDtls",
             {{"Gstin", text_of(seller, "gstin")},
              {"LglNm", legal_name(seller)},
              {"Addr1", text_of(seller, "address")},
              {"Loc", text_of(seller, "city")},
              {"Pin", pin_of(seller)},
              {"Stcd", state_code(seller)}}},
            {"BuyerDtls",
             {{"Gstin", text_of(buyer, "gstin")},
              {"LglNm", legal_name(buyer)},
              {"Pos", state_code(buyer)},
              {"Addr1", text_of(buyer, "address")},
              {"Loc", text_of(buyer, "city")},
              {"Pin", pin_of(buyer)},
              {"Stcd", state_code(buyer)}}},
            {"ItemList", items},
            {"ValDtls",
             {{"AssVal", sm::round2(ass)},
              {"CgstVal", sm::round2(cgst)},
              {"SgstVal", sm::round2(sgst)},
              {"IgstVal", sm::round2(igst)},
              {"RndOffAmt", number_of(sale, "round_off")},
              {"TotInvVal", number_of(sale, "net_amount")}}}};
}

json eway_json(const json& sale, const Parties& parties, const Transport& transport) {
    const json invoice = einvoice_json(sale, parties);
    // A reference into `invoice`, which therefore has to live until the bill is built. Reading by
    // [] on a const object needs the key to exist; einvoice_json writes each one used here.
    const json& values = invoice["ValDtls"];
    json items = json::array();
    // The e-way bill wants rates per tax, while the invoice holds one combined rate. An IGST
    // amount above 0 marks the line as interstate: at 18 percent it gets 0, 0 and 18, otherwise 9,
    // 9 and 0.
    for (const json& item : invoice["ItemList"])
        items.push_back({{"productName", item["PrdDesc"]},
                         {"hsnCode", item["HsnCd"]},
                         {"quantity", item["Qty"]},
                         {"qtyUnit", "NOS"},
                         {"taxableAmount", item["AssAmt"]},
                         {"cgstRate", item["IgstAmt"].get<double>() > 0 ? 0.0 : item["GstRt"].get<double>() / 2},
                         {"sgstRate", item["IgstAmt"].get<double>() > 0 ? 0.0 : item["GstRt"].get<double>() / 2},
                         {"igstRate", item["IgstAmt"].get<double>() > 0 ? item["GstRt"].get<double>() : 0.0}});
    const std::string buyer_gstin = text_of(parties.buyer, "gstin");
    // State codes go out as numbers here, unlike in the e-invoice: "27" becomes 27 and an empty
    // code 0. The distance goes the other way and is sent as text. A buyer without a GSTIN is
    // written as "URP", the portal's word for an unregistered person.
    json bill = {{"userGstin", text_of(parties.seller, "gstin")},
                 {"supplyType", "O"},
                 {"subSupplyType", 1},
                 {"docType", "INV"},
                 {"docNo", text_of(sale, "invoice_no")},
                 {"docDate", portal_date(text_of(sale, "bill_date"))},
                 {"fromGstin", text_of(parties.seller, "gstin")},
                 {"fromTrdName", legal_name(parties.seller)},
                 {"fromAddr1", text_of(parties.seller, "address")},
                 {"fromPlace", text_of(parties.seller, "city")},
                 {"fromPincode", pin_of(parties.seller)},
                 {"fromStateCode", std::atoi(state_code(parties.seller).c_str())},
                 {"toGstin", buyer_gstin.empty() ? std::string("URP") : buyer_gstin},
                 {"toTrdName", legal_name(parties.buyer)},
                 {"toAddr1", text_of(parties.buyer, "address")},
                 {"toPlace", text_of(parties.buyer, "city")},
                 {"toPincode", pin_of(parties.buyer)},
                 {"toStateCode", std::atoi(state_code(parties.buyer).c_str())},
                 {"totalValue", values["AssVal"]},
                 {"cgstValue", values["CgstVal"]},
                 {"sgstValue", values["SgstVal"]},
                 {"igstValue", values["IgstVal"]},
                 {"totInvValue", values["TotInvVal"]},
                 {"transMode", transport.trans_mode},
                 {"transDistance", std::to_string(transport.distance)},
                 {"vehicleType", transport.vehicle_type},
                 {"itemList", items}};
    // Without a vehicle the key is left out altogether instead of being sent empty.
    if (!transport.vehicle_no.empty()) bill["vehicleNo"] = transport.vehicle_no;
    // The bulk shape takes a list of bills; this one always holds a single bill.
    return {{"version", "1.0.0621"}, {"billLists", json::array({bill})}};
}

}  // namespace devserver::gst
