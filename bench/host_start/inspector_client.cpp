/*
 * Drives the page inside a freshly started WebKit window through its remote inspector, using a
 * small HTTP and WebSocket client over blocking loopback sockets. connect finds the page in the
 * inspector's listing, upgrades a second connection to a WebSocket and learns the page's target
 * id. await_value then sends commands through call, which writes with send_text and reads with
 * read_message. fd_, buffer_ and target_ carry the connection from one method to the next, so
 * connect has to succeed first, and one call runs at a time.
 */
#include "inspector_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace bench_host {

namespace {

// Gives a connected descriptor that the caller must close, or -1.
int dial(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A write may take only part of the data: if 6 of 10 bytes go out, the next round starts at offset
// 6.
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// HTTP/1.0 has the server close the connection after its answer, so reading to the end gives the
// whole reply, headers included. A refused connection gives an empty string, which connect treats
// as "not up yet".
std::string http_get(int port, const std::string& path) {
    int fd = dial(port);
    if (fd < 0) return {};
    write_all(fd, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
    close(fd);
    return out;
}

}  // namespace

// Also covers a failed handshake, as connect returns then with fd_ still open.
InspectorClient::~InspectorClient() {
    if (fd_ >= 0) close(fd_);
}

// The patience bounds only the search for the page; the later reads wait until the peer answers or
// closes.
bool InspectorClient::connect(int port, const std::string& url_prefix, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    const std::regex socket_path(R"(ws=' \+ window\.location\.host \+ '([^']+)')");
    std::string path;
    while (path.empty()) {
        if (std::chrono::steady_clock::now() > until) return false;
        const std::string listing = http_get(port, "/");
        // Searches from each mention of the prefix to the next socket path after it; with several
        // matches the last one wins.
        for (auto row = listing.find(url_prefix); row != std::string::npos; row = listing.find(url_prefix, row + 1)) {
            std::smatch m;
            std::string rest = listing.substr(row);
            if (std::regex_search(rest, m, socket_path)) path = m[1];
        }
        // A short pause, since time lost here delays the script that watches the page.
        if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fd_ = dial(port);
    if (fd_ < 0) return false;
    if (!write_all(fd_, "GET " + path +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: cXVpbGxtZXJlLWJlbmNoIQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"))
        return false;
    char chunk[4096];
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
    if (buffer_.rfind("HTTP/1.1 101", 0) != 0) return false;
    // The last read may already hold the first frames, so only the headers are dropped and
    // read_message continues with the rest.
    buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
    // The page target is announced first.
    while (target_.empty()) {
        auto text = read_message();
        if (!text) return false;
        auto msg = nlohmann::json::parse(*text, nullptr, false);
        if (msg.value("method", "") == "Target.targetCreated" && msg["params"]["targetInfo"]["type"] == "page")
            target_ = msg["params"]["targetInfo"]["targetId"].get<std::string>();
    }
    return true;
}

bool InspectorClient::send_text(const std::string& text) {
    std::string frame;
    frame.push_back(static_cast<char>(0x81));  // final text frame
    const size_t n = text.size();
    // The top bit announces the mask that WebSocket demands of clients. Lengths to 125 fit in this
    // byte; 300 goes as 126, then the bytes 1 and 44.
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(n >> 8));
        frame.push_back(static_cast<char>(n & 0xff));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    }
    frame.append(4, '\0');  // a zero mask leaves the payload as it is
    frame += text;
    return write_all(fd_, frame);
}

// Joins fragments until a final data frame; bytes beyond it stay in buffer_ for the next call.
std::optional<std::string> InspectorClient::read_message() {
    std::string message;
    char chunk[65536];
    auto need = [&](size_t count) {
        while (buffer_.size() < count) {
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        return true;
    };
    for (;;) {
        if (!need(2)) return std::nullopt;
        const auto b0 = static_cast<unsigned char>(buffer_[0]);
        const auto b1 = static_cast<unsigned char>(buffer_[1]);
        size_t header = 2;
        uint64_t length = b1 & 0x7f;
        if (length == 126) {
            if (!need(4)) return std::nullopt;
            length = (static_cast<unsigned char>(buffer_[2]) << 8) | static_cast<unsigned char>(buffer_[3]);
            header = 4;
        } else if (length == 127) {
            if (!need(10)) return std::nullopt;
            // Clears the marker 127 before the real length is shifted in.
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[2 + i]);
            header = 10;
        }
        if (!need(header + length)) return std::nullopt;
        const int opcode = b0 & 0x0f;
        if (opcode == 8) return std::nullopt;  // closed
        if (opcode <= 2) message.append(buffer_, header, length);
        buffer_.erase(0, header + length);
        // A control frame such as a ping may arrive between fragments and must not end the
        // message.
        if ((b0 & 0x80) && opcode <= 2) return message;
    }
}

// The command travels as a string inside an outer message, and its reply comes back wrapped
// likewise. Acknowledgements, events and replies with another id are dropped while waiting. A lost
// connection gives nullopt, a reply without a result gives JSON null.
std::optional<nlohmann::json> InspectorClient::call(const std::string& method, nlohmann::json params) {
    const int id = next_id_++;
    nlohmann::json inner{{"id", id}, {"method", method}, {"params", std::move(params)}};
    nlohmann::json outer{{"id", id},
                         {"method", "Target.sendMessageToTarget"},
                         {"params", {{"targetId", target_}, {"message", inner.dump()}}}};
    if (!send_text(outer.dump())) return std::nullopt;
    for (;;) {
        auto text = read_message();
        if (!text) return std::nullopt;
        auto msg = nlohmann::json::parse(*text, nullptr, false);
        if (msg.value("method", "") != "Target.dispatchMessageFromTarget") continue;
        auto reply = nlohmann::json::parse(msg["params"]["message"].get<std::string>(), nullptr, false);
        if (reply.value("id", -1) == id) return reply.contains("result") ? reply["result"] : nlohmann::json();
    }
}

// The first call keeps the promise in the page and returns only its handle; the second waits for
// it to settle and fetches the value. An expression yielding a plain number has no handle and
// gives nullopt.
std::optional<nlohmann::json> InspectorClient::await_value(const std::string& expression) {
    auto started = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", false}});
    if (!started || !started->contains("result") || !(*started)["result"].contains("objectId")) return std::nullopt;
    auto settled = call("Runtime.awaitPromise",
                        {{"promiseObjectId", (*started)["result"]["objectId"]}, {"returnByValue", true}});
    if (!settled || settled->value("wasThrown", false) || !settled->contains("result")) return std::nullopt;
    return (*settled)["result"].value("value", nlohmann::json());
}

}  // namespace bench_host
