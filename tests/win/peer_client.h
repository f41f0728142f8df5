/*
 * Each call of peer opens its own TCP connection, sends the request as one line and reads until
 * the other side closes. documents builds on it and turns the base64 strings of the reply into
 * bytes. have_peer lets a test skip beforehand, since peer throws when QV_PEER is unset.
 */
#pragma once
// The Windows side of tests/win/peer.mjs: one JSON request to the Linux peers at
// QV_PEER, one JSON answer back. Plain Winsock, independent of the layer under test.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace wintest {

inline bool have_peer() {
    return std::getenv("QV_PEER") != nullptr;
}

inline nlohmann::json peer(const nlohmann::json& request) {
    // Initialised once, so Winsock starts on the first call and a failed start makes every later
    // call throw as well.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const char* where = std::getenv("QV_PEER");
    if (!started || !where) throw std::runtime_error("no peer (run through tests/win/peer.mjs)");
    const std::string text = where;
    // The last colon parts host from port: "localhost:9000" gives "localhost" and "9000".
    const std::size_t colon = text.rfind(':');
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str(), &hints, &list) != 0)
        throw std::runtime_error("bad QV_PEER " + text);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const bool connected = s != INVALID_SOCKET && connect(s, list->ai_addr, static_cast<int>(list->ai_addrlen)) == 0;
    freeaddrinfo(list);
    if (!connected) {
        if (s != INVALID_SOCKET) closesocket(s);
        throw std::runtime_error("cannot reach the peer at " + text);
    }
    const std::string line = request.dump() + "\n";
    send(s, line.data(), static_cast<int>(line.size()), 0);
    std::string answer;
    char chunk[65536];
    for (;;) {
        const int got = recv(s, chunk, sizeof chunk, 0);
        // Zero means the peer has closed, a negative value an error; both end the reading, and an
        // incomplete object then makes parse throw.
        if (got <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    closesocket(s);
    nlohmann::json reply = nlohmann::json::parse(answer);
    if (reply.contains("error")) throw std::runtime_error("peer: " + reply["error"].get<std::string>());
    return reply;
}

inline std::string base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t index = alphabet.find(c);
        if (index == std::string::npos) break;  // padding
        // Bits already written out stay in value until they shift off the top; the mask below
        // hides them. "G0A=" has indexes 6, 52 and 0: 436 >> 4 gives 0x1B, then 27904 >> 2 masked
        // gives 0x40.
        value = (value << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

// The documents a sink (or a CUPS queue) received, once there are `count`.
inline std::vector<std::string> documents(const nlohmann::json& request) {
    std::vector<std::string> out;
    const nlohmann::json reply = peer(request);
    // Keeps the order of the reply, so back() is its last document.
    for (const auto& d : reply["documents"]) out.push_back(base64_decode(d.get<std::string>()));
    return out;
}

}  // namespace wintest
