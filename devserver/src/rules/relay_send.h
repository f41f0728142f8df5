#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// Reads the body of a relay send, {shop, device_id, payload}, piece by piece as it arrives.
// The members may come in any order; others are checked as JSON and ignored. When the
// payload's text begins, `on_payload` is told: the shop and device id are known then when
// they came first (as the page sends them), so a send that will be refused is refused, by
// throwing, before its payload is held. Malformed bodies throw the ApiError that a parsed
// body would give (400, 422).
class SendBodyReader {
public:
    // A member as read so far: absent, a text, or another JSON value.
    struct Member {
        bool seen = false;
        std::optional<std::string> text;
    };
    // Answers the room to reserve for the payload's text, or throws to refuse the send.
    using OnPayload = std::function<size_t(const Member& shop, const Member& device_id)>;

    explicit SendBodyReader(OnPayload on_payload) : on_payload_(std::move(on_payload)) {}

    void feed(std::string_view piece);
    // The end of the body; an empty body reads as an empty object.
    void finish();

    const Member& shop() const { return shop_; }
    const Member& device_id() const { return device_; }
    const Member& payload() const { return payload_; }
    std::string take_payload();

    // The other members' names and values together (and each of shop and device_id) may
    // hold at most this many bytes.
    static constexpr size_t kSmallLimit = 64 * 1024;

private:
    enum class State { Start, KeyOrEnd, Key, Colon, Value, Small, Payload, AfterValue, End };
    void value_done();
    Member* named(const std::string& name);  // shop, device_id or payload, else null

    OnPayload on_payload_;
    State state_ = State::Start;
    bool after_comma_ = false;
    std::string key_;    // the member's name, as raw JSON text
    std::string small_;  // a value other than the payload's text, as raw JSON text
    size_t small_bytes_ = 0;
    int depth_ = 0;  // inside a small value
    bool in_string_ = false;
    bool escaped_ = false;
    bool raw_ascii_ = true;  // the payload's text has neither escapes nor bytes outside ASCII
    Member shop_, device_, payload_;
    std::string name_;  // the member's decoded name
};

}  // namespace devserver
