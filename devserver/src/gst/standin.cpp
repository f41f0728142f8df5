/*
 * Answers as a GST provider from inside the process, and holds the GSTIN checksum and the address
 * rules that decide whether credentials may be used. A connection test goes through https_origin
 * and then credentials_for. The two generate calls first look the buyer up in the inactive list,
 * then build their numbers from the clock, a counter and random hex. The atomic counter is the
 * only member these calls change.
 */
#include <cctype>
#include <cstdio>

#include "crypto.h"
#include "gst/gst.h"

namespace devserver::gst {

namespace {

// A character's position is its value in the checksum: '0' is 0, 'A' is 10 and 'Z' is 35.
const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The shop's local wall time at `t` as yymmddhhmmss.
std::string local_stamp(const Clock& clock, int64_t t) {
    // The zone offset is added before the split into days and seconds, so the date turns over at
    // local midnight. The division suits local times from 1970 on. 14:05:09 on 9 April 2026 gives
    // "260409140509".
    const int64_t local = t + clock.zone().offset_at(t);
    const std::string day = add_days("1970-01-01", local / 86400);
    const int64_t second = local % 86400;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%s%s%02lld%02lld%02lld", day.substr(2, 2).c_str(), day.substr(5, 2).c_str(),
                  day.substr(8, 2).c_str(), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
    return buf;
}

// Gives empty text when the buyer or its Gstin is missing or not a string.
std::string buyer_of_invoice(const json& einvoice) {
    const json buyer = einvoice.value("BuyerDtls", json::object());
    return buyer.is_object() && buyer.value("Gstin", json()).is_string() ? buyer["Gstin"].get<std::string>() : "";
}

}  // namespace

char gstin_check_char(const std::string& first14) {
    if (first14.size() != 14) return 0;
    int64_t sum = 0;
    for (size_t i = 0; i < 14; ++i) {
        const auto at = kAlphabet.find(first14[i]);
        if (at == std::string::npos) return 0;
        // Weights alternate 1 and 2, and the two base-36 digits of each product are added. 'Z' in
        // a doubled place gives 70, which is 1 and 34, so 35.
        const int64_t product = static_cast<int64_t>(at) * (i % 2 == 0 ? 1 : 2);
        sum += product / 36 + product % 36;
    }
    // The outer remainder turns 36 into 0 when the sum is already a multiple of 36; without it the
    // index would run past the alphabet.
    return kAlphabet[static_cast<size_t>((36 - sum % 36) % 36)];
}

bool gstin_valid(const std::string& gstin) {
    return gstin.size() == 15 && gstin_check_char(gstin.substr(0, 14)) == gstin[14];
}

const std::set<std::string>& standin_inactive_gstins() {
    // The check character is computed, so the entry passes gstin_valid and reaches the inactive
    // test like a real number.
    static const std::set<std::string> list = {std::string("27AAICD0000Q1Z") + gstin_check_char("27AAICD0000Q1Z")};
    return list;
}

std::optional<std::string> https_origin(const std::string& url) {
    if (url.size() < 9 || url.size() > 500) return std::nullopt;
    std::string scheme = url.substr(0, 8);
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme != "https://") return std::nullopt;
    const std::string rest = url.substr(8);
    // The authority ends at the first slash, question mark or hash; without one it is the whole
    // rest.
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string host = authority, port = "443";
    if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        // Going through a number drops leading zeros, so ":0443" and ":443" give the same origin.
        // Five digits at most keep std::stoi in range.
        port = std::to_string(std::stoi(port));
        if (port == "0" || std::stoi(port) > 65535) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char& ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c) && ch != '.' && ch != '-') return std::nullopt;  // no user info, blanks or brackets
        ch = static_cast<char>(std::tolower(c));
    }
    // Looks at the path and query too, although they are not part of the result.
    for (char ch : rest)
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == '\\' || ch == 0x7f) return std::nullopt;
    return "https://" + host + ":" + port;
}

std::optional<std::map<std::string, std::string>> credentials_for(const Endpoint& endpoint, const Credentials& credentials) {
    const auto origin = https_origin(endpoint.base_url);
    // Compared as plain text, so bound_origin has to be stored in the form https_origin returns.
    // An empty one matches nothing.
    if (!origin || *origin != credentials.bound_origin) return std::nullopt;
    for (const char* name : {"client_id", "client_secret", "username", "password"}) {
        auto it = credentials.values.find(name);
        if (it == credentials.values.end() || it->second.empty()) return std::nullopt;
    }
    return credentials.values;
}

TestAnswer StandinGstProvider::test_connection(const Endpoint& endpoint, const Credentials& credentials) {
    const auto origin = https_origin(endpoint.base_url);
    if (!origin) return {false, "Set the provider's base URL (https) first."};
    const std::string host = origin->substr(8, origin->rfind(':') - 8);
    if (!credentials_for(endpoint, credentials)) return {false, "Credentials are not set for " + host};
    return {true, "Connected to " + host};
}

void StandinGstProvider::check_buyer(const std::string& gstin) const {
    if (inactive_.count(gstin)) throw ProviderError("GSTIN " + gstin + " is not active");
}

IrnAnswer StandinGstProvider::generate_irn(const json& einvoice) {
    // Comes first, so a refused invoice uses up no running number.
    check_buyer(buyer_of_invoice(einvoice));
    IrnAnswer out;
    out.ack_time = clock_();
    char seq[8];
    // The atomic increment gives concurrent calls different numbers. The remainder keeps three
    // digits, which with the twelve of the stamp make 15.
    std::snprintf(seq, sizeof seq, "%03lld", static_cast<long long>(++sequence_ % 1000));
    out.ack_no = local_stamp(clock_, out.ack_time) + seq;
    out.irn = crypto::random_hex(32);
    out.signed_qr = "STANDIN." + out.irn.substr(0, 16);
    return out;
}

void StandinGstProvider::cancel_irn(const std::string&, const std::string&, const std::string&) {}

EwayAnswer StandinGstProvider::generate_eway(const json& eway_bill) {
    // Only the first bill is looked at; one without a text toGstin skips the buyer test.
    const json bills = eway_bill.value("billLists", json::array());
    if (bills.is_array() && !bills.empty() && bills[0].is_object() && bills[0].value("toGstin", json()).is_string())
        check_buyer(bills[0]["toGstin"].get<std::string>());
    EwayAnswer out;
    out.time = clock_();
    // 12 digits: a leading 3 (as the portal's numbers run) and eleven random digits.
    const std::string hex = crypto::random_hex(8);
    // Sixteen hex digits just fit 64 bits. The remainder leaves at most eleven decimal digits, and
    // the format pads shorter ones with zeros.
    unsigned long long n = std::stoull(hex, nullptr, 16) % 100000000000ULL;
    char buf[16];
    std::snprintf(buf, sizeof buf, "3%011llu", n);
    out.eway_bill_no = buf;
    return out;
}

void StandinGstProvider::cancel_eway(const std::string&, const std::string&, const std::string&) {}

}  // namespace devserver::gst
