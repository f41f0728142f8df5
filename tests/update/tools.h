/*
 * Supplies the update tests with temporary folders, whole-file reads and writes, and minisign keys
 * that sign real files. Keys live on disk and are held as paths, so a TempDir has to outlive each
 * KeyPair made in it. Commands go through the shell, and a failing minisign call throws, which
 * ends the test that needed it.
 */
#pragma once
// Test-time key pairs, signatures and certificates, made with the minisign and
// openssl command-line tools in a temp folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace update_testing {

namespace fs = std::filesystem;

// Owns its folder and removes it with everything inside. Do not copy one: the first copy destroyed
// would delete the folder of the other.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        // Two random numbers keep test processes that run at the same time apart.
        path = fs::temp_directory_path() / ("qv-update-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form does not throw on a failed removal, as an exception leaving a
        // destructor would end the program.
        fs::remove_all(path, ec);
    }
};

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the content is there for a command
// started next.
inline void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Returns 0 on success. Input comes from /dev/null, so a tool that asks a question sees end of
// file and does not hang the test.
inline int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()); }

inline std::string base64(const std::string& s) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
        // The casts keep bytes above 0x7f from being sign-extended over their neighbours.
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // One byte is left over: "M" is 77, whose top six bits give 19 (T) and the rest 16 (Q), so the
    // result is TQ==.
    if (i + 1 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// A minisign key pair without a password.
struct KeyPair {
    fs::path pub, sec;
    std::string pubkey_b64;  // as the configuration carries it
    KeyPair(const fs::path& dir, const std::string& name) : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
        // -W makes a key without a password, so signing needs no input. Paths stand in single
        // quotes and must not contain one.
        if (run("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "'") != 0)
            throw std::runtime_error("minisign -G failed");
        pubkey_b64 = base64(read_file(pub));
    }
    // Signs `file` and returns the .minisig text; legacy signs the file itself.
    std::string sign(const fs::path& file, bool legacy = false, const std::string& comment = "release") const {
        // The signature lands beside the file, so signing the same file again overwrites the
        // earlier one; the returned text is unaffected.
        const fs::path sig = file.string() + ".minisig";
        std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec.string() + "' -m '" +
                          file.string() + "' -x '" + sig.string() + "' -t '" + comment + "'";
        if (run(cmd) != 0) throw std::runtime_error("minisign -S failed");
        return read_file(sig);
    }
};

}  // namespace update_testing
