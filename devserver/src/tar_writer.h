#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace devserver {

// A POSIX tar archive written member by member to an open stream: ustar headers, with a pax
// header before a member whose name or size the ustar fields cannot hold. Every byte written
// is handed to `sink` as well (a running checksum), and counted.
class TarWriter {
public:
    using Sink = std::function<void(const char*, size_t)>;
    TarWriter(std::ostream& out, Sink sink = {}) : out_(out), sink_(std::move(sink)) {}

    // Adds the regular file `source` as `name` (a relative path with '/' separators). Exactly
    // the size seen when it was opened is written: a file that grows meanwhile is cut there,
    // one that shrinks is padded with zero bytes. Throws std::runtime_error when it cannot be read.
    void add_file(const std::string& name, const std::string& source, int64_t mtime);
    // Adds `bytes` as `name`.
    void add_bytes(const std::string& name, const std::string& bytes, int64_t mtime);
    // The two zero blocks that end the archive.
    void finish();

    int64_t written() const { return written_; }

private:
    void header(const std::string& name, int64_t size, int64_t mtime, char type);
    void put(const char* data, size_t size);
    void pad(int64_t size);

    std::ostream& out_;
    Sink sink_;
    int64_t written_ = 0;
};

}  // namespace devserver
