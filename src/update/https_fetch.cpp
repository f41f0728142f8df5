/*
 * Downloads one https address into memory with libcurl, blocking the caller until it ends.
 * https_get sets up a fresh handle for each call, and write_body collects the body in a Sink on
 * its stack. The caller gets either the answer or an error text.
 */
#include "update/https_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace update {

namespace {

struct Sink {
    std::string body;
    std::size_t limit;
    bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A body of exactly `limit` bytes still passes: with a limit of 100 and 90 bytes held, a chunk
    // of 10 is kept and one of 11 ends the transfer.
    if (sink->body.size() + n > sink->limit) {
        sink->too_large = true;
        return 0;  // stops the transfer
    }
    sink->body.append(data, n);
    return n;
}

}  // namespace

void init_network() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::variant<HttpAnswer, std::string> https_get(const std::string& url, const FetchOptions& options) {
    if (url.rfind("https://", 0) != 0) return "refused to download from " + url + ": only https addresses are used";
    init_network();
    CURL* curl = curl_easy_init();
    if (!curl) return std::string("cannot start a download");
    Sink sink{{}, options.max_bytes};
    // Starts empty so that the test after the transfer can tell whether curl wrote a message or
    // the generic text is needed.
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillmere updater");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    // An HTTP error such as 404 still counts as a completed transfer and is returned as an
    // HttpAnswer, so callers must check the status.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Tested before `rc`, because stopping in write_body also makes curl report a failure, with a
    // less useful text.
    if (sink.too_large) return "download from " + url + " is larger than " + std::to_string(options.max_bytes) + " bytes";
    if (rc != CURLE_OK) return "download from " + url + " failed: " + (error[0] ? error : curl_easy_strerror(rc));
    return HttpAnswer{status, std::move(sink.body)};
}

}  // namespace update
