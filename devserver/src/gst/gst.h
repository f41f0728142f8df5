#pragma once

// The GST portals as the Shop Server sees them: the provider that registers invoices (IRN)
// and e-way bills, the checks of a GSTIN, and the JSON documents the portals take.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "clock.h"
#include "store.h"

namespace devserver::gst {

// The GSTIN's check character (16th) for its first 14 characters; 0 when one of them is no
// digit or capital letter.
char gstin_check_char(const std::string& first14);
// 15 characters whose last one is the check character of the others.
bool gstin_valid(const std::string& gstin);

// A refusal of the provider or the portal behind it, in its own words.
class ProviderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct IrnAnswer {
    std::string irn;     // 64 lower-case hex characters
    std::string ack_no;  // 15 digits
    int64_t ack_time = 0;
    std::string signed_qr;
};

struct EwayAnswer {
    std::string eway_bill_no;  // 12 digits
    int64_t time = 0;
};

// "https://host[:port]" of an https base address without user info, in lower case with the
// port always written ("https://api.example:443"); nothing for any other address.
std::optional<std::string> https_origin(const std::string& url);

// The provider's API credentials (client_id, client_secret, username, password) and the
// origin they were saved for: they may only ever travel to that origin.
struct Credentials {
    std::map<std::string, std::string> values;
    std::string bound_origin;
};

// Where a connection test goes: the chosen base address (live or sandbox) and the token path.
struct Endpoint {
    std::string base_url;
    std::string auth_path;
};

struct TestAnswer {
    bool ok = false;
    std::string message;
};

// The credentials when all four are set and bound to the endpoint's origin; otherwise
// nothing, so no secret goes to an address it was not saved for.
std::optional<std::map<std::string, std::string>> credentials_for(const Endpoint& endpoint, const Credentials& credentials);

// The shop's GST suvidha provider. Each call is one attempt; a refusal throws ProviderError.
// A provider sends credentials only through credentials_for() and follows no redirect.
class GstProvider {
public:
    virtual ~GstProvider() = default;
    // One token request: `ok` with the host reached, else why not.
    virtual TestAnswer test_connection(const Endpoint& endpoint, const Credentials& credentials) = 0;
    virtual IrnAnswer generate_irn(const json& einvoice) = 0;
    virtual void cancel_irn(const std::string& irn, const std::string& reason_code, const std::string& remarks) = 0;
    virtual EwayAnswer generate_eway(const json& eway_bill) = 0;
    virtual void cancel_eway(const std::string& eway_bill_no, const std::string& reason_code, const std::string& remarks) = 0;
};

// The buyer GSTINs the stand-in reports as not active (the demo shop has a customer with the first).
const std::set<std::string>& standin_inactive_gstins();

// A provider that contacts nothing: it answers from this process, as a provider would.
// A connection test is `ok` ("Connected to {host}") when credentials_for() hands over the
// credentials, else "Credentials are not set for {host}".
// IRNs are 64 random lower-case hex characters (a new one for every attempt), ack numbers
// 15 digits (the shop's local yymmddhhmmss and a running number), e-way bill numbers 12
// digits. A buyer GSTIN on the inactive list is refused with "GSTIN {gstin} is not active".
class StandinGstProvider : public GstProvider {
public:
    explicit StandinGstProvider(Clock clock, std::set<std::string> inactive = standin_inactive_gstins())
        : clock_(std::move(clock)), inactive_(std::move(inactive)) {}
    TestAnswer test_connection(const Endpoint& endpoint, const Credentials& credentials) override;
    IrnAnswer generate_irn(const json& einvoice) override;
    void cancel_irn(const std::string& irn, const std::string& reason_code, const std::string& remarks) override;
    EwayAnswer generate_eway(const json& eway_bill) override;
    void cancel_eway(const std::string& eway_bill_no, const std::string& reason_code, const std::string& remarks) override;

private:
    void check_buyer(const std::string& gstin) const;
    Clock clock_;
    std::set<std::string> inactive_;
    std::atomic<int64_t> sequence_{0};
};

// What the documents are made from: the stored sale, the shop's profile (gstin, legal_name,
// name, address, city, pincode, state_code) and the buyer (the customer record, or the sale's
// customer member).
struct Parties {
    json seller;
    json buyer;
};

// The e-invoice JSON (schema 1.1 of the invoice registration portal) of a sale.
json einvoice_json(const json& sale, const Parties& parties);

// The e-way bill's transport details as the page sends them.
struct Transport {
    std::string vehicle_no;  // empty: part A only
    int64_t distance = 0;
    std::string trans_mode = "1";
    std::string vehicle_type = "R";
};

// The e-way bill JSON (the bulk upload shape of the e-way bill portal) of a sale.
json eway_json(const json& sale, const Parties& parties, const Transport& transport);

// "SALE/2026/1" -> "SALE-2026-1": a number as a file name.
std::string file_part(const std::string& number);

}  // namespace devserver::gst
