/*
 * Finds a newer release and carries it through download and verification to the installer. A check
 * expands the endpoint templates, tries them in order and compares the offered version with the
 * running one. An install repeats that check, keeps the package in memory, verifies its signature
 * and then compares the signed comment with the offered version and platform. The comparison needs
 * the verified comment, so these two steps cannot change places. Parsing errors travel as
 * exceptions only as far as the check, which turns them into error text.
 */
#include "update/updater.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "update/https_fetch.h"
#include "update/minisign.h"
#include "update/version.h"

namespace update {

namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a value that contains the placeholder cannot
    // make this loop run forever. The placeholder must not be empty.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The pointer refers into the given JSON value and is valid only while that value lives unchanged.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// An absent, non-string or empty member is an error. The prefix completes the message: with
// "linux-x86_64 " and "url" it ends in "has no linux-x86_64 url".
std::string required_text(const nlohmann::json& obj, const char* key, const std::string& where) {
    const auto* v = member(obj, key);
    if (!v || !v->is_string() || v->get<std::string>().empty())
        throw std::runtime_error("the release description has no " + where + key);
    return v->get<std::string>();
}

}  // namespace

// With target linux, arch x86_64 and version 1.2.0, "/{{target}}/{{arch}}/{{current_version}}"
// becomes "/linux/x86_64/1.2.0". The template arrives by value, so the stored settings keep their
// placeholders.
std::string expand_endpoint(std::string templ, const UpdaterSettings& settings) {
    replace_all(templ, "{{target}}", settings.target);
    replace_all(templ, "{{arch}}", settings.arch);
    replace_all(templ, "{{current_version}}", settings.current_version);
    return templ;
}

// The signing side must produce this text byte for byte; a change to the wording or spacing makes
// packages signed with the earlier form fail the check.
std::string release_comment(std::string_view version, std::string_view platform) {
    std::string comment = "quillmere ";
    comment.append(version).append(" ").append(platform);
    return comment;
}

std::optional<std::string> check_release_comment(std::string_view comment, std::string_view version,
                                                 std::string_view platform) {
    // The whole text must be equal, so extra words after the platform are refused too.
    if (comment == release_comment(version, platform)) return std::nullopt;
    std::string text = "update refused: the signature is for ";
    text.append(comment).append(", not ").append(version).append(" ").append(platform);
    return text;
}

std::optional<Release> parse_release(const std::string& body, const std::string& platform) {
    // With exceptions turned off, bad JSON comes back as a discarded value and gets the same
    // message as JSON that is not an object.
    auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("the release description is not a JSON object");
    Release r;
    r.version = required_text(doc, "version", "");
    // The check dereferences the parsed version without testing it, and relies on this refusal.
    if (!parse_version(r.version)) throw std::runtime_error("invalid version \"" + r.version + "\"");
    // Notes are optional, and notes of another type are ignored rather than treated as an error.
    if (const auto* notes = member(doc, "notes"); notes && notes->is_string()) r.notes = notes->get<std::string>();
    const auto* platforms = member(doc, "platforms");
    // No entry for the platform means no offer, whereas an entry that exists but is incomplete
    // throws.
    if (!platforms || !platforms->is_object()) return std::nullopt;
    const auto* entry = member(*platforms, platform.c_str());
    if (!entry) return std::nullopt;
    if (!entry->is_object()) throw std::runtime_error("the release description's " + platform + " entry is malformed");
    r.url = required_text(*entry, "url", platform + " ");
    r.signature = required_text(*entry, "signature", platform + " ");
    return r;
}

// The installer is held by reference and must outlive the updater.
Updater::Updater(UpdaterSettings settings, PackageInstaller& installer)
    : settings_(std::move(settings)), installer_(installer) {}

// Leaves both members empty when there is nothing newer. A failed request or an unexpected status
// moves on to the next endpoint; status 204 or 200 settles the result.
CheckOutcome Updater::check() const {
    CheckOutcome out;
    if (settings_.endpoints.empty()) return out;  // self-update is off in this build
    const auto current = parse_version(settings_.current_version);
    if (!current) {
        out.error = "invalid current version \"" + settings_.current_version + "\"";
        return out;
    }
    std::string last_error;
    for (const auto& templ : settings_.endpoints) {
        const std::string url = expand_endpoint(templ, settings_);
        FetchOptions opts;
        opts.ca_file = settings_.ca_file;
        auto answer = https_get(url, opts);
        if (auto* err = std::get_if<std::string>(&answer)) {
            last_error = "update check failed: " + *err;
            continue;
        }
        const auto& http = std::get<HttpAnswer>(answer);
        if (http.status == 204) return out;
        if (http.status != 200) {
            last_error = "update check failed: the update server answered status " + std::to_string(http.status);
            continue;
        }
        try {
            auto release = parse_release(http.body, platform());
            if (!release) return out;
            if (compare_versions(*parse_version(release->version), *current) > 0) out.release = std::move(release);
            return out;
        } catch (const std::exception& e) {
            // A malformed description ends the check, and later endpoints are not asked.
            out.error = std::string("update check failed: ") + e.what();
            return out;
        }
    }
    // Reached only when no endpoint settled the matter, so the text describes the last one tried.
    out.error = last_error;
    return out;
}

InstallOutcome Updater::install() const {
    // Uses a fresh answer, so the caller need not have checked before or pass a release in.
    auto checked = check();
    if (checked.error) return {InstallStatus::failed, *checked.error};
    if (!checked.release) return {InstallStatus::no_update, {}};
    const Release& release = *checked.release;

    FetchOptions opts;
    opts.ca_file = settings_.ca_file;
    // The package has its own size setting; the default of 512 << 20 is 536,870,912 bytes.
    opts.max_bytes = settings_.max_package_bytes;
    auto answer = https_get(release.url, opts);
    if (auto* err = std::get_if<std::string>(&answer)) return {InstallStatus::failed, "update download failed: " + *err};
    const auto& http = std::get<HttpAnswer>(answer);
    if (http.status != 200)
        return {InstallStatus::failed,
                "update download failed: the update server answered status " + std::to_string(http.status)};
    // Nothing is written anywhere before the bytes are known to be ours, and to be the
    // release they are offered as.
    std::string comment;
    if (auto err = verify_minisign(settings_.pubkey, release.signature, http.body, &comment))
        return {InstallStatus::failed, "update refused: " + *err};
    if (auto err = check_release_comment(comment, release.version, platform())) return {InstallStatus::failed, *err};
    if (auto err = installer_.install(http.body)) return {InstallStatus::failed, "update install failed: " + *err};
    // Reached when the installer returns without an error. One that restarts the program on
    // success does not come back here.
    return {InstallStatus::installed, {}};
}

}  // namespace update
