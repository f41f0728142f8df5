// Prescription uploads over a real loopback socket: the parts, content sniffing, the size
// limits and the storage name.
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "api_fixture.h"
#include "rules/prescriptions.h"

namespace prescriptions_test {

using namespace devserver;
using namespace devserver::testing;
namespace fs = std::filesystem;

// The explicit length covers exactly the eight signature bytes, and 600 filler bytes follow, 608
// in all. The rest is no real image, so a test that gets this accepted shows that the leading
// bytes are enough for the server.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, 'p');
// Nine header bytes and 100 filler bytes make 109, the size the upload test expects back in the
// attachment's size.
const std::string kPdf = "%PDF-1.4\n" + std::string(100, 'x');

// Collects the parts of one multipart form in the order of the calls. Both methods return the
// object itself, so a chain can start from a temporary and be passed straight to send(). The
// reference dies with that full expression, so keep a named Upload, or a copy, for anything
// longer.
struct Upload {
    httplib::MultipartFormDataItems parts;
    Upload& field(const std::string& name, const std::string& value) {
        // With an empty filename and content type httplib writes a plain form field instead of a
        // file part.
        parts.push_back({name, value, "", ""});
        return *this;
    }
    Upload& file(const std::string& content, const std::string& filename, const std::string& type) {
        // The part name is fixed as "file", which is also the key under which the tests look for
        // upload errors.
        parts.push_back({"file", content, filename, type});
        return *this;
    }
};

// Posts the form with httplib directly, since Api::post sends a body that is not a form. This path
// therefore carries the /api/v1 prefix itself, while the paths given to Api::get leave it out.
Reply send(Api& api, const Upload& u) { return Api::wrap(api.http.Post("/api/v1/prescriptions", api.headers(), u.parts)); }

struct RxShop : DemoShop {
    // The demo seed's own scans are left out: each test counts the files it sends.
    RxShop() {
        // directory_iterator throws on a missing folder, hence the check first, here and in
        // stored().
        if (fs::exists(folder()))
            for (const auto& f : fs::directory_iterator(folder())) fs::remove(f.path());
    }
    fs::path folder() const { return dir.path / "data" / "prescriptions"; }
    // Reads the disk anew on each call, so a test can call it before and after an upload. The
    // order of the files is unspecified: index into the result only when a single file is
    // expected.
    std::vector<fs::path> stored() const {
        std::vector<fs::path> out;
        if (fs::exists(folder()))
            for (const auto& f : fs::directory_iterator(folder())) out.push_back(f.path());
        return out;
    }
    // Gives the lowest id in a collection, so a test can use a seeded record without knowing its
    // number. An aggregate query yields one row even when nothing matches, which is why the result
    // of step() is not checked.
    int64_t first(const std::string& collection) {
        return store().read([&](Db& db) {
            auto s = db.prepare("SELECT MIN(id) FROM records WHERE collection = ?");
            s.bind(1, collection);
            s.step();
            return s.int64(0);
        });
    }
};

TEST(Prescriptions, EveryPartInTheFormsOrderIsStoredAndReadBack) {
    RxShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    const int64_t doctor = shop.first("doctors");
    const int64_t patient = shop.add_record("patients", 1, {{"name", "Asha Patil"}, {"phone", "98111"}});
    Upload u;
    // Two values are chosen for their edges: the notes have spaces at both ends and must come back
    // trimmed, and the second medicine has quantity 0, which must be kept rather than dropped. The
    // medicines travel as JSON text inside an ordinary field and come back as a real array.
    u.field("patient_id", std::to_string(patient))
        .field("doctor_id", std::to_string(doctor))
        .field("prescription_date", "2027-01-15")
        .field("medicines", R"([{"name":"A","quantity":10},{"name":"B","quantity":0}])")
        .field("notes", "  after food ")
        .field("follow_up_date", "2027-01-22")
        .file(kPdf, "rx.pdf", "application/pdf");
    Reply r = send(cashier, u);
    ASSERT_EQ(r.status, 201) << r.body.dump();
    // A reference into r.body, so r has to stay alive until the last comparison with p.
    const json& p = r.body["data"];
    EXPECT_EQ(p["patient"]["name"], "Asha Patil");
    EXPECT_EQ(p["patient"]["phone"], "98111");
    EXPECT_EQ(p["doctor_id"], doctor);
    EXPECT_EQ(p["prescription_date"], "2027-01-15");
    EXPECT_EQ(p["follow_up_date"], "2027-01-22");
    EXPECT_EQ(p["notes"], "after food");
    EXPECT_EQ(p["medicines"], json::parse(R"([{"name":"A","quantity":10},{"name":"B","quantity":0}])"));
    ASSERT_EQ(p["attachments"].size(), 1u);
    EXPECT_EQ(p["attachments"][0]["original_name"], "rx.pdf");
    EXPECT_EQ(p["attachments"][0]["mime"], "application/pdf");
    EXPECT_EQ(p["attachments"][0]["size"], kPdf.size());
    // The name on disk stays inside the server; the client sees just the original name.
    EXPECT_FALSE(p["attachments"][0].contains("stored_name"));

    Reply read = cashier.get("/prescriptions/" + p["id"].dump());
    ASSERT_EQ(read.status, 200);
    // The whole object is compared, so a field that the create answer and the read answer show
    // differently fails here.
    EXPECT_EQ(read.body["data"], p);

    // Only the date is needed: no file, no patient, no doctor.
    Reply bare = send(cashier, Upload().field("prescription_date", "2027-01-15"));
    ASSERT_EQ(bare.status, 201) << bare.body.dump();
    EXPECT_TRUE(bare.body["data"]["patient"].is_null());
    EXPECT_TRUE(bare.body["data"]["attachments"].empty());
    EXPECT_EQ(shop.stored().size(), 1u);
}

TEST(Prescriptions, TheContentDecidesTheType) {
    RxShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    // Both the filename and the declared type claim a PDF while the bytes are a PNG. The answer
    // and the extension on disk must follow the bytes.
    Reply png = send(cashier, Upload().field("prescription_date", "2027-01-15").file(kPng, "scan.pdf", "application/pdf"));
    ASSERT_EQ(png.status, 201) << png.body.dump();
    EXPECT_EQ(png.body["data"]["attachments"][0]["mime"], "image/png");
    const auto files = shop.stored();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    // Binary mode matters: the PNG signature holds a carriage return, a line feed and 0x1A, which
    // text mode on Windows would alter.
    std::ifstream in(files[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPng);

    // Pairs of content and declared type. The last row shows that RIFF alone is not enough: bytes
    // 8 to 11 read WAVE where a WebP file has WEBP.
    const std::pair<std::string, std::string> refused[] = {
        {"just some text", "image/png"},
        {"GIF89a" + std::string(50, 'g'), "image/gif"},
        {"PK\x03\x04 word document", "application/pdf"},
        {"RIFF1234WAVEfmt ", "image/webp"},
    };
    for (const auto& [content, type] : refused) {
        Reply r = send(cashier, Upload().field("prescription_date", "2027-01-15").file(content, "x", type));
        EXPECT_EQ(r.status, 422) << content;
        EXPECT_EQ(r.body["errors"]["file"][0], "Only JPG, PNG, WEBP images or PDF files are allowed.");
    }
    // The WebP header contains three zero bytes, so its length of 16 is given; without it the
    // string would stop after five bytes. Both are sent as application/octet-stream, so the
    // declared type gives no help.
    const std::pair<std::string, std::string> taken[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4) + "jfif", "image/jpeg"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
    };
    for (const auto& [content, type] : taken) {
        Reply r = send(cashier, Upload().field("prescription_date", "2027-01-15").file(content, "x", "application/octet-stream"));
        ASSERT_EQ(r.status, 201) << r.body.dump();
        EXPECT_EQ(r.body["data"]["attachments"][0]["mime"], type);
    }
    // One PNG from the start of the test plus the two accepted here.
    EXPECT_EQ(shop.stored().size(), 3u);  // nothing of the refused uploads
}

TEST(Prescriptions, SizeLimits) {
    RxShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    // The prefix is five bytes long, so the content is exactly kPrescriptionFileLimit bytes and
    // must pass. One more byte, added below, must fail, which makes the limit inclusive.
    std::string at_limit = "%PDF-" + std::string(kPrescriptionFileLimit - 5, 'x');
    Reply ok = send(cashier, Upload().field("prescription_date", "2027-01-15").file(at_limit, "big.pdf", "application/pdf"));
    EXPECT_EQ(ok.status, 201) << ok.body.dump();
    at_limit.push_back('x');
    Reply over = send(cashier, Upload().field("prescription_date", "2027-01-15").file(at_limit, "big.pdf", "application/pdf"));
    EXPECT_EQ(over.status, 422);
    EXPECT_EQ(over.body["errors"]["file"][0], "File is larger than 10 MB.");
    EXPECT_EQ(shop.stored().size(), 1u);

    // A body well above the limit is refused from its length, before it is read.
    bool closed = false;
    // Written by hand because httplib would work out Content-Length from the real body. The header
    // announces one byte more than the body limit but just the five bytes of the first boundary
    // line follow, so a server that waited for the whole body could not answer.
    const std::string head = "POST /api/v1/prescriptions HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + cashier.token +
                             "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                             std::to_string(kPrescriptionBodyLimit + 1) + "\r\nConnection: close\r\n\r\n--b\r\n";
    const std::string answer = raw_exchange(shop.port(), head, closed);
    // rfind from position 0 is a starts-with test. A body over its limit gets 413, where a single
    // file over its own limit got 422, both with the same message.
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("File is larger than 10 MB."), std::string::npos);
}

TEST(Prescriptions, TheSendersFileNameIsOnlyShown) {
    RxShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    // Slashes, backslashes and control characters are dropped and dots stay, so "../../x" becomes
    // "....x". A name with nothing left, such as "/", falls back to "prescription". The literal is
    // split after \x01 because the following c is a hex digit and would be read as part of the
    // escape.
    const std::pair<std::string, std::string> names[] = {
        {"../../x", "....x"},
        {"..\\..\\evil.pdf", "....evil.pdf"},
        {"a\tb\x01" "c\x7f.pdf", "abc.pdf"},
        {"/", "prescription"},
    };
    for (const auto& [sent, shown] : names) {
        Reply r = send(cashier, Upload().field("prescription_date", "2027-01-15").file(kPdf, sent, "application/pdf"));
        ASSERT_EQ(r.status, 201) << r.body.dump();
        EXPECT_EQ(r.body["data"]["attachments"][0]["original_name"], shown);
    }
    // The name on disk takes nothing from the sender: a 32-character stem, and an extension that
    // fits the content even for "../../x", which has none.
    for (const auto& f : shop.stored()) {
        EXPECT_EQ(f.parent_path(), shop.folder());
        EXPECT_EQ(f.stem().string().size(), 32u) << f;
        EXPECT_EQ(f.extension(), ".pdf");
    }
    EXPECT_EQ(shop.stored().size(), 4u);
    // From data/prescriptions, two steps up lead to the shop folder and one step up to data, the
    // two places where a name used as a path could have landed.
    EXPECT_FALSE(fs::exists(shop.dir.path / "x"));
    EXPECT_FALSE(fs::exists(shop.dir.path / "data" / "x"));
}

TEST(Prescriptions, FieldsAndRightsAreChecked) {
    RxShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    // Each form breaks one rule and names the field that must appear in the errors. The follow-up
    // date is one day before the prescription, and the patient id is well formed but matches no
    // record.
    const std::pair<Upload, std::string> refused[] = {
        {Upload().field("notes", "no date"), "prescription_date"},
        {Upload().field("prescription_date", "15/01/2027"), "prescription_date"},
        {Upload().field("prescription_date", "2027-01-15").field("follow_up_date", "2027-01-14"), "follow_up_date"},
        {Upload().field("prescription_date", "2027-01-15").field("patient_id", "999999"), "patient_id"},
        {Upload().field("prescription_date", "2027-01-15").field("doctor_id", "1 OR 1=1"), "doctor_id"},
        {Upload().field("prescription_date", "2027-01-15").field("medicines", "not json"), "medicines"},
        {Upload().field("prescription_date", "2027-01-15").field("notes", std::string(2001, 'n')), "notes"},
    };
    for (const auto& [upload, field] : refused) {
        Reply r = send(cashier, upload);
        EXPECT_EQ(r.status, 422) << field;
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    EXPECT_EQ(cashier.post("/prescriptions", {{"prescription_date", "2027-01-15"}}).status, 422);  // not a form

    shop.add_user("stock@example.com", {"inventory.view"});
    Api stock = shop.signed_in("stock@example.com");
    EXPECT_EQ(send(stock, Upload().field("prescription_date", "2027-01-15")).status, 403);
    // A user without the right gets 403 for reading as well as for writing, while the cashier, who
    // has it, gets 404 for an unknown id.
    EXPECT_EQ(stock.get("/prescriptions/1").status, 403);
    EXPECT_EQ(cashier.get("/prescriptions/999999").status, 404);
}

}  // namespace prescriptions_test
