#include <gtest/gtest.h>

#include <regex>

#include "pdf.h"
#include "test_support.h"

namespace devserver::testing {
namespace pdf_test {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The text of one page (pdftotext separates pages by form feeds).
std::string page_text(const std::string& text, int page) {
    size_t from = 0;
    for (int p = 1; p < page; ++p) from = text.find('\f', from) + 1;
    return text.substr(from, text.find('\f', from) - from);
}

TEST(Pdf, ALongTableBreaksIntoPagesWithItsHeadingsAndKeepsEveryText) {
    PdfDocument doc;
    doc.lines = {"Stock register – श्री गणेश मेडिकल", "Printed for अनिता शर्मा", "Amounts in ₹"};
    doc.columns = {{"No.", 1, true}, {"Patient", 4}, {"Amount", 2, true}};
    for (int i = 1; i <= 2000; ++i)
        doc.rows.push_back({std::to_string(i), i % 2 ? "अनिता शर्मा" : "Ravi Kumar", "₹ " + std::to_string(i) + ".50"});

    const PdfReadBack back = read_pdf(render_pdf(doc));
    ASSERT_GT(back.pages, 1) << back.text.substr(0, 500);
    const std::string of = " of " + std::to_string(back.pages);
    for (int page : {1, 2, back.pages}) {
        const std::string text = page_text(back.text, page);
        SCOPED_TRACE("page " + std::to_string(page));
        // Every page repeats the heading line and the table's headings, and counts itself.
        EXPECT_NE(text.find("Stock register – श्री गणेश मेडिकल"), std::string::npos) << text;
        EXPECT_TRUE(std::regex_search(text, std::regex("No\\.\\s+Patient\\s+Amount"))) << text;
        EXPECT_NE(text.find("Page " + std::to_string(page) + of), std::string::npos);
    }
    // The lines below the heading stand once, on the first page.
    EXPECT_EQ(count(back.text, "Printed for अनिता शर्मा"), 1u);
    EXPECT_EQ(count(back.text, "Amounts in ₹"), 1u);
    // Every row is there once, in its columns, the last one included.
    EXPECT_EQ(count(back.text, "अनिता शर्मा"), 1000u + 1);
    EXPECT_EQ(count(back.text, "Ravi Kumar"), 1000u);
    const std::regex amount("₹ \\d+\\.50");
    EXPECT_EQ(std::distance(std::sregex_iterator(back.text.begin(), back.text.end(), amount), std::sregex_iterator()), 2000);
    EXPECT_TRUE(std::regex_search(page_text(back.text, back.pages), std::regex("2000\\s+Ravi Kumar\\s+₹ 2000\\.50")));
    EXPECT_TRUE(std::regex_search(back.text, std::regex("1999\\s+अनिता शर्मा\\s+₹ 1999\\.50")));
}

TEST(Pdf, ShortAndOddTextStaysOnOnePage) {
    // No lines at all, text that is not UTF-8, and a cell far wider than its column.
    EXPECT_EQ(read_pdf(render_pdf({})).pages, 1);
    PdfDocument doc;
    doc.lines = {"Bill \xff\xfe 7", std::string(600, 'x')};
    doc.columns = {{"Item", 1}, {"Qty", 1, true}};
    doc.rows = {{"Paracetamol 500 mg tablets of a very long name that wraps inside its column", "10"}, {"Only one cell"}};
    const PdfReadBack back = read_pdf(render_pdf(doc));
    EXPECT_EQ(back.pages, 1);
    EXPECT_NE(back.text.find("Bill"), std::string::npos);
    EXPECT_NE(back.text.find("Only one cell"), std::string::npos);
    EXPECT_NE(back.text.find("Page 1 of 1"), std::string::npos);
}

}  // namespace pdf_test
}  // namespace devserver::testing
