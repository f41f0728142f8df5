/*
 * Answers the stock, expiry and movement screens of a branch and posts its stock adjustments and
 * opening stock. The reads build SQL over the JSON bodies in records and the stock_movements
 * ledger, with the stock list and the dashboard figures sharing one source and one set of filter
 * conditions. A post runs in two steps: a check function turns the body into a plain struct or
 * throws a 422 with the messages of all fields, then a post function works inside the caller's
 * write and changes quantities through move_stock. Days are the shop's own: day_start turns a date
 * into the moment it begins by the clock, for comparing with created_at.
 */
#include "rules/inventory.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <regex>

#include "collections.h"
#include "rules/input_checks.h"
#include "rules/stock.h"

namespace devserver {

namespace {

const std::vector<std::string> kInventoryReaders = {"inventory.view", "inventory.adjust"};
const std::vector<std::string> kAdjusters = {"inventory.adjust"};
// This tests the shape alone, so 2026-02-30 matches. Dates that were sent also go through
// real_date.
const std::regex kInventoryDay("^\\d{4}-\\d{2}-\\d{2}$");

// Caps the rows the expiry report lists. Its bucket totals still count the batches beyond the cap.
constexpr int64_t kExpiryRowLimit = 2000;
constexpr int kDeadDays = 90;
constexpr size_t kInventoryReasonLimit = 255;

// Six decimals, as the ledger keeps quantities; whole numbers answer as integers.
json number_json(double value) {
    // Rounding takes off the noise of sums in doubles: 0.1 + 0.2 answers 0.3, and 12.0 answers 12.
    // The 9e15 bound keeps the cast within int64_t and within the whole numbers a double holds
    // exactly.
    value = std::round(value * 1e6) / 1e6;
    if (value == std::floor(value) && std::abs(value) < 9e15) return static_cast<int64_t>(value);
    return value;
}

json column_number(const Stmt& s, int col) {
    // NULL stays null in the answer, so a number that was not stored can be told from a stored 0.
    if (s.is_null(col)) return nullptr;
    return number_json(s.real(col));
}

json column_text(const Stmt& s, int col) {
    if (s.is_null(col)) return nullptr;
    return s.text(col);
}

// Goes through number_json so that a message shows a quantity as the lists do: 5, not 5.0.
std::string inventory_number_text(double value) { return number_json(value).dump(); }

bool descending(const httplib::Request& req, bool fallback) {
    // Each list passes its own default: the stock list starts ascending by name, the movements
    // start with the newest. Any other word is refused rather than read as the default.
    const std::string dir = req.get_param_value("dir");
    if (dir.empty()) return fallback;
    if (dir != "asc" && dir != "desc") throw invalid("dir", "The dir must be asc or desc.");
    return dir == "desc";
}


// Characters of UTF-8 text (continuation bytes not counted).
size_t inventory_characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string inventory_trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last in
    // the counted year. The month lengths before it then follow one fixed pattern.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11. The -3 wraps in unsigned arithmetic and the sum
    // wraps back, so the result is still right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years of 146097 days in all, and 719468 moves day 0 to 1970-01-01. That date
    // itself gives era 4 and day 135080 of the era: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The batch's value at purchase cost: its effective rate, else its purchase rate, else 0.
const char* kBatchRate =
    "COALESCE(CAST(json_extract(b.body, '$.effective_rate') AS REAL), CAST(json_extract(b.body, '$.purchase_rate') AS REAL), 0)";

// ---- GET /inventory/stock -------------------------------------------------------------

// Per item of the company, in one grouped pass over its items' ids, the branch's batches and
// the branch's sales of the last 90 days (no per-item lookups): stock, value, nearest
// expiry, whether it sold lately; then the item's own numbers read with their defaults (a
// stored text where a number belongs counts as 0). The items' bodies join after the grouping,
// so the pass sorts numbers rather than whole items.
const char* kStockSource = R"sql(
WITH src AS (
  SELECT r.id AS item_id, 1 AS item, 0.0 AS q, 0.0 AS v, NULL AS expiry, 0 AS sold
  FROM records r WHERE r.collection = 'items' AND r.company_id = :company
  UNION ALL
  SELECT json_extract(b.body, '$.item_id'), NULL,
         CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL),
         CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) * RATE,
         CASE WHEN CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) > 0
              THEN date(json_extract(b.body, '$.expiry_date')) END,
         0
  FROM records b WHERE b.collection = 'batches' AND b.company_id = :company AND b.branch_id = :branch
  UNION ALL
  SELECT DISTINCT item_id, NULL, 0.0, 0.0, NULL, 1 FROM stock_movements
  WHERE company_id = :company AND branch_id = :branch AND type = 'sale' AND created_at >= :sold_since
),
agg AS (
  SELECT item_id AS id, SUM(q) AS stock, SUM(v) AS stock_value, MIN(expiry) AS nearest_expiry,
         MIN(CASE WHEN SELLABLE(expiry) >= :today THEN SELLABLE(expiry) END) AS nearest_valid, MAX(sold) AS sold_lately
  FROM src GROUP BY item_id HAVING MAX(item) IS NOT NULL
),
rows AS (
  SELECT agg.id AS id, i.body AS body, agg.stock AS stock, agg.stock_value AS stock_value,
         agg.nearest_expiry AS nearest_expiry, agg.nearest_valid AS nearest_valid, agg.sold_lately AS sold_lately,
         COALESCE(json_extract(i.body, '$.is_active'), 1) != 0 AS active,
         MAX(COALESCE(CAST(json_extract(i.body, '$.reorder_level') AS REAL), 0),
             COALESCE(CAST(json_extract(i.body, '$.min_stock') AS REAL), 0)) AS threshold,
         COALESCE(NULLIF(CAST(json_extract(i.body, '$.expiry_alert_days') AS INTEGER), 0), 90) AS alert_days
  FROM agg JOIN records i ON i.id = agg.id
)
)sql";

// The stock rows' source with the batch's rate and the counter's expiry rule filled in. Only
// the dead-stock filter reads what sold lately: the others leave out the branch's sales of the
// last 90 days, the part of the pass that grows with a busy shop's bills.
std::string stock_source(bool with_sales = false) {
    // The edits below find their places by the exact text of kStockSource, blanks and line ends
    // included. A change of layout there must be carried over here.
    std::string source = kStockSource;
    // Without the sales part sold_lately is 0 for each item. The dead condition must therefore not
    // be used on this shorter source, or it would take all items in stock as unsold.
    if (!with_sales) {
        const size_t from = source.find("  UNION ALL\n  SELECT DISTINCT item_id");
        source.erase(from, source.find("),\nagg AS") - from);
    }
    // The placeholder stands once in the template, so one replacement is enough. It goes in as SQL
    // text because a bound parameter can carry a value but not an expression.
    source.replace(source.find("RATE"), 4, kBatchRate);
    // The text put in does not contain the placeholder again, so the loop ends after the last one.
    // 16 is the length of "SELLABLE(expiry)".
    for (size_t at = source.find("SELLABLE(expiry)"); at != std::string::npos; at = source.find("SELLABLE(expiry)"))
        source.replace(at, 16, sellable_until_sql("expiry"));
    return source;
}

// The conditions name columns of the rows part of kStockSource. They serve both as the WHERE of
// the stock list and as the CASE tests of stock_figures, so a change here moves the screen and the
// dashboard together.
std::string stock_condition(const std::string& filter) {
    // An inactive item stays listed as long as it has stock. The brackets are needed because
    // conditions are added with AND, which binds tighter than OR.
    const std::string base = "(active OR stock > 0)";
    // threshold is the larger of reorder_level and min_stock. With levels 10 and 4, a stock of 10
    // is low and 11 is not; a stock of 0 belongs to out, and a threshold of 0 turns the alert off.
    if (filter == "low") return base + " AND threshold > 0 AND stock > 0 AND stock <= threshold";
    if (filter == "out") return "active AND stock <= 0";
    // nearest_valid is the last selling day of the soonest batch not yet past it, while expired
    // looks at nearest_expiry. An item with one expired batch and one about to expire therefore
    // comes under both filters.
    if (filter == "near_expiry")
        return base + " AND nearest_valid IS NOT NULL AND nearest_valid <= date(:today, '+' || alert_days || ' days')";
    if (filter == "expired") return base + " AND " + sellable_until_sql("nearest_expiry") + " < :today";
    if (filter == "dead") return "stock > 0 AND NOT sold_lately";
    return base;
}

// Answers one page of the branch's stock. The total and the page are two statements built from the
// same source, condition and bindings, so they describe the same set of items.
json stock_list(Db& db, const Principal& who, const Clock& clock, const ShopTime& at, const httplib::Request& req) {
    std::string filter = req.get_param_value("filter");
    if (filter.empty()) filter = "all";
    const auto& filters = stock_filters();
    if (std::find(filters.begin(), filters.end(), filter) == filters.end())
        throw invalid("filter", "The filter must be one of all, low, out, near_expiry, expired, dead.");
    const int64_t page = int_param(req, "page", 1, 1, 1'000'000);
    const int64_t per_page = int_param(req, "per_page", 50, 1, 500);
    const bool desc = descending(req, false);
    const std::string search = inventory_trimmed(req.get_param_value("search"));

    // The filter was checked above, so this comparison alone decides whether the costly sales part
    // is read.
    const std::string source = stock_source(filter == "dead");
    std::string where = " WHERE " + stock_condition(filter);
    // The four LIKEs stand in brackets so that a match on the barcode or composition cannot get
    // past the filter condition before them.
    if (!search.empty())
        where += " AND (json_extract(body, '$.name') LIKE :search ESCAPE '\\' OR json_extract(body, '$.code') LIKE :search "
                 "ESCAPE '\\' OR json_extract(body, '$.barcode') LIKE :search ESCAPE '\\' OR json_extract(body, "
                 "'$.composition') LIKE :search ESCAPE '\\')";
    // The cut-off is the start of the shop's day 90 days ago, not this moment less 90 days, so the
    // dead filter gives the same answer all day unless stock or sales change.
    const std::string sold_since = iso_time(day_start(clock, add_days(at.today, -kDeadDays)));
    // Shared by the count and the page. :sold_since is bound even when the sales part was left
    // out, so this relies on the statement accepting a name it does not use.
    auto bind = [&](Stmt& s) {
        s.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":today", at.today);
        s.bind(":sold_since", sold_since);
        if (!search.empty()) s.bind(":search", like_pattern(search));
    };

    auto count = db.prepare(source + "SELECT COUNT(*) FROM rows" + where);
    bind(count);
    count.step();
    const int64_t total = count.int64(0);

    const std::string dir = desc ? " DESC" : " ASC";
    // The column numbers read below follow the order of this SELECT, so a column added in the
    // middle shifts the ones after it. The id as second sort key fixes the order of items with
    // equal names, which would otherwise be free to repeat or go missing between pages.
    auto s = db.prepare(source +
                        "SELECT rows.id, json_extract(body, '$.name'), json_extract(body, '$.code'), "
                        "json_extract(body, '$.pack_size'), json_extract(body, '$.schedule'), json_extract(body, '$.rack'), "
                        "(SELECT json_extract(m.body, '$.name') FROM records m WHERE m.collection = 'manufacturers' AND "
                        "m.company_id = :company AND m.id = json_extract(rows.body, '$.manufacturer_id')), "
                        "stock, json_extract(body, '$.min_stock'), json_extract(body, '$.reorder_level'), nearest_expiry, "
                        "json_extract(body, '$.mrp'), stock_value, json_extract(body, '$.barcode'), active FROM rows" +
                        where + " ORDER BY json_extract(body, '$.name') COLLATE NOCASE" + dir + ", rows.id" + dir +
                        " LIMIT :limit OFFSET :offset");
    bind(s);
    // Page 3 of 50 skips the first 100 rows.
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) {
        // An item with no manufacturer, or one whose record has no name, answers null here rather
        // than an object with an empty name.
        json maker = s.is_null(6) ? json(nullptr) : json{{"name", s.text(6)}};
        rows.push_back({{"id", s.int64(0)},
                        {"name", column_text(s, 1)},
                        {"code", column_text(s, 2)},
                        {"pack_size", column_text(s, 3)},
                        {"schedule", column_text(s, 4)},
                        {"rack", column_text(s, 5)},
                        {"manufacturer", maker},
                        {"stock", column_number(s, 7)},
                        {"min_stock", column_number(s, 8)},
                        {"reorder_level", column_number(s, 9)},
                        {"nearest_expiry", column_text(s, 10)},
                        {"mrp", column_number(s, 11)},
                        {"stock_value", number_json(std::round(s.real(12) * 100) / 100)},
                        {"barcode", column_text(s, 13)},
                        {"is_active", s.int64(14) != 0}});
    }
    return page_answer(std::move(rows), total, page, per_page);
}

}  // namespace

// The counts of the stock screen's alert filters and the branch's stock value at cost, in one
// pass over the same rows as the stock list (so the dashboard's figures match the screen).
StockFigures stock_figures(Db& db, const Principal& who, const Clock& clock, const ShopTime& at) {
    // The shorter source is enough because none of the conditions used here reads sold_lately.
    const std::string source = stock_source();
    // The value is summed over the rows with no condition, so stock of inactive items is included.
    // The four counts are independent, and one item may add to several of them.
    auto s = db.prepare(source + "SELECT COALESCE(SUM(stock_value), 0), SUM(CASE WHEN " + stock_condition("near_expiry") +
                        " THEN 1 ELSE 0 END), SUM(CASE WHEN " + stock_condition("low") + " THEN 1 ELSE 0 END), SUM(CASE WHEN " +
                        stock_condition("expired") + " THEN 1 ELSE 0 END), SUM(CASE WHEN " + stock_condition("out") +
                        " THEN 1 ELSE 0 END) FROM rows");
    s.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":today", at.today);
    s.bind(":sold_since", iso_time(day_start(clock, add_days(at.today, -kDeadDays))));
    StockFigures f;
    if (s.step()) {
        f.value = std::round(s.real(0) * 100) / 100;
        // With no rows, SUM over the CASE gives NULL rather than 0, and the figure must still be a
        // number.
        f.near_expiry = s.is_null(1) ? 0 : s.int64(1);
        f.low = s.is_null(2) ? 0 : s.int64(2);
        f.expired = s.is_null(3) ? 0 : s.int64(3);
        f.out = s.is_null(4) ? 0 : s.int64(4);
    }
    return f;
}

namespace {

// ---- GET /inventory/expiry --------------------------------------------------------------

struct Bucket {
    // The name used in the bucket parameter and in the answer; the label is for display.
    const char* key;
    const char* label;
    int64_t upto;  // the last day of days_left in the bucket
};

// The list must stay in rising order of upto and end with INT64_MAX: the searches take the first
// bucket whose limit is not passed, and expiry_report has no other end to its scan. 30 days left
// falls in days_30 and 31 in days_60.
const std::vector<Bucket>& buckets() {
    static const std::vector<Bucket> list = {{"expired", "Expired", -1},
                                             {"days_30", "0-30 days", 30},
                                             {"days_60", "31-60 days", 60},
                                             {"days_90", "61-90 days", 90},
                                             {"days_180", "91-180 days", 180},
                                             {"days_180_plus", "180+ days", INT64_MAX}};
    return list;
}

// Reads the branch's dated batches that hold stock, in one pass. The chosen bucket narrows the
// rows but not the totals, so the screen can show all bucket figures beside one bucket's list.
json expiry_report(Db& db, const Principal& who, const std::string& today, const std::string& bucket) {
    if (!bucket.empty() && std::none_of(buckets().begin(), buckets().end(), [&](const Bucket& b) { return bucket == b.key; }))
        throw invalid("bucket", "The bucket must be one of expired, days_30, days_60, days_90, days_180, days_180_plus.");
    std::string sql = R"sql(
SELECT b.id, json_extract(i.body, '$.name'), json_extract(i.body, '$.pack_size'), json_extract(i.body, '$.rack'),
       json_extract(b.body, '$.batch_no'), date(json_extract(b.body, '$.expiry_date')) AS expiry,
       CAST(julianday(date(json_extract(b.body, '$.expiry_date'))) - julianday(:today) AS INTEGER) AS days_left,
       CAST(json_extract(b.body, '$.quantity') AS REAL) AS quantity, json_extract(b.body, '$.mrp'),
       CAST(json_extract(b.body, '$.quantity') AS REAL) * RATE AS value
FROM records b LEFT JOIN records i ON i.collection = 'items' AND i.company_id = b.company_id
     AND i.id = json_extract(b.body, '$.item_id')
WHERE b.collection = 'batches' AND b.company_id = :company AND b.branch_id = :branch
  AND CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) > 0
  AND date(json_extract(b.body, '$.expiry_date')) IS NOT NULL
ORDER BY days_left, b.id
)sql";
    sql.replace(sql.find("RATE"), 4, kBatchRate);
    auto s = db.prepare(sql);
    s.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":today", today);
    struct Sum {
        int64_t count = 0;
        double quantity = 0, value = 0;
    };
    // One sum per bucket, matched to buckets() by position.
    std::vector<Sum> sums(buckets().size());
    json rows = json::array();
    while (s.step()) {
        const int64_t days_left = s.int64(6);
        // -1 days left stops at once in expired. 0 days passes the limit of -1 and stops at
        // days_30.
        size_t at = 0;
        while (days_left > buckets()[at].upto) ++at;
        sums[at].count += 1;
        sums[at].quantity += s.real(7);
        sums[at].value += s.real(9);
        // The sums above are taken before this test, so neither the filter nor the row cap changes
        // them. Since the rows come by days_left, the cap cuts off those with the longest time
        // left.
        if ((bucket.empty() || bucket == buckets()[at].key) && static_cast<int64_t>(rows.size()) < kExpiryRowLimit)
            rows.push_back({{"id", s.int64(0)},
                            {"item_name", column_text(s, 1)},
                            {"pack_size", column_text(s, 2)},
                            {"rack", column_text(s, 3)},
                            {"batch_no", column_text(s, 4)},
                            {"expiry_date", column_text(s, 5)},
                            {"days_left", days_left},
                            {"quantity", number_json(s.real(7))},
                            {"mrp", column_number(s, 8)},
                            {"value", number_json(std::round(s.real(9) * 100) / 100)}});
    }
    json out = json::array();
    // Buckets without a batch are sent too, with zeros, so the answer has the same entries in the
    // same order each time. Money is rounded here, after adding up, so that the roundings of
    // single batches do not pile up.
    for (size_t i = 0; i < buckets().size(); ++i)
        out.push_back({{"key", buckets()[i].key},
                       {"label", buckets()[i].label},
                       {"count", sums[i].count},
                       {"quantity", number_json(sums[i].quantity)},
                       {"value", number_json(std::round(sums[i].value * 100) / 100)}});
    return {{"data", {{"buckets", out}, {"rows", rows}}}};
}

// ---- GET /inventory/movements -----------------------------------------------------------

const char* kMovementColumns =
    "m.id, m.created_at, m.item_id, m.batch_id, json_extract(i.body, '$.name'), json_extract(b.body, '$.batch_no'), "
    "m.type, m.quantity, m.before_qty, m.after_qty, m.rate, m.reason, u.name, m.reference_type, m.reference_id";
// The joins are LEFT joins so that a movement stays in the list when its item, batch or user is no
// longer found. The names then answer null.
const char* kMovementJoins =
    " FROM stock_movements m LEFT JOIN records i ON i.id = m.item_id AND i.collection = 'items' "
    "LEFT JOIN records b ON b.id = m.batch_id AND b.collection = 'batches' LEFT JOIN users u ON u.id = m.user_id";

// The numbers are positions in kMovementColumns, so the two must change together. Both the list
// and the answer to an adjustment use this, which gives the page one shape of row.
json movement_json(const Stmt& s) {
    return {{"id", s.int64(0)},
            {"created_at", column_text(s, 1)},
            {"item_id", s.is_null(2) ? json(nullptr) : json(s.int64(2))},
            {"batch_id", s.int64(3)},
            {"item_name", column_text(s, 4)},
            {"batch_no", column_text(s, 5)},
            {"type", column_text(s, 6)},
            {"quantity", column_number(s, 7)},
            {"before_qty", column_number(s, 8)},
            {"after_qty", column_number(s, 9)},
            {"rate", column_number(s, 10)},
            {"reason", column_text(s, 11)},
            {"user_name", column_text(s, 12)},
            {"reference_type", column_text(s, 13)},
            {"reference_id", s.is_null(14) ? json(nullptr) : json(s.int64(14))}};
}

std::string inventory_date_param(const httplib::Request& req, const char* name) {
    const std::string value = req.get_param_value(name);
    // An absent date gives an empty text, which movement_list takes as no limit on that side. The
    // expression alone would let 2026-02-30 through; real_date refuses it.
    if (!value.empty() && !(std::regex_match(value, kInventoryDay) && real_date(value)))
        throw invalid(name, std::string("The ") + name + " must be a date (yyyy-mm-dd).");
    return value;
}

json movement_list(Db& db, const Principal& who, const Clock& clock, const httplib::Request& req) {
    const int64_t page = int_param(req, "page", 1, 1, 1'000'000);
    const int64_t per_page = int_param(req, "per_page", 50, 1, 500);
    // 0 stands for a filter that was not sent, as ids start at 1. The same holds for batch_id.
    const int64_t item = int_param(req, "item_id", 0, 1, INT64_MAX);
    const int64_t batch = int_param(req, "batch_id", 0, 1, INT64_MAX);
    const std::string type = req.get_param_value("type");
    // Only the length is checked here. A short type that no movement has is not an error and gives
    // an empty list.
    if (type.size() > 40) throw invalid("type", "The type is not a movement type.");
    const std::string from = inventory_date_param(req, "from");
    const std::string to = inventory_date_param(req, "to");
    const bool desc = descending(req, true);

    std::string where = " WHERE m.company_id = :company AND m.branch_id = :branch";
    if (item) where += " AND m.item_id = :item";
    if (batch) where += " AND m.batch_id = :batch";
    if (!type.empty()) where += " AND m.type = :type";
    if (!from.empty()) where += " AND m.created_at >= :from";
    // The end is the start of the day after, not included, so the whole day of to is covered. With
    // from and to both 2026-05-10 the list holds that one shop day.
    if (!to.empty()) where += " AND m.created_at < :to";
    // The item, batch and type are bound even when their conditions were left out, so the
    // statement must accept names it does not use. The dates are bound just when given, because
    // day_start throws on an empty text.
    auto bind = [&](Stmt& s) {
        s.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":item", item).bind(":batch", batch);
        s.bind(":type", type);
        if (!from.empty()) s.bind(":from", iso_time(day_start(clock, from)));
        if (!to.empty()) s.bind(":to", iso_time(day_start(clock, add_days(to, 1))));
    };
    // The conditions read columns of m alone, so the count can do without the joins for the names.
    auto count = db.prepare("SELECT COUNT(*) FROM stock_movements m" + where);
    bind(count);
    count.step();
    const int64_t total = count.int64(0);
    const std::string dir = desc ? " DESC" : " ASC";
    // Movements written at the same moment are ordered by id, so paging neither repeats nor skips
    // one of them.
    auto s = db.prepare(std::string("SELECT ") + kMovementColumns + kMovementJoins + where + " ORDER BY m.created_at" + dir +
                        ", m.id" + dir + " LIMIT :limit OFFSET :offset");
    bind(s);
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(movement_json(s));
    return page_answer(std::move(rows), total, page, per_page);
}

// Expects the id of a movement that exists, as move_stock has just returned it in the same write.
// The result of the step is not looked at.
json movement_by_id(Db& db, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kMovementColumns + kMovementJoins + " WHERE m.id = ?");
    s.bind(1, id);
    s.step();
    return movement_json(s);
}

// ---- POST /inventory/adjustments -------------------------------------------------------

struct Adjustment {
    // 0 until check_adjustment has read an id above 0.
    int64_t batch_id = 0;
    std::string type;
    std::string reason;
    // Signed: below 0 removes stock, above 0 adds it.
    double quantity = 0;
};

// Every field's message at once, as one 422.
Adjustment check_adjustment(const json& body) {
    // Messages are gathered per field and thrown together at the end. A body that is not an object
    // finds none of its members, so it gets the messages for missing fields rather than failing in
    // another way.
    json errors = json::object();
    auto add = [&](const std::string& field, const std::string& message) { errors[field].push_back(message); };
    Adjustment a;
    const auto& types = adjustment_types();

    auto batch = body.find("batch_id");
    // Just a JSON integer is taken: 12.0 and "12" are refused as invalid.
    if (batch == body.end() || batch->is_null()) add("batch_id", "The batch is required.");
    else if (!batch->is_number_integer() || batch->get<int64_t>() <= 0) add("batch_id", "The batch is invalid.");
    else a.batch_id = batch->get<int64_t>();

    auto type = body.find("type");
    if (type == body.end() || !type->is_string() || std::find(types.begin(), types.end(), type->get<std::string>()) == types.end())
        add("type", "The type must be one of correction, damage, breakage, leakage, theft, expired.");
    else a.type = type->get<std::string>();

    auto reason = body.find("reason");
    // A reason that is not text is treated as missing. Blanks are taken off first, so a reason of
    // spaces alone is refused and outer blanks do not count towards the limit.
    a.reason = reason != body.end() && reason->is_string() ? inventory_trimmed(reason->get<std::string>()) : std::string();
    if (a.reason.empty()) add("reason", "The reason is required.");
    else if (inventory_characters(a.reason) > kInventoryReasonLimit) add("reason", "The reason may not be longer than 255 characters.");

    auto quantity = body.find("quantity");
    if (quantity == body.end() || !quantity->is_number() || !std::isfinite(quantity->get<double>()))
        add("quantity", "The quantity must be a number.");
    else {
        a.quantity = quantity->get<double>();
        // The order picks the message. 0.0000004 rounds to 0 at six decimals and is called 0,
        // while 0.0005 passes this test and fails on the three decimals. A theft of 3 is refused
        // and one of -3 accepted; the sign rule is skipped when the type itself was bad.
        if (std::round(a.quantity * 1e6) == 0) add("quantity", "The quantity may not be 0.");
        else if (std::abs(a.quantity) > kMaxAmount) add("quantity", "The quantity is too large.");
        else if (!whole_thousandths(a.quantity)) add("quantity", "The quantity may have at most three decimals.");
        else if (a.quantity > 0 && !a.type.empty() && a.type != "correction")
            add("quantity", "Only a correction may add stock; a " + a.type + " removes it.");
    }
    // The first field's message is also the message of the whole answer. The full set goes with it
    // for the form.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return a;
}

json post_adjustment(Db& db, const Principal& who, const Adjustment& a, const std::string& now) {
    // The batch and its quantity are read inside the write: another till's change in
    // between is already counted.
    auto batch = db.prepare("SELECT CAST(COALESCE(json_extract(body, '$.quantity'), 0) AS REAL) FROM records "
                            "WHERE collection = 'batches' AND company_id = ? AND branch_id = ? AND id = ?");
    batch.bind(1, who.company_id).bind(2, who.branch_id).bind(3, a.batch_id);
    // A batch of another company or branch is answered just like one that does not exist.
    if (!batch.step()) throw ApiError(404, "Batch not found.");
    const double before = batch.real(0);
    // Compared in millionths so that noise in the sum does not refuse emptying a batch. With 5 in
    // stock, -5 gives 0 and passes, and -5.001 gives -1000 and is refused.
    if (std::round((before + a.quantity) * 1e6) < 0) {
        const std::string message = "Cannot reduce below zero - batch has " + inventory_number_text(before) + ".";
        throw ApiError(422, message, "STOCK_CONFLICT", json{{"quantity", json::array({message})}});
    }
    StockMove m;
    m.company_id = who.company_id;
    m.batch_id = a.batch_id;
    // The ledger's name can differ from the form's: a correction is written as an adjustment.
    m.type = adjustment_movement_type(a.type);
    m.quantity = a.quantity;
    m.reason = a.reason;
    m.reference_type = "adjustment";
    m.user_id = who.user_id;
    const StockMovement moved = move_stock(db, m, now);
    // Read back with the joins because the answer also carries the item, batch and user names,
    // which the move does not hold.
    return movement_by_id(db, moved.id);
}

// ---- POST /inventory/opening-stock -----------------------------------------------------

struct Opening {
    int64_t item_id = 0;
    std::string batch_no;
    std::string expiry_date;  // empty: none
    // Unset means not sent, and post_opening then takes the item's own figure. A sent 0 is kept as
    // 0.
    std::optional<double> mrp, purchase_rate, sale_rate;
    double quantity = 0;
};

// Counted in characters, not bytes, after the blanks are taken off.
constexpr size_t kBatchNoLimit = 50;

Opening check_opening(const json& body) {
    json errors = json::object();
    auto add = [&](const std::string& field, const std::string& message) { errors[field].push_back(message); };
    Opening o;

    auto item = body.find("item_id");
    if (item == body.end() || item->is_null()) add("item_id", "The item is required.");
    else if (!item->is_number_integer() || item->get<int64_t>() <= 0) add("item_id", "The selected item is invalid.");
    else o.item_id = item->get<int64_t>();

    auto batch = body.find("batch_no");
    std::string batch_no = batch != body.end() && batch->is_string() ? inventory_trimmed(batch->get<std::string>()) : std::string();
    // Batch numbers are kept in capitals, so "ab12" and "AB12" name the same batch. The unsigned
    // char keeps bytes above 127 within what toupper accepts.
    std::transform(batch_no.begin(), batch_no.end(), batch_no.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (batch_no.empty()) add("batch_no", "The batch number is required.");
    else if (inventory_characters(batch_no) > kBatchNoLimit) add("batch_no", "The batch number may not be longer than 50 characters.");
    else o.batch_no = batch_no;

    auto expiry = body.find("expiry_date");
    if (expiry != body.end() && !expiry->is_null()) {
        // Absent and null mean no expiry, but an empty text is refused because it does not have
        // the shape of a date. The shape and the calendar day are both tested.
        if (!expiry->is_string() || !std::regex_match(expiry->get<std::string>(), kInventoryDay) || !real_date(expiry->get<std::string>()))
            add("expiry_date", "The expiry must be a date (yyyy-mm-dd).");
        else o.expiry_date = expiry->get<std::string>();
    }

    // Each name is paired with the field it fills, so the three prices share one rule: 0 to
    // kMaxAmount, both ends included. An absent or null price leaves its field unset.
    for (auto [name, target] : {std::pair{"mrp", &o.mrp}, std::pair{"purchase_rate", &o.purchase_rate},
                                std::pair{"sale_rate", &o.sale_rate}}) {
        auto it = body.find(name);
        if (it == body.end() || it->is_null()) continue;
        if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 || it->get<double>() > kMaxAmount)
            add(name, std::string("The ") + (std::string(name) == "mrp" ? "MRP" : std::string(name) == "sale_rate" ? "sale rate" : "purchase rate") +
                          " must be a number from 0 to 10000000.");
        else *target = it->get<double>();
    }

    auto quantity = body.find("quantity");
    // Opening stock can only add, so 0 and negative quantities are refused here, unlike in
    // check_adjustment.
    if (quantity == body.end() || !quantity->is_number() || !std::isfinite(quantity->get<double>()) || quantity->get<double>() <= 0)
        add("quantity", "The quantity must be above 0.");
    else if (quantity->get<double>() > kMaxAmount) add("quantity", "The quantity is too large.");
    else if (!whole_thousandths(quantity->get<double>())) add("quantity", "The quantity may have at most three decimals.");
    else o.quantity = quantity->get<double>();

    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return o;
}

// Reads a price from the item's stored body as the fallback for one that was not sent. A missing
// figure, or one stored as text, counts as 0 and does not stop the posting.
double stored_money(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) return 0;
    if (it->is_number()) return std::isfinite(it->get<double>()) ? it->get<double>() : 0;
    return 0;
}

json post_opening(Db& db, const Principal& who, const Opening& o, const std::string& now) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'items' AND company_id = ? AND id = ?");
    s.bind(1, who.company_id).bind(2, o.item_id);
    // The item is looked up within the user's company, so another company's id gives the same
    // message as an unknown one.
    if (!s.step()) throw invalid("item_id", "The selected item is invalid.");
    // Parsing without exceptions turns an unreadable body into a value that is not an object. The
    // next line makes that an empty object, so the prices fall back to 0.
    json item = json::parse(s.text(0), nullptr, false);
    if (!item.is_object()) item = json::object();
    // Ends the read of the item before the batch and the movement are written through the same
    // connection.
    s.reset();

    BatchFacts facts;
    facts.company_id = who.company_id;
    facts.branch_id = who.branch_id;
    facts.item_id = o.item_id;
    facts.batch_no = o.batch_no;
    facts.expiry_date = o.expiry_date;
    facts.mrp = o.mrp.value_or(stored_money(item, "mrp"));
    facts.purchase_rate = o.purchase_rate.value_or(stored_money(item, "purchase_rate"));
    // The cost follows the purchase rate settled on the line above, so a sent rate overrides the
    // item's for both.
    facts.cost = facts.purchase_rate;
    facts.sale_rate = o.sale_rate.value_or(stored_money(item, "sale_rate"));
    facts.gst_rate = stored_money(item, "gst_rate");
    const BatchFound batch = find_or_make_batch(db, facts, now);

    // The batch is settled first because the movement needs its id. The quantity goes in through
    // move_stock, not through the batch facts, so the ledger explains where the stock came from.
    StockMove m = opening_stock(who.company_id, batch.id, o.quantity, facts.purchase_rate);
    m.reference_type = "opening";
    m.user_id = who.user_id;
    const StockMovement moved = move_stock(db, m, now);
    return {{"id", moved.id}, {"batch_id", batch.id}, {"after_qty", number_json(moved.after_qty)}};
}

}  // namespace

// For callers that already hold a write: the check and the posting run on the database passed in.
// An exception from either must reach the caller's write.
json post_opening_stock(Db& db, const Principal& who, const json& body, const std::string& now) {
    return post_opening(db, who, check_opening(body), now);
}

// Works like post_opening_stock, for an adjustment. The body gets the same checks as on the route,
// so other callers cannot get round the sign and size rules.
json post_stock_adjustment(Db& db, const Principal& who, const json& body, const std::string& now) {
    return post_adjustment(db, who, check_adjustment(body), now);
}

// stock_condition needs a branch for each name added here. A name it does not know gets the plain
// list, as "all" does.
const std::vector<std::string>& stock_filters() {
    static const std::vector<std::string> list = {"all", "low", "out", "near_expiry", "expired", "dead"};
    return list;
}

// The message in check_adjustment spells out these names, so the two must be changed together.
const std::vector<std::string>& adjustment_types() {
    static const std::vector<std::string> list = {"correction", "damage", "breakage", "leakage", "theft", "expired"};
    return list;
}

std::string adjustment_movement_type(const std::string& adjustment_type) {
    return adjustment_type == "correction" ? "adjustment" : adjustment_type;
}

// Uses the same limits as expiry_report, so a batch falls into the same bucket in both: 0 gives
// days_30 and 95 gives days_180.
std::string expiry_bucket(int64_t days_left) {
    for (const auto& b : buckets())
        if (days_left <= b.upto) return b.key;
    return buckets().back().key;
}

int64_t day_start(const Clock& clock, const std::string& date) {
    // Throws for a text without the shape of a date, because the substrings below would otherwise
    // be read as wrong numbers. Callers with sent values check them first.
    if (!std::regex_match(date, kInventoryDay)) throw std::invalid_argument("not a date: " + date);
    const int64_t utc_midnight = days_from_civil(std::stoll(date.substr(0, 4)), static_cast<unsigned>(std::stoi(date.substr(5, 2))),
                                                 static_cast<unsigned>(std::stoi(date.substr(8, 2)))) *
                                 86400;
    // Zones lie within 14 hours of UTC: the day starts somewhere in that window.
    int64_t lo = utc_midnight - 15 * 3600, hi = utc_midnight + 15 * 3600;
    // Halves the window until it holds the first second whose shop date is the wanted one or
    // later. This works because the dates do not go backwards within the window and yyyy-mm-dd
    // text sorts by time. For a shop at UTC+5:30, 2026-05-10 begins at 18:30 UTC on 2026-05-09,
    // 19800 seconds before lo and hi's middle.
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (clock.date_at(mid) >= date) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The handlers keep a reference to the store and a copy of the clock, so the store must live as
// long as the router does.
void register_inventory(Router& router, Store& store, Clock clock) {
    router.get("/inventory/stock", Access::rights(kInventoryReaders), [&store, clock](Call& c) {
        // The time is read once per request, so the count, the page and the sales cut-off agree on
        // the day even when midnight passes in between.
        const ShopTime at = clock.now();
        return store.read([&](Db& db) { return stock_list(db, c.user(), clock, at, c.req); });
    });
    router.get("/inventory/expiry", Access::rights(kInventoryReaders), [&store, clock](Call& c) {
        const std::string today = clock.now().today;
        const std::string bucket = c.req.get_param_value("bucket");
        return store.read([&](Db& db) { return expiry_report(db, c.user(), today, bucket); });
    });
    router.get("/inventory/movements", Access::rights(kInventoryReaders), [&store, clock](Call& c) {
        return store.read([&](Db& db) { return movement_list(db, c.user(), clock, c.req); });
    });
    router.post("/inventory/adjustments", Access::rights(kAdjusters), [&store, clock](Call& c) {
        // The body is checked before the write begins, so a bad form does not take up the store.
        // What depends on stored data, such as the batch's quantity, is checked inside the write.
        const Adjustment a = check_adjustment(c.body());
        const std::string now = iso_time(clock());
        json row = store.write([&](Db& db) { return post_adjustment(db, c.user(), a, now); });
        c.status = 201;
        return json{{"data", row}};
    });
    router.post("/inventory/opening-stock", Access::rights(kAdjusters), [&store, clock](Call& c) {
        const Opening o = check_opening(c.body());
        const std::string now = iso_time(clock());
        json row = store.write([&](Db& db) { return post_opening(db, c.user(), o, now); });
        // Set after the write has returned. A refusal thrown inside it leaves the handler before
        // this line.
        c.status = 201;
        return json{{"data", row}};
    });
}

// Both indexes begin with the columns compared for equality and end with the time, so one branch's
// range of days can be read in order. The one with type serves the sales of the last 90 days and
// the movement list filtered by type.
std::vector<Migration> inventory_migrations() {
    // The movement list of a branch, and the items sold lately (dead stock).
    return {{4203, "inventory views", R"sql(
CREATE INDEX stock_movements_branch_time ON stock_movements(company_id, branch_id, created_at, id);
CREATE INDEX stock_movements_branch_type ON stock_movements(company_id, branch_id, type, created_at);
)sql"}};
}

}  // namespace devserver
