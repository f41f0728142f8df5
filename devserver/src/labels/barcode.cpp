#include "labels/barcode.h"

#include <numeric>
#include <stdexcept>

namespace devserver::labels {

namespace {

// Bar, space, bar, space, bar, space widths of the Code 128 symbols 0-105, then the stop.
const char* const kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartB = 104;
constexpr int kStop = 106;

// Space, bar, space, bar widths of the digits in the left-hand odd set.
const char* const kEanL[] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112"};
// Which of the six left digits use the even set, by the first digit.
const char* const kEanParity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                  "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

void append(std::vector<int>& out, const char* widths) {
    for (const char* p = widths; *p; ++p) out.push_back(*p - '0');
}

// Widths that begin with a space continue the last bar's run correctly only when the list
// alternates: a zero-width bar would break it, so merges are done by the caller's order.
void append_digit(std::vector<int>& out, const std::string& widths) {
    for (char ch : widths) out.push_back(ch - '0');
}

}  // namespace

int Symbol::modules() const {
    return std::accumulate(widths.begin(), widths.end(), 0);
}

char ean13_check_digit(const std::string& twelve) {
    int sum = 0;
    for (size_t i = 0; i < 12 && i < twelve.size(); ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool valid_ean13(const std::string& code) {
    if (code.size() != 13) return false;
    for (char ch : code)
        if (ch < '0' || ch > '9') return false;
    return ean13_check_digit(code.substr(0, 12)) == code[12];
}

Symbol encode_ean13(const std::string& code) {
    if (!valid_ean13(code)) throw std::invalid_argument("not an EAN-13 code");
    // Elements alternate bar/space starting with the guard's bar.
    Symbol s;
    append(s.widths, "111");  // bar space bar
    const char* parity = kEanParity[code[0] - '0'];
    for (int i = 1; i <= 6; ++i) {
        std::string w = kEanL[code[i] - '0'];  // space bar space bar
        if (parity[i - 1] == 'G') w = std::string(w.rbegin(), w.rend());
        append_digit(s.widths, w);
    }
    append(s.widths, "11111");                                                   // space bar space bar space
    for (int i = 7; i <= 12; ++i) append_digit(s.widths, kEanL[code[i] - '0']);  // bar space bar space
    append(s.widths, "111");
    return s;
}

Symbol encode_code128(const std::string& data) {
    Symbol s;
    append(s.widths, kCode128[kStartB]);
    int sum = kStartB;
    int position = 1;
    for (unsigned char ch : data) {
        const int value = ch >= 32 && ch <= 126 ? ch - 32 : '?' - 32;
        append(s.widths, kCode128[value]);
        sum += value * position++;
    }
    append(s.widths, kCode128[sum % 103]);
    append(s.widths, kCode128[kStop]);
    return s;
}

}  // namespace devserver::labels
