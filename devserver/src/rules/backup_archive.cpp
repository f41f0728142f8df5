/*
 * Packs a file into a one-entry zip, names archives after their start time and run id, and prunes
 * old ones by reading the run id back out of the name. archive_name and run_of are two halves of
 * one format: the digits after the last dash, before ".zip", are the id, so a change to one needs
 * the same change in the other. Nothing is kept in memory between calls; the folder listing is the
 * record.
 */
#include "rules/backup_archive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace devserver {

namespace fs = std::filesystem;

namespace {

std::string zip_text(zip_t* za) {
    zip_error_t* e = zip_get_error(za);
    const char* text = e ? zip_error_strerror(e) : nullptr;
    return text ? text : "The archive could not be written.";
}

// The run id at the end of an archive name of `prefix`, or nothing for another file.
std::optional<int64_t> run_of(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".zip") != 0)
        return std::nullopt;
    const std::string stem = name.substr(0, name.size() - 4);
    const auto dash = stem.rfind('-');
    // The last dash must lie after the prefix: with prefix "shop-", the name "shop-12.zip" has its
    // dash at 4, below the prefix length 5, and is not taken as an archive.
    if (dash == std::string::npos || dash + 1 >= stem.size() || dash < prefix.size()) return std::nullopt;
    int64_t id = 0;
    for (size_t i = dash + 1; i < stem.size(); ++i) {
        // Checked before the multiplication, so id stays near 10^15 at the highest and cannot
        // overflow int64_t.
        if (stem[i] < '0' || stem[i] > '9' || id > 100000000000000) return std::nullopt;
        id = id * 10 + (stem[i] - '0');
    }
    return id;
}

}  // namespace

void write_zip(const std::string& source, const std::string& entry_name, const std::string& archive,
               const std::optional<std::string>& password) {
    if (password && !zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        throw std::runtime_error("This server cannot write AES-256 archives.");
    const std::string part = archive + ".part";
    std::error_code ignored;
    fs::remove(part, ignored);
    int code = 0;
    zip_t* za = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error(text);
    }
    // The message is already copied into a std::string when this runs, since zip_discard frees the
    // archive that zip_text reads from.
    auto fail = [&](const std::string& text) {
        zip_discard(za);
        fs::remove(part, ignored);
        throw std::runtime_error(text);
    };
    zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
    if (!src) fail(zip_text(za));
    const zip_int64_t index = zip_file_add(za, entry_name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The source belongs to the caller until zip_file_add succeeds; from then on the archive
        // frees it.
        zip_source_free(src);
        fail(zip_text(za));
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) fail(zip_text(za));
    if (password && zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password->c_str()) != 0)
        fail(zip_text(za));
    // libzip reads the source and writes the data here, so an unreadable source or a full disk
    // shows up at this step. A failed close leaves the handle open for fail to discard.
    if (zip_close(za) != 0) fail(zip_text(za));
    std::error_code ec;
    fs::rename(part, archive, ec);
    if (ec) {
        fs::remove(part, ignored);
        throw std::runtime_error(ec.message());
    }
}

std::vector<std::string> keep_newest(const std::string& folder, const std::string& prefix, int64_t keep) {
    std::vector<std::pair<int64_t, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (auto id = run_of(it->path().filename().string(), prefix)) found.emplace_back(*id, it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> removed;
    // A negative keep counts as 0, which deletes every matching archive.
    for (size_t i = static_cast<size_t>(std::max<int64_t>(keep, 0)); i < found.size(); ++i) {
        std::error_code gone;
        if (fs::remove(found[i].second, gone)) removed.push_back(found[i].second.filename().string());
    }
    return removed;
}

std::string archive_name(const std::string& prefix, int64_t t, int64_t run_id) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return prefix + stamp + "-" + std::to_string(run_id) + ".zip";
}

}  // namespace devserver
