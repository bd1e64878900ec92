// HTTP requests through libcurl, with the limits every caller relies on set in one place: no redirects, only http
// and https, certificates verified, a cap on what an answer may make us hold, a deadline for the whole request.
#include "platform/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace quellix::platform {

namespace {

/// Hands the library's own informational text to the request's trace; headers and data are never passed on.
int trace_info(CURL*, curl_infotype type, char* data, std::size_t size, void* request)
{
    if (type == CURLINFO_TEXT)
        static_cast<HttpRequest const*>(request)->info_trace(std::string_view(data, size));
    return 0;
}

void initialise_curl_once()
{
    // curl_global_init is not safe to race with other threads using libcurl; the first request does it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Where the body goes while it arrives. The server decides how many bytes it sends; this keeps what we hold to
/// the request's cap whatever it sends.
struct BodySink {
    HttpRequest const* request { nullptr };
    std::string body;
    std::unique_ptr<std::FILE, FileCloser> file;
    uint64_t received { 0 };
    bool over_cap { false };
    bool write_failed { false };
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<BodySink*>(user);
    std::size_t const bytes = size * count;
    std::size_t const cap = sink.request->max_response_bytes;
    std::size_t const room = sink.received < cap ? static_cast<std::size_t>(cap - sink.received) : 0;
    std::size_t const taken = bytes < room ? bytes : room;
    if (taken > 0) {
        if (sink.file) {
            if (std::fwrite(data, 1, taken, sink.file.get()) != taken) {
                sink.write_failed = true;
                return 0;
            }
        } else {
            sink.body.append(data, taken);
        }
        sink.received += taken;
    }
    if (taken < bytes) {
        // Returning less than was offered makes libcurl stop the transfer: nothing more is read.
        sink.over_cap = true;
        return 0;
    }
    return bytes;
}

int report_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto const& request = *static_cast<HttpRequest const*>(user);
    if (!request.progress)
        return 0;
    bool const go_on = request.progress(
        static_cast<uint64_t>(received < 0 ? 0 : received), static_cast<uint64_t>(total < 0 ? 0 : total));
    return go_on ? 0 : 1;
}

HttpErrorKind error_kind(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpErrorKind::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return HttpErrorKind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpErrorKind::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpErrorKind::Cancelled;
    default:
        return HttpErrorKind::Transfer;
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool has_http_scheme(std::string const& url)
{
    auto starts_with_nocase = [&](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return starts_with_nocase("http://") || starts_with_nocase("https://");
}

}

base::Result<HttpResponse, HttpError> http_request(HttpRequest const& request)
{
    if (request.method != "GET" && request.method != "POST")
        return base::Unexpected(HttpError { HttpErrorKind::InvalidRequest, "unsupported method" });
    if (!has_http_scheme(request.url))
        return base::Unexpected(HttpError { HttpErrorKind::InvalidRequest, "not an http or https address" });
    for (auto const& header : request.headers) {
        // A line break in a header would let its value start a header of its own.
        auto const bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
        for (char c : header.name + header.value)
            if (bad(c))
                return base::Unexpected(HttpError { HttpErrorKind::InvalidRequest, "a header holds a line break" });
    }

    initialise_curl_once();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return base::Unexpected(HttpError { HttpErrorKind::Transfer, "could not start an HTTP request" });

    BodySink sink;
    sink.request = &request;
    if (!request.output_file.empty()) {
        sink.file.reset(std::fopen(request.output_file.c_str(), "wb"));
        if (!sink.file)
            return base::Unexpected(HttpError { HttpErrorKind::Transfer, "could not create the download file" });
    }

    curl_slist* list = nullptr;
    auto add_header = [&list](std::string const& line) {
        curl_slist* appended = curl_slist_append(list, line.c_str());
        if (appended)
            list = appended;
        return appended != nullptr;
    };
    bool headers_made = true;
    for (auto const& header : request.headers)
        headers_made = headers_made && add_header(header.name + ": " + header.value);
    // libcurl would otherwise hold back a larger body for a second waiting for "100 Continue".
    if (request.method == "POST")
        headers_made = headers_made && add_header("Expect:");
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);
    if (!headers_made)
        return base::Unexpected(HttpError { HttpErrorKind::Transfer, "out of memory for the headers" });

    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Signals cannot reach a worker thread safely; without them name resolution has no separate timer, and the
    // whole-request timeout still holds.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &request);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, request.progress ? 0L : 1L);
    // Naming a file replaces only the library's default file: its default folder of the system's authorities
    // would still be searched, so it is named away too.
    // Naming a file replaces only the library's default file of authorities: its default folder of the system's
    // authorities would still be searched, so it is named away too, and the file is the one authority trusted.
    if (!request.ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (request.info_trace) {
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, trace_info);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &request);
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    }
    if (headers)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    CURLcode const code = curl_easy_perform(handle);
    if (sink.file) {
        bool const closed = std::fclose(sink.file.release()) == 0;
        if (!closed)
            sink.write_failed = true;
    }

    bool const stopped_at_cap = code == CURLE_WRITE_ERROR && sink.over_cap;
    if (sink.write_failed)
        return base::Unexpected(HttpError { HttpErrorKind::Transfer, "could not write the download file" });
    if (stopped_at_cap && !request.output_file.empty())
        return base::Unexpected(HttpError { HttpErrorKind::TooLarge, "the answer is larger than allowed" });
    if (code != CURLE_OK && !stopped_at_cap) {
        std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
        return base::Unexpected(HttpError { error_kind(code), std::move(message) });
    }

    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    response.truncated = stopped_at_cap;
    response.received_bytes = sink.received;
    return response;
}

}
