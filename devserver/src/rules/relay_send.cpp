/*
 * Reads a JSON object that arrives in pieces, one character at a time through a state machine, so
 * that a large payload string never needs a second full copy for parsing. The feed method keeps
 * its place between calls in the reader's fields, so a piece may end anywhere, even inside an
 * escape. Small values are gathered as raw text and handed to the JSON library, while the
 * payload's text goes straight into its own buffer and is unescaped there. After the last piece,
 * finish must be called, since only it notices a body that stops early.
 */
#include "rules/relay_send.h"

#include <cstdint>

#include "router.h"

namespace devserver {

namespace {

// Errors in this reader come in two kinds: 400 for text that breaks JSON syntax, 422 for a body
// refused for its shape or size.
ApiError not_json() {
    return ApiError(400, "The request body is not valid JSON.");
}

ApiError too_long() {
    return ApiError(422, "The members of a send other than its payload are too long.");
}

// Exactly the four characters JSON allows between tokens; isspace would also let vertical tab and
// form feed through.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads four hex digits of either case starting at `at`, so "00e9" gives 0xe9. It checks the
// bounds itself, so callers may pass a position near or past the end. On false, `out` may hold a
// partial value and must not be used.
bool hex4(const std::string& s, size_t at, uint32_t& out) {
    if (at + 4 > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < 4; ++k) {
        const char c = s[at + k];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        out = out * 16 + d;
    }
    return true;
}

// The length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
size_t utf8_length(const std::string& s, size_t i) {
    // Past the end this gives 0, which is not a continuation byte, so a sequence cut off by the
    // end of the text fails without a separate length check.
    auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto cont = [&](size_t k) { return (byte(k) & 0xc0) == 0x80; };
    const unsigned lead = byte(i), second = byte(i + 1);
    // Leads 0xc0 and 0xc1 are left out because they could only encode ASCII in two bytes, an
    // overlong form.
    if (lead >= 0xc2 && lead <= 0xdf) return cont(i + 1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // The second byte is narrowed after two leads: 0xe0 needs at least 0xa0 to rule out
        // overlong forms, and 0xed stops at 0x9f to rule out the surrogates U+D800 to U+DFFF.
        const bool ok_second = lead == 0xe0 ? second >= 0xa0 && second <= 0xbf
                               : lead == 0xed ? second >= 0x80 && second <= 0x9f
                                              : cont(i + 1);
        return ok_second && cont(i + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one above 0x8f would
        // go beyond U+10FFFF, the last code point.
        const bool ok_second = lead == 0xf0 ? second >= 0x90 && second <= 0xbf
                               : lead == 0xf4 ? second >= 0x80 && second <= 0x8f
                                              : cont(i + 1);
        return ok_second && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// Overwrites `s` at `w` and moves `w` on, without growing the string, so the caller must already
// have read past the bytes written here. For 0xe9 it writes 0xc3 0xa9. Surrogates are not checked
// here; decode_in_place rejects them first.
void put_utf8(std::string& s, size_t& w, uint32_t cp) {
    if (cp < 0x80) {
        s[w++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        s[w++] = static_cast<char>(0xc0 | (cp >> 6));
        s[w++] = static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        s[w++] = static_cast<char>(0xe0 | (cp >> 12));
        s[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        s[w++] = static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        s[w++] = static_cast<char>(0xf0 | (cp >> 18));
        s[w++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        s[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        s[w++] = static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The raw text of a JSON string (without its quotes) decoded in place: no escape writes more
// bytes than it reads. False when the text is not a valid JSON string.
bool decode_in_place(std::string& s) {
    // `w` is where the next decoded byte goes and `i` where the next raw byte is read. `w` never
    // passes `i`, so unread text is not overwritten.
    size_t w = 0, i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 >= n) return false;
            const char e = s[i + 1];
            const char* simple = nullptr;
            switch (e) {
                case '"': simple = "\""; break;
                case '\\': simple = "\\"; break;
                case '/': simple = "/"; break;
                case 'b': simple = "\b"; break;
                case 'f': simple = "\f"; break;
                case 'n': simple = "\n"; break;
                case 'r': simple = "\r"; break;
                case 't': simple = "\t"; break;
                default: break;
            }
            if (simple) {
                s[w++] = *simple;
                i += 2;
                continue;
            }
            uint32_t cp;
            if (e != 'u' || !hex4(s, i + 2, cp)) return false;
            i += 6;
            // A low surrogate with no high one before it is not a character.
            if (cp >= 0xdc00 && cp <= 0xdfff) return false;
            if (cp >= 0xd800 && cp <= 0xdbff) {
                uint32_t low;
                // A high surrogate must be followed at once by an escaped low one. The length test
                // comes first so that the two index reads stay inside the text.
                if (i + 6 > n || s[i] != '\\' || s[i + 1] != 'u' || !hex4(s, i + 2, low) || low < 0xdc00 ||
                    low > 0xdfff)
                    return false;
                i += 6;
                // Each half carries ten bits: 0xd83d and 0xde00 give 0x10000 + 0xf400 + 0x200 =
                // 0x1f600. The twelve characters read become four bytes.
                cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            }
            put_utf8(s, w, cp);
        } else if (c < 0x80) {
            // JSON forbids raw control characters inside a string; they must be escaped.
            if (c < 0x20) return false;
            s[w++] = static_cast<char>(c);
            ++i;
        } else {
            const size_t len = utf8_length(s, i);
            if (len == 0) return false;
            for (size_t k = 0; k < len; ++k) s[w++] = s[i++];
        }
    }
    s.resize(w);
    return true;
}

}  // namespace

// Moves the payload out instead of copying it, and leaves an empty string behind. The text is
// decoded only once its closing quote has been fed. Without a text payload the answer is empty.
std::string SendBodyReader::take_payload() {
    std::string out = payload_.text ? std::move(*payload_.text) : std::string();
    payload_.text = std::string();
    return out;
}

// Null for a name the reader does not keep; such members are still checked for syntax, then
// dropped.
SendBodyReader::Member* SendBodyReader::named(const std::string& name) {
    if (name == "shop") return &shop_;
    if (name == "device_id") return &device_;
    if (name == "payload") return &payload_;
    return nullptr;
}

// Ends a small value: parses the gathered text without exceptions and stores it if the member is
// one of the kept ones. A value that is not a string marks the member as seen but leaves its text
// unset, so "shop": 5 differs from a missing shop.
void SendBodyReader::value_done() {
    const json v = json::parse(small_, nullptr, false);
    if (v.is_discarded()) throw not_json();
    if (Member* member = named(name_)) {
        member->seen = true;
        if (v.is_string()) member->text = v.get<std::string>();
    }
    small_.clear();
    state_ = State::AfterValue;
}

void SendBodyReader::feed(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size()) {
        const char c = piece[i];
        switch (state_) {
            case State::Start:
                if (blank(c)) break;
                if (c != '{') {
                    // The first character alone decides: one that could begin another JSON value
                    // gets 422, anything else 400.
                    const bool json_value = c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
                                            c == 'f' || c == 'n';
                    if (json_value) throw ApiError(422, "The request body must be a JSON object.");
                    throw not_json();
                }
                state_ = State::KeyOrEnd;
                break;
            case State::KeyOrEnd:
                if (blank(c)) break;
                // The flag rejects a trailing comma: in {"shop":"a",} the brace falls through to
                // the quote test below and fails, while {} is accepted.
                if (c == '}' && !after_comma_) {
                    state_ = State::End;
                    break;
                }
                if (c != '"') throw not_json();
                after_comma_ = false;
                key_ = "\"";
                escaped_ = false;
                state_ = State::Key;
                break;
            case State::Key: {
                // The count runs on over the names and small values together, not per member:
                // "shop":"ab" adds 5 for the name with its closing quote and 4 for the value.
                // Payload text is not counted.
                if (++small_bytes_ > kSmallLimit) throw too_long();
                key_ += c;
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    // The raw name, quotes included, goes through the JSON parser, so a name
                    // written with escapes still matches.
                    const json name = json::parse(key_, nullptr, false);
                    if (!name.is_string()) throw not_json();
                    name_ = name.get<std::string>();
                    state_ = State::Colon;
                }
                break;
            }
            case State::Colon:
                if (blank(c)) break;
                if (c != ':') throw not_json();
                state_ = State::Value;
                break;
            case State::Value: {
                if (blank(c)) break;
                // Checked before the value is read, so a second payload cannot replace the first.
                // Names the reader does not keep may repeat.
                if (const Member* member = named(name_); member && member->seen)
                    throw invalid(name_, "The " + name_ + " field is given twice.");
                if (name_ == "payload" && c == '"') {
                    // Called once the payload's opening quote arrives, with what has been read so
                    // far: a shop or device_id placed after the payload is still unset here. The
                    // answer only sizes the first allocation; the text may grow past it.
                    const size_t room = on_payload_(shop_, device_);
                    payload_.seen = true;
                    payload_.text = std::string();
                    payload_.text->reserve(room);
                    escaped_ = false;
                    raw_ascii_ = true;
                    state_ = State::Payload;
                    break;
                }
                small_.clear();
                depth_ = 0;
                in_string_ = false;
                escaped_ = false;
                state_ = State::Small;
                continue;  // the value's first character
            }
            case State::Small: {
                // A value other than the payload's text: its raw text, parsed once it ends.
                if (++small_bytes_ > kSmallLimit) throw too_long();
                // Numbers, true, false and null have no closing mark, so they end at the character
                // after them. In {"n":12} the brace ends 12 and is then read again as the end of
                // the object.
                const bool primitive = !small_.empty() && small_[0] != '"' && small_[0] != '[' && small_[0] != '{';
                if (primitive && depth_ == 0 && (blank(c) || c == ',' || c == '}')) {
                    value_done();
                    continue;  // the character after the value
                }
                small_ += c;
                if (in_string_) {
                    if (escaped_)
                        escaped_ = false;
                    else if (c == '\\')
                        escaped_ = true;
                    else if (c == '"') {
                        in_string_ = false;
                        if (depth_ == 0) value_done();
                    }
                } else if (c == '"') {
                    in_string_ = true;
                } else if (c == '[' || c == '{') {
                    // The body's own object is the first level.
                    if (++depth_ + 1 > kMaxJsonDepth) throw too_deep();
                } else if (c == ']' || c == '}') {
                    if (depth_ == 0) throw not_json();
                    // Both bracket kinds share one depth count, so a mismatch such as [} gets this
                    // far and is refused by the parse in value_done.
                    if (--depth_ == 0) value_done();
                }
                break;
            }
            case State::Payload: {
                // The bulk of the body: taken in runs up to the next quote, backslash or
                // control character.
                size_t end = i;
                while (end < piece.size()) {
                    const auto b = static_cast<unsigned char>(piece[end]);
                    // The character after a backslash is passed over unjudged, so \" does not end
                    // the payload; decode_in_place checks the escape later. The flag outlives the
                    // piece, which covers a backslash as its last byte.
                    if (escaped_) {
                        escaped_ = false;
                    } else if (b == '\\') {
                        escaped_ = true;
                        raw_ascii_ = false;
                    } else if (b == '"') {
                        break;
                    } else if (b < 0x20) {
                        throw not_json();
                    } else if (b >= 0x80) {
                        raw_ascii_ = false;
                    }
                    ++end;
                }
                payload_.text->append(piece.data() + i, end - i);
                i = end;
                if (i == piece.size()) continue;
                // The closing quote.
                if (!raw_ascii_ && !decode_in_place(*payload_.text)) throw not_json();
                state_ = State::AfterValue;
                break;
            }
            case State::AfterValue:
                if (blank(c)) break;
                if (c == ',') {
                    after_comma_ = true;
                    state_ = State::KeyOrEnd;
                } else if (c == '}') {
                    state_ = State::End;
                } else {
                    throw not_json();
                }
                break;
            case State::End:
                // Only blanks may follow the object, in this piece or a later one.
                if (!blank(c)) throw not_json();
                break;
        }
        ++i;
    }
}

void SendBodyReader::finish() {
    if (state_ == State::Small && !small_.empty() && small_[0] != '"' && small_[0] != '[' && small_[0] != '{')
        throw not_json();  // a bare value where the object should go on
    // A body that is empty or all blanks is still in Start and passes without an error, with no
    // member seen.
    if (state_ != State::End && state_ != State::Start) throw not_json();
}

}  // namespace devserver
