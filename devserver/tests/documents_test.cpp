/*
 * Drives the routes that prefill, send and print bills and account statements through a test
 * server, and checks the answers a user gets. The fixture registers the document routes and stores
 * one sale and one customer, whose values reappear in the expected texts. A send is judged twice,
 * by its HTTP status and by what logged() then reads from the store, which shows that a refused
 * request left no message behind. The last test needs no server and calls the file name and PDF
 * helpers directly.
 */
#include <gtest/gtest.h>

#include "rules/documents.h"
#include "rules_server.h"
#include "test_support.h"

namespace devserver::testing {
namespace documents_test {

struct Documents : ::testing::Test {
    // Must stay the first member: sale and customer below are initialised by calls on it, and
    // members are built in declaration order.
    RulesServer shop{[](Router& r, Store& s, Clock c) { register_documents(r, s, c); }};
    // The record has no email, and its name holds parentheses, which delimit strings inside a PDF.
    // Later tests rely on both.
    int64_t sale = shop.add_record("sales", {{"invoice_no", "INV-7"},
                                             {"bill_date", "2027-01-15"},
                                             {"customer_name", "Asha (Rx)"},
                                             {"customer_phone", "9876543210"},
                                             {"net_amount", 1234.5}});
    // No sale refers to this customer, so the statement text expects Rs 0.00 due.
    int64_t customer = shop.add_record("customers", {{"name", "Shah Stores"}, {"phone", "9800000009"}, {"email", "shah@example.com"}});

    // Returns the stored messages oldest first, or an empty array when nothing was sent.
    json logged() {
        return shop.store->read([](Db& db) {
            json out = json::array();
            auto s = db.prepare("SELECT body FROM records WHERE collection = 'message_logs' ORDER BY id");
            while (s.step()) out.push_back(json::parse(s.text(0)));
            return out;
        });
    }
};

TEST_F(Documents, SendDefaultsOfABillAndAStatementUseTheLogDriver) {
    Api admin = shop.signed_in("admin@example.com");
    auto bill = admin.get("/sales/" + std::to_string(sale) + "/send-defaults?kind=tax&copy=original");
    ASSERT_EQ(bill.status, 200) << bill.body.dump();
    const json& d = bill.body["data"];
    EXPECT_EQ(d["phone"], "9876543210");
    // The missing address is answered as null, not as an empty string.
    EXPECT_TRUE(d["email"].is_null());
    EXPECT_EQ(d["subject"], "Bill INV-7 from Demo Pharmacy");
    EXPECT_NE(d["messages"]["whatsapp"].get<std::string>().find("{{link}}"), std::string::npos);
    // The stored 1234.5 is printed with two decimals, and {{link}} is left unfilled.
    EXPECT_EQ(d["messages"]["whatsapp"], "Dear Asha (Rx), your bill INV-7 of Rs 1234.50 from Demo Pharmacy: {{link}}");
    EXPECT_NE(d["messages"]["email"].get<std::string>().find("Rs 1234.50"), std::string::npos);
    // A brace list of pairs that each start with a string becomes a JSON object, so this compares
    // channel to driver.
    EXPECT_EQ(d["drivers"], json({{"whatsapp", "log"}, {"sms", "log"}, {"email", "log"}}));

    auto statement = admin.get("/party-ledger/customer/" + std::to_string(customer) +
                               "/send-defaults?from_date=2027-01-01&to_date=2027-01-31");
    ASSERT_EQ(statement.status, 200);
    EXPECT_EQ(statement.body["data"]["email"], "shah@example.com");
    EXPECT_EQ(statement.body["data"]["subject"], "Statement of account - Demo Pharmacy");
    EXPECT_EQ(statement.body["data"]["messages"]["sms"], "Dear Shah Stores, Rs 0.00 is due to Demo Pharmacy. Statement: {{link}}");
    // A customer's id is no supplier's.
    EXPECT_EQ(admin.get("/party-ledger/supplier/" + std::to_string(customer) + "/send-defaults").status, 404);
    EXPECT_EQ(admin.get("/sales/999999/send-defaults").status, 404);
}

TEST_F(Documents, SendDefaultsFollowTheShopsOwnTemplates) {
    // The shop's own texts where set; an emptied one falls back to the default; a name the
    // server does not know and {{link}} stay for the send.
    shop.add_record("messaging_settings", {{"templates", {{"bill", "Hi {{customer}}: {{invoice_no}}, {{amount}} {{link}} {{unknown}}"},
                                                          {"bill_subject", ""},
                                                          {"bill_email", "{{shop}}{{shop}} {{"}}}});
    Api admin = shop.signed_in("admin@example.com");
    // Neither kind nor copy is passed here, so the route has to work without them.
    const json d = admin.get("/sales/" + std::to_string(sale) + "/send-defaults").body["data"];
    EXPECT_EQ(d["messages"]["whatsapp"], "Hi Asha (Rx): INV-7, 1234.50 {{link}} {{unknown}}");
    // The one "bill" template serves both WhatsApp and SMS.
    EXPECT_EQ(d["messages"]["sms"], d["messages"]["whatsapp"]);
    EXPECT_EQ(d["subject"], "Bill INV-7 from Demo Pharmacy");
    // A repeated name is filled each time, and an opening {{ without its end is copied as plain
    // text.
    EXPECT_EQ(d["messages"]["email"], "Demo PharmacyDemo Pharmacy {{");
}

TEST_F(Documents, SendChecksTheRequestAndKeepsTheMessageInTheLog) {
    Api admin = shop.signed_in("admin@example.com");
    const std::string base = "/sales/" + std::to_string(sale);
    // A recipient made of spaces counts as missing, and the error is filed under "to".
    auto empty = admin.post(base + "/send", {{"channel", "sms"}, {"to", "  "}, {"message", "hi"}});
    EXPECT_EQ(empty.status, 422);
    EXPECT_TRUE(empty.body["errors"].contains("to"));
    EXPECT_EQ(admin.post(base + "/send", {{"channel", "fax"}, {"to", "1"}}).status, 422);
    // Both refusals must come before the log is written.
    EXPECT_TRUE(logged().empty());

    auto sent = admin.post(base + "/send", {{"kind", "tax"},
                                            {"copy", "original"},
                                            {"channel", "email"},
                                            {"to", "a@b.c"},
                                            {"cc", ""},
                                            {"subject", "Bill INV-7"},
                                            {"message", "Attached."}});
    ASSERT_EQ(sent.status, 200) << sent.body.dump();
    const json log = logged();
    // Has to stop the test on failure, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["channel"], "email");
    EXPECT_EQ(log[0]["to"], "a@b.c");
    EXPECT_EQ(log[0]["subject"], "Bill INV-7");
    EXPECT_EQ(log[0]["document"], base);
    // The choice of print travels apart from the message: kind and copy are gathered under params,
    // while document holds the plain path of the sale.
    EXPECT_EQ(log[0]["params"], json({{"kind", "tax"}, {"copy", "original"}}));
    EXPECT_EQ(log[0]["driver"], "log");
}

TEST_F(Documents, SendingNeedsTheRight) {
    Api cashier = shop.signed_in("cashier@example.com");
    const std::string base = "/sales/" + std::to_string(sale);
    // Even reading the defaults needs the right to send, not just the send itself.
    EXPECT_EQ(cashier.get(base + "/send-defaults").status, 403);
    EXPECT_EQ(cashier.post(base + "/send", {{"channel", "sms"}, {"to", "9876543210"}}).status, 403);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Documents, BillPdfNamesTheBillAndTotalWithBothFileNameForms) {
    Api cashier = shop.signed_in("cashier@example.com");
    // Uses the HTTP client directly because the test needs the response headers and the unparsed
    // PDF bytes. The cashier, who may not send, may still download.
    auto raw = cashier.http.Get(("/api/v1/sales/" + std::to_string(sale) + "/pdf?kind=tax").c_str(), cashier.headers());
    // The result is empty when the request itself failed, so it is checked before it is
    // dereferenced.
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->status, 200);
    EXPECT_EQ(raw->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(raw->get_header_value("Content-Disposition"), "attachment; filename=\"INV-7.pdf\"; filename*=UTF-8''INV-7.pdf");
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(raw->body.rfind("%PDF-", 0), 0u);
    const PdfReadBack pdf = read_pdf(raw->body);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_NE(pdf.text.find("Bill INV-7"), std::string::npos) << pdf.text;
    EXPECT_NE(pdf.text.find("Total Rs. 1234.50"), std::string::npos);
    EXPECT_NE(pdf.text.find("Customer Asha (Rx)"), std::string::npos);

    // With inline=1 the disposition changes from attachment to inline.
    auto opened = cashier.http.Get(("/api/v1/sales/" + std::to_string(sale) + "/pdf?inline=1").c_str(), cashier.headers());
    EXPECT_EQ(opened->get_header_value("Content-Disposition").rfind("inline;", 0), 0u);
    EXPECT_EQ(cashier.get("/sales/999999/pdf").status, 404);
}

TEST(DocumentText, FileNamesAreEscapedAndPdfTextIsKept) {
    // In the plain form the slash, the space and each of the three UTF-8 bytes of ₹ become an
    // underscore, which gives four in a row after INV_25. The second form keeps the real name: /
    // is %2F, the space %20 and ₹ %E2%82%B9.
    EXPECT_EQ(content_disposition("INV/25 ₹.pdf", false),
              "attachment; filename=\"INV_25____.pdf\"; filename*=UTF-8''INV%2F25%20%E2%82%B9.pdf");
    // Any text prints as it is, the heading first.
    const PdfReadBack pdf = read_pdf(text_pdf({"a\\b (c) ₹", "सुनीता"}));
    // Backslash and parentheses have a meaning in PDF strings, so they must survive writing and
    // reading back unchanged.
    EXPECT_NE(pdf.text.find("a\\b (c) ₹"), std::string::npos) << pdf.text;
    EXPECT_NE(pdf.text.find("सुनीता"), std::string::npos);
}

}  // namespace documents_test
}  // namespace devserver::testing
