/*
 * Answers read-only questions about a company's items: a filtered product list, a full picture of
 * one item, its month-by-month movement, and its purchases, orders and sales. The handlers check
 * the request's parameters first, then build the whole answer inside one store read. Present stock
 * is summed from the branch's batch records, while openings, closings and monthly figures come
 * from the signed quantities in stock_movements. Quantities are held in packs and are split into
 * whole packs and loose units just before they go out. Financial years pass from newest to oldest
 * through the helpers, and the choice of a default year depends on that order.
 */
#include "rules/query.h"

#include <httplib.h>

#include <cmath>
#include <map>

#include "rules/items.h"
#include "rules/stock_docs.h"

namespace devserver {

namespace {

// The one right that opens the routes registered below.
const std::vector<std::string> kQueryQuery = {"query.view"};

// A stock quantity split for display; stock plus loose divided by the item's conversion factor
// gives the quantity back, up to rounding.
struct Packs {
    double stock = 0;  // whole packs, or the stock itself when the item has no loose units
    double loose = 0;
};

// Splits a quantity counted in packs. With a factor of 10, 2.3 becomes 2 packs and 3 loose; a
// negative -0.5 floors to -1 pack and 5 loose, which still adds up to -0.5.
Packs packs_of(double stock, const json& item) {
    const double factor = stored_number(item, "conversion_factor", 1);
    // Written as a negation so that a NaN factor lands here along with 1, 0 and negatives.
    // Rounding to six decimals strips the noise a floating-point sum leaves behind.
    if (!(factor > 1)) return {std::round(stock * 1e6) / 1e6, 0};
    // The small nudge keeps a sum such as 2.9999999999 from flooring to 2 packs; it counts as 3,
    // and the tiny negative remainder rounds to zero loose.
    const double whole = std::floor(stock + 1e-9);
    return {whole, std::round((stock - whole) * factor)};
}

// Adds up the item's batches in the user's branch. An aggregate without GROUP BY yields exactly
// one row, and COALESCE turns the null of an item without batches into 0, so the row is read
// without testing step().
double branch_stock(Db& db, const Principal& who, int64_t item) {
    auto s = db.prepare("SELECT COALESCE(SUM(json_extract(body, '$.quantity')), 0) FROM records WHERE collection = 'batches' "
                        "AND company_id = ? AND branch_id = ? AND json_extract(body, '$.item_id') = ?");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item);
    s.step();
    return s.real(0);
}

// Resolves an id stored in a record to a name within the same company. An id that isn't an
// integer, a record that isn't found and a record without a name all give null, so callers can
// pass a raw field straight in.
json query_name_of(Db& db, const char* collection, int64_t company, const json& id) {
    if (!id.is_number_integer()) return nullptr;
    const auto r = stored_record(db, collection, company, id.get<int64_t>());
    return r ? r->body.value("name", json()) : json();
}

// Loads the item from the user's company or ends the request with a 404. Some routes call it for
// that check alone and drop the result.
StoredRecord item_of(Db& db, const Principal& who, int64_t id) {
    auto item = stored_record(db, "items", who.company_id, id);
    if (!item) throw ApiError(404, "Item not found.");
    return *item;
}

// The date of the branch's latest movement of the item among the kinds.
json last_movement(Db& db, const Principal& who, int64_t item, const std::string& kinds) {
    // The bound list is the text searched and the row's type is what is looked for, so kinds must
    // be comma-separated without spaces. The added commas force whole-word matches: without them a
    // type "transfer" would be found inside "transfer_in".
    auto s = db.prepare("SELECT MAX(created_at) FROM stock_movements WHERE company_id = ? AND branch_id = ? AND item_id = ? "
                        "AND instr(?, ',' || type || ',') > 0");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item).bind(4, "," + kinds + ",");
    // MAX over no rows still returns a row, holding null, hence the null test. The first ten
    // characters of the timestamp are its date.
    return s.step() && !s.is_null(0) ? json(s.text(0).substr(0, 10)) : json();
}

// A financial year with its bounds as ten-character date texts, year first, so that plain string
// comparison orders them by date.
struct Year {
    int64_t id = 0;
    std::string name, start, end;
};

// Lists the company's years with the latest start first, the order year_of_day needs for its
// fallback.
std::vector<Year> financial_years(Db& db, int64_t company) {
    auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'financial_years' AND company_id = ? "
                        "ORDER BY json_extract(body, '$.start_date') DESC");
    s.bind(1, company);
    std::vector<Year> out;
    while (s.step()) {
        // Parsing with exceptions off gives a discarded value for broken text; that fails the
        // object test and the record is passed over instead of failing the request.
        const json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object()) continue;
        Year y{s.int64(0), stored_text(body, "name"), stored_text(body, "start_date"), stored_text(body, "end_date")};
        // The later substr and stoi calls and the text comparisons count on full-length dates, so
        // a year with a missing or short bound is left out here.
        if (y.start.size() == 10 && y.end.size() == 10) out.push_back(y);
    }
    return out;
}

// The year holding the day, else the latest.
std::optional<Year> year_of_day(const std::vector<Year>& years, const std::string& day) {
    // Both bounds are inclusive: 2025-03-31 belongs to a year running 2024-04-01 to 2025-03-31.
    // Where years overlap, the one starting later wins because it comes first.
    for (const auto& y : years)
        if (y.start <= day && day <= y.end) return y;
    // The front entry is the latest year only because of the descending sort in financial_years.
    if (!years.empty()) return years.front();
    return std::nullopt;
}

// Takes and returns the first day of a month: 2025-12-01 gives 2026-01-01, and 2025-04-01 gives
// 2025-05-01. The month keeps its leading zero so the results still compare correctly as text.
std::string next_month(const std::string& first) {
    int y = std::stoi(first.substr(0, 4)), m = std::stoi(first.substr(5, 2)) + 1;
    if (m == 13) {
        m = 1;
        ++y;
    }
    std::string out = std::to_string(y) + (m < 10 ? "-0" : "-") + std::to_string(m) + "-01";
    return out;
}

// Indexed from zero, so the month number less one picks the name.
const char* const kQueryMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Month rows over the year: each month's movements by kind, the opening carried on.
json yearly_rows(Db& db, const Principal& who, int64_t item, const Year& y) {
    // The opening is the sum of all the item's signed movements in this branch before the year's
    // start, not a stored balance.
    auto opening_q = db.prepare("SELECT COALESCE(SUM(quantity), 0) FROM stock_movements WHERE company_id = ? AND branch_id = ? "
                                "AND item_id = ? AND created_at < ?");
    opening_q.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item).bind(4, y.start + "T00:00:00Z");
    opening_q.step();
    double opening = opening_q.real(0);
    // One row of four sums, made positive for display: purchases, sales with their sign turned,
    // and the remaining kinds split by sign into stock in and stock out. The period is half-open,
    // so a movement at midnight on the first falls in the new month alone.
    auto month_q = db.prepare(
        "SELECT COALESCE(SUM(CASE WHEN type = 'purchase' THEN quantity ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN type = 'sale' THEN -quantity ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN type NOT IN ('purchase', 'sale') AND quantity > 0 THEN quantity ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN type NOT IN ('purchase', 'sale') AND quantity < 0 THEN -quantity ELSE 0 END), 0) "
        "FROM stock_movements WHERE company_id = ? AND branch_id = ? AND item_id = ? AND created_at >= ? AND created_at < ?");
    json rows = json::array();
    // Steps run from the first day of the starting month, whatever day the year begins on.
    std::string first = y.start.substr(0, 8) + "01";
    // A year from 2024-04-01 to 2025-03-31 gives 12 rows, since the step to 2025-04-01 passes the
    // end. The cap of 24 bounds the work when a stored year has far-apart dates. Months still to
    // come get rows too, with closing equal to opening.
    for (int i = 0; i < 24 && first <= y.end; ++i) {
        const std::string next = next_month(first);
        // SQLite needs the statement reset before new values are bound, and this one is reused for
        // the months in turn.
        month_q.reset().bind(1, who.company_id).bind(2, who.branch_id).bind(3, item).bind(4, first + "T00:00:00Z").bind(
            5, next + "T00:00:00Z");
        month_q.step();
        const double purchase = month_q.real(0), sales = month_q.real(1), in = month_q.real(2), out = month_q.real(3);
        // Opening 10, purchase 5, stock in 1, sales 4 and stock out 2 close at 10. Rounding here
        // stops floating-point error from building up, because this value opens the next month.
        const double closing = std::round((opening + purchase + in - sales - out) * 1e6) / 1e6;
        rows.push_back({{"label", std::string(kQueryMonths[std::stoi(first.substr(5, 2)) - 1]) + " " + first.substr(0, 4)},
                        {"opening", opening},
                        {"purchase", purchase},
                        {"stock_out", out},
                        {"sales", sales},
                        {"stock_in", in},
                        {"closing", closing}});
        opening = closing;
        first = next;
    }
    return rows;
}

// Builds one entry of the similar-items list, running its own stock and manufacturer queries. The
// product list below prepares its stock query once and caches names instead, as it may return up
// to 200 rows.
json product_row(Db& db, const Principal& who, int64_t id, const json& item) {
    const Packs p = packs_of(branch_stock(db, who, id), item);
    return {{"id", id},
            {"code", item.value("code", json())},
            {"name", item.value("name", json())},
            {"pack_size", item.value("pack_size", json())},
            {"stock", p.stock},
            {"loose", p.loose},
            {"company_name", query_name_of(db, "manufacturers", who.company_id, item.value("manufacturer_id", json()))}};
}

}  // namespace

// The handlers keep a reference to the store, so it must outlive the router; the clock is copied
// into those that need today's date.
void register_query(Router& router, Store& store, Clock clock) {
    const Access access = Access::rights(kQueryQuery);

    // The letter, manufacturer and search filters combine with AND, and an empty parameter leaves
    // its filter out.
    router.get("/query/products", access, [&store](Call& c) {
        const Principal& who = c.user();
        std::string letter = c.req.get_param_value("letter");
        if (!letter.empty()) {
            // isalpha is undefined for negative char values, so the byte is cast first. Requiring
            // a single byte also lets the range below be built from one character.
            if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
                throw invalid("letter", "The letter must be one of A to Z.");
            letter[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0])));
        }
        // Zero stands for no manufacturer filter.
        int64_t manufacturer = 0;
        if (const std::string m = c.req.get_param_value("manufacturer_id"); !m.empty()) {
            // stoll throws on text without a leading number and on one out of range; both become a
            // field error instead of a server failure.
            try {
                manufacturer = std::stoll(m);
            } catch (...) {
                throw invalid("manufacturer_id", "Choose a company.");
            }
        }
        std::string search = c.req.get_param_value("search");
        for (auto& ch : search) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        int64_t per_page = 200;
        if (const std::string p = c.req.get_param_value("per_page"); !p.empty()) {
            try {
                // Out-of-range sizes are pulled in and not refused: 0 becomes 1 and 5000 becomes
                // 200.
                per_page = std::clamp<int64_t>(std::stoll(p), 1, 200);
            } catch (...) {
                throw invalid("per_page", "The page size must be a whole number.");
            }
        }
        return store.read([&](Db& db) {
            std::string sql =
                "SELECT s.id, json_extract(r.body, '$.code'), json_extract(r.body, '$.name'), "
                "json_extract(r.body, '$.pack_size'), json_extract(r.body, '$.conversion_factor'), "
                "json_extract(r.body, '$.manufacturer_id') "
                "FROM item_search s JOIN records r ON r.id = s.id WHERE s.company_id = :company";
            // Only fixed SQL fragments are appended; what the user typed reaches the query through
            // bound parameters.
            if (!letter.empty()) sql += " AND s.name_key >= :lo AND s.name_key < :hi";
            if (!search.empty()) sql += " AND instr(s.haystack, :q) > 0";
            if (manufacturer) sql += " AND json_extract(r.body, '$.manufacturer_id') = :m";
            // The id breaks ties between equal names so the order is stable. There is no offset,
            // so the limit cuts the list to its first rows.
            sql += " ORDER BY s.name_key, s.id LIMIT :limit";
            auto s = db.prepare(sql);
            s.bind(":company", who.company_id).bind(":q", search).bind(":m", manufacturer).bind(":limit", per_page);
            // A range on the sort key stands in for a prefix match: "b" selects keys from "b" up
            // to but not including "c". For "z" the upper bound is "{", the next ASCII character.
            if (!letter.empty()) s.bind(":lo", letter).bind(":hi", std::string(1, static_cast<char>(letter[0] + 1)));
            // Prepared once for the page: each row's branch stock along the batches' item index.
            auto stock = db.prepare("SELECT COALESCE(SUM(json_extract(body, '$.quantity')), 0) FROM records "
                                    "WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
                                    "AND json_extract(body, '$.item_id') = ?");
            // Manufacturer names already looked up in this request, so items sharing one cost a
            // single lookup.
            std::map<int64_t, json> companies;
            // Carries a column into JSON with its stored type, so a code kept as text stays text
            // and a number stays a number. Null and blob columns become null.
            auto value = [&s](int col) {
                switch (s.type(col)) {
                    case SQLITE_TEXT: return json(s.text(col));
                    case SQLITE_INTEGER: return json(s.int64(col));
                    case SQLITE_FLOAT: return json(s.real(col));
                    default: return json();
                }
            };
            json rows = json::array();
            while (s.step()) {
                const int64_t id = s.int64(0);
                stock.reset().bind(1, who.company_id).bind(2, who.branch_id).bind(3, id);
                stock.step();
                // packs_of reads just the conversion factor, so a one-field object saves parsing
                // the whole item body.
                const Packs p = packs_of(stock.real(0), json{{"conversion_factor", value(4)}});
                json company;
                if (s.type(5) == SQLITE_INTEGER) {
                    // emplace inserts nothing when the key exists, and fresh tells the two cases
                    // apart. A name that came back null is cached as well, so it isn't looked up
                    // again.
                    auto [it, fresh] = companies.emplace(s.int64(5), json());
                    if (fresh) it->second = query_name_of(db, "manufacturers", who.company_id, json(s.int64(5)));
                    company = it->second;
                }
                rows.push_back({{"id", id},
                                {"code", value(1)},
                                {"name", value(2)},
                                {"pack_size", value(3)},
                                {"stock", p.stock},
                                {"loose", p.loose},
                                {"company_name", company}});
            }
            return json{{"data", rows}};
        });
    });

    // Gathers everything for one item in a single answer: its details, batches, suppliers, the
    // year's movement and items sharing its generic.
    router.get("/query/items/(\\d+)", access, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal& who = c.user();
        const std::string today = clock.now().today;
        return store.read([&](Db& db) {
            const StoredRecord rec = item_of(db, who, id);
            const json& it = rec.body;
            std::string location;
            // Empty parts are skipped along with their separator: rack A and box 3 without a shelf
            // give "A / 3".
            for (const char* m : {"rack", "shelf", "box"})
                if (const std::string v = stored_text(it, m); !v.empty()) location += (location.empty() ? "" : " / ") + v;
            json item = {{"id", id},
                         {"location", location.empty() ? json() : json(location)},
                         {"company", query_name_of(db, "manufacturers", who.company_id, it.value("manufacturer_id", json()))},
                         {"generic", query_name_of(db, "generics", who.company_id, it.value("generic_id", json()))}};
            // Fields missing from the record are sent as null, so the answer has the same keys for
            // every item.
            for (const char* m : {"name", "pack_size", "code", "mrp", "sale_rate", "gst_rate", "hsn_code", "min_stock",
                                  "max_stock", "composition", "schedule"})
                item[m] = it.value(m, json());
            const Packs p = packs_of(branch_stock(db, who, id), it);

            json batches = json::array();
            std::map<int64_t, json> suppliers;
            // Soonest expiry comes first; SQLite sorts nulls lowest, so batches without an expiry
            // date lead the list.
            auto b = db.prepare("SELECT id, body FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
                                "AND json_extract(body, '$.item_id') = ? ORDER BY json_extract(body, '$.expiry_date'), id");
            b.bind(1, who.company_id).bind(2, who.branch_id).bind(3, id);
            while (b.step()) {
                const json body = json::parse(b.text(1), nullptr, false);
                if (!body.is_object()) continue;
                // The serial number is taken from the rows already listed, so it runs from 1
                // without gaps even when an unreadable batch was skipped.
                batches.push_back({{"id", b.int64(0)},
                                   {"sr_no", batches.size() + 1},
                                   {"batch_no", body.value("batch_no", json())},
                                   {"expiry_date", body.value("expiry_date", json())},
                                   {"quantity", stored_number(body, "quantity")},
                                   {"mrp", body.value("mrp", json())},
                                   {"purchase_rate", body.value("purchase_rate", json())},
                                   {"sale_rate", body.value("sale_rate", json())}});
                // Gives one row per supplier however many batches came from it; batches without an
                // integer supplier id add none.
                if (const json sid = body.value("supplier_id", json()); sid.is_number_integer() && !suppliers.count(sid.get<int64_t>()))
                    suppliers[sid.get<int64_t>()] = {{"supplier_id", sid},
                                                     {"supplier", query_name_of(db, "suppliers", who.company_id, sid)},
                                                     {"last_rate", body.value("purchase_rate", json())},
                                                     {"mrp", body.value("mrp", json())}};
            }
            // The map is ordered by key, so suppliers come out by ascending id.
            json supplier_rows = json::array();
            for (auto& [sid, row] : suppliers) supplier_rows.push_back(row);

            // Stays null when the company has no usable financial year.
            json current = nullptr;
            const auto years = financial_years(db, who.company_id);
            // When no year holds today this is the latest one, so the figures may belong to a year
            // that doesn't contain today.
            if (const auto y = year_of_day(years, today)) {
                const json months = yearly_rows(db, who, id, *y);
                double purchase = 0, sales = 0, in = 0, out = 0;
                for (const auto& m : months) {
                    purchase += m["purchase"].get<double>();
                    sales += m["sales"].get<double>();
                    in += m["stock_in"].get<double>();
                    out += m["stock_out"].get<double>();
                }
                json rows = json::array();
                // The opening and closing are balances and are taken from the first and last
                // month, while the flows above are summed. A year whose end lies before its first
                // month has no rows and gives zeros.
                const double opening = months.empty() ? 0 : months[0]["opening"].get<double>();
                const double closing = months.empty() ? 0 : months.back()["closing"].get<double>();
                for (const auto& [label, q] : {std::pair{"Opening", opening}, std::pair{"Purchase", purchase},
                                               std::pair{"Stock In", in}, std::pair{"Sales", sales},
                                               std::pair{"Stock Out", out}, std::pair{"Closing", closing}}) {
                    // The figures are totalled in packs first and split afterwards, so loose units
                    // carry over properly. With a factor of 10, opening 1.5 and purchase 0.7 show
                    // as 1 and 5, 0 and 7, and the closing 2.2 as 2 and 2.
                    const Packs qp = packs_of(q, it);
                    rows.push_back({{"label", label}, {"quantity", qp.stock}, {"loose", qp.loose}});
                }
                current = {{"year", "Year " + y->name}, {"rows", rows}};
            }

            // Items of the company with the same generic, the asked item among them and marked by
            // is_self. An item without a generic gets an empty list.
            json similar = json::array();
            const json generic = it.value("generic_id", json());
            if (generic.is_number_integer()) {
                auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'items' AND company_id = ? "
                                    "AND json_extract(body, '$.generic_id') = ? ORDER BY json_extract(body, '$.name'), id LIMIT 50");
                s.bind(1, who.company_id).bind(2, generic.get<int64_t>());
                while (s.step()) {
                    json body = json::parse(s.text(1), nullptr, false);
                    // value() throws on anything but an object, so an unreadable body is replaced
                    // by an empty one and its row shows nulls.
                    json row = product_row(db, who, s.int64(0), body.is_object() ? body : json::object());
                    row.erase("code");
                    row["mrp"] = body.is_object() ? body.value("mrp", json()) : json();
                    row["is_self"] = s.int64(0) == id;
                    similar.push_back(std::move(row));
                }
            }
            return json{{"data",
                         {{"item", item},
                          {"stock", p.stock},
                          {"loose", p.loose},
                          {"last_received", last_movement(db, who, id, "purchase,transfer_in,opening")},
                          {"last_sold", last_movement(db, who, id, "sale")},
                          {"batches", batches},
                          {"suppliers", supplier_rows},
                          {"current_status", current},
                          {"similar", similar}}}};
        });
    });

    // Month rows for the year asked by id, or for the default year when none is asked.
    router.get("/query/items/(\\d+)/yearly", access, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal& who = c.user();
        const std::string asked = c.req.get_param_value("year");
        const std::string today = clock.now().today;
        return store.read([&](Db& db) {
            // Called for its 404 alone, before any year is looked at.
            item_of(db, who, id);
            const auto years = financial_years(db, who.company_id);
            std::optional<Year> chosen = year_of_day(years, today);
            // Taken before the asked year replaces the choice, so the name in the answer stays
            // that of the default year even when the rows belong to another.
            const std::string default_name = chosen ? chosen->name : "";
            if (!asked.empty()) {
                chosen.reset();
                // Compares ids as text, so input that isn't a number simply matches nothing and is
                // refused below.
                for (const auto& y : years)
                    if (std::to_string(y.id) == asked) chosen = y;
                if (!chosen) throw invalid("year", "Choose one of the company's financial years.");
            }
            json list = json::array();
            for (const auto& y : years) list.push_back({{"year", y.id}, {"name", y.name}});
            // A company without financial years gets an empty name, an empty list and no rows, not
            // an error.
            return json{{"data",
                         {{"name", default_name},
                          {"years", list},
                          {"rows", chosen ? yearly_rows(db, who, id, *chosen) : json::array()}}}};
        });
    });

    // One handler body serves three paths; kind is captured by value because the loop variable is
    // gone by the time a request arrives.
    for (const std::string kind : {"purchases", "orders", "sales"}) {
        router.get("/query/items/(\\d+)/" + kind, access, [&store, kind](Call& c) {
            const int64_t id = c.id();
            const Principal& who = c.user();
            return store.read([&](Db& db) {
                item_of(db, who, id);
                if (kind != "orders") {
                    json rows = item_history(db, who, id, kind == "sales" ? "sale" : "purchase");
                    for (auto& r : rows) {
                        // The document's own id is copied to a common key before both specific
                        // keys are erased, so purchase and sale rows share one shape.
                        r["id"] = r.value(kind == "sales" ? "sale_id" : "purchase_id", json());
                        r.erase("sale_id");
                        r.erase("purchase_id");
                    }
                    return json{{"data", rows}};
                }
                // json_each turns an order's lines into rows, so an order naming the item twice
                // appears twice and the limit of 50 counts lines. The CASE keeps json_extract away
                // from lines that aren't objects, where it could raise a malformed JSON error.
                // Orders without a branch show up in every branch of the company.
                auto s = db.prepare("SELECT r.id, r.body, l.value FROM records r, json_each(r.body, '$.items') l "
                                    "WHERE r.collection = 'orders' AND r.company_id = ? AND (r.branch_id = ? OR r.branch_id IS NULL) "
                                    "AND (CASE WHEN l.type = 'object' THEN json_extract(l.value, '$.item_id') END) = ? "
                                    "ORDER BY r.id DESC LIMIT 50");
                s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, id);
                json rows = json::array();
                while (s.step()) {
                    const json doc = json::parse(s.text(1), nullptr, false), line = json::parse(s.text(2), nullptr, false);
                    if (!doc.is_object() || !line.is_object()) continue;
                    // The date falls back to created_at only when order_date is absent; a stored
                    // null is sent as null.
                    rows.push_back({{"id", s.int64(0)},
                                    {"order_no", doc.value("order_no", json())},
                                    {"date", doc.value("order_date", doc.value("created_at", json()))},
                                    {"party", doc.value("customer_name", json())},
                                    {"quantity", line.value("quantity", json())},
                                    {"status", doc.value("status", json())}});
                }
                return json{{"data", rows}};
            });
        });
    }
}

}  // namespace devserver
