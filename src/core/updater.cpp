#include "updater.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "json_depth.h"
#include "updater_fs.h"

#ifndef QUORVEL_UPDATE_HOST
#error "QUORVEL_UPDATE_HOST must name the update server (set by the build)"
#endif

namespace quorvel::updater {

const char* const MANIFEST_URL = "https://" QUORVEL_UPDATE_HOST "/updates/quorvel.json";

std::vector<std::uint64_t> version_tuple(std::string_view version) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> numbers;
    std::size_t i = 0;
    while (i < version.size()) {
        if (version[i] < '0' || version[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        for (; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(version[i] - '0');
            value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
        }
        numbers.push_back(value);
    }
    return numbers;
}

bool is_newer(std::string_view remote, std::string_view local) {
    auto a = version_tuple(remote);
    auto b = version_tuple(local);
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

namespace {

constexpr const char* INCOMPLETE = "The update information on the website is incomplete.";
constexpr const char* NOT_SECURE = "The update download address is not secure (https).";
constexpr const char* CANCELLED = "Update cancelled.";
constexpr const char* DAMAGED =
    "The downloaded update is damaged (checksum mismatch). Please try again.";
constexpr const char* NOT_A_ZIP = "The downloaded update is not a valid zip file.";
// A manifest is a few hundred bytes; a server sending more is not sending a manifest.
constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
constexpr const char* MANIFEST_TOO_LARGE = "The update information on the website is too large.";

// "version" may be written as a number; anything else but a text is unusable.
std::optional<std::string> version_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One HTTPS GET with the updater's fixed rules; the body goes to `on_data`.
class Request {
  public:
    using DataHandler = std::function<bool(const char* data, std::size_t size)>;

    Request(const std::string& url, std::chrono::seconds timeout,
            const std::filesystem::path& ca_file)
        : _ca_file(ca_file.string()) {
        init_curl_once();
        _handle.reset(curl_easy_init());
        if (!_handle) return;
        CURL* h = _handle.get();
        _error[0] = '\0';
        const long seconds =
            static_cast<long>(std::max<std::chrono::seconds::rep>(1, timeout.count()));
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, _error);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT);
        // Only HTTPS, also after a redirect, so that a redirect cannot downgrade the transfer.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!_ca_file.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, _ca_file.c_str());
        } else {
#ifdef _WIN32
            // The system's certificate store is the one Windows users keep up to date.
            curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
        }
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
        // The wait for each read is watched in _xferinfo: curl's low-speed limit averages over
        // several seconds and would let a stall after a fast start run well past the time-out.
        _read_timeout = std::chrono::seconds(seconds);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Request::_xferinfo);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        // Worker threads must not get signals from the resolver's time-outs.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Request::_write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    }

    CURL* handle() const {
        return _handle.get();
    }

    // Asked while waiting for data; true ends the transfer.
    void set_abort_query(std::function<bool()> query) {
        _abort_query = std::move(query);
    }

    // Runs the transfer; returns the client's error text on failure. A handler that returned
    // false (or threw) has set its own outcome and the transfer's error is then not meaningful.
    std::optional<std::string> perform(DataHandler on_data) {
        if (!_handle) return std::string("The network library could not be started.");
        _on_data = std::move(on_data);
        _last_activity = Clock::now();
        const CURLcode code = curl_easy_perform(_handle.get());
        if (code == CURLE_OK) return std::nullopt;
        if (_timed_out) return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        if (_error[0] != '\0') return std::string(_error);
        return std::string(curl_easy_strerror(code));
    }

    const std::optional<std::string>& handler_error() const {
        return _handler_error;
    }

  private:
    static size_t _write(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<Request*>(self_ptr);
        const std::size_t bytes = size * count;
        try {
            if (self->_on_data && !self->_on_data(data, bytes)) {
                self->_stopped = true;
                return 0;  // any count but the one given ends the transfer
            }
        } catch (const std::exception& e) {
            self->_stopped = true;
            self->_handler_error = e.what();
            return 0;  // any count but the one given ends the transfer
        } catch (...) {
            self->_stopped = true;
            self->_handler_error = "Unknown error.";
            return 0;  // any count but the one given ends the transfer
        }
        return bytes;
    }

    static int _xferinfo(void* self_ptr, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
        auto* self = static_cast<Request*>(self_ptr);
        const auto now = Clock::now();
        // Until the secure connection stands, the connect time-out is the one that applies.
        curl_off_t connected = 0;
        curl_easy_getinfo(self->_handle.get(), CURLINFO_APPCONNECT_TIME_T, &connected);
        if (connected == 0 || received != self->_last_received) {
            self->_last_received = received;
            self->_last_activity = now;
        } else if (now - self->_last_activity >= self->_read_timeout) {
            self->_timed_out = true;
            return 1;
        }
        try {
            if (self->_abort_query && self->_abort_query()) {
                self->_stopped = true;
                return 1;
            }
        } catch (const std::exception& e) {
            self->_stopped = true;
            self->_handler_error = e.what();
            return 1;
        } catch (...) {
            self->_stopped = true;
            self->_handler_error = "Unknown error.";
            return 1;
        }
        return 0;
    }

    std::unique_ptr<CURL, CurlDeleter> _handle;
    std::string _ca_file;
    char _error[CURL_ERROR_SIZE];
    DataHandler _on_data;
    std::function<bool()> _abort_query;
    using Clock = std::chrono::steady_clock;
    Clock::duration _read_timeout{};
    Clock::time_point _last_activity{};
    curl_off_t _last_received = -1;
    bool _timed_out = false;
    bool _stopped = false;
    std::optional<std::string> _handler_error;
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string to_lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The manifest's "size" when it is a positive whole number, else 0.
std::uint64_t manifest_size(const Json& manifest) {
    auto it = manifest.find("size");
    if (it == manifest.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
    return 0;
}

}  // namespace

CheckResult _evaluate_manifest(std::string_view body, std::string_view current_version) {
    // A manifest nested past the limit is no manifest; copying it could overflow the stack.
    if (!json_depth_within(body)) return {std::nullopt, INCOMPLETE};
    Json manifest;
    try {
        manifest = Json::parse(body);
    } catch (const Json::exception& e) {
        return {std::nullopt, std::string(e.what())};
    }
    if (!manifest.is_object()) return {std::nullopt, INCOMPLETE};
    std::optional<std::string> version;
    if (auto it = manifest.find("version"); it != manifest.end()) version = version_text(*it);
    auto url = manifest.find("url");
    if (!version || version->empty() || url == manifest.end() || url->is_null() ||
        (url->is_string() && url->get_ref<const std::string&>().empty())) {
        return {std::nullopt, INCOMPLETE};
    }
    // Checked before the versions are compared: a broken manifest is reported even when it
    // offers nothing new.
    if (!url->is_string() || url->get_ref<const std::string&>().rfind("https://", 0) != 0) {
        return {std::nullopt, NOT_SECURE};
    }
    if (!is_newer(*version, current_version)) return {std::nullopt, std::nullopt};
    return {std::move(manifest), std::nullopt};
}

CheckResult check(const std::string& manifest_url, std::string_view current_version,
                  std::chrono::seconds timeout, const std::filesystem::path& ca_file) {
    Request request(manifest_url, timeout, ca_file);
    std::string body;
    bool too_large = false;
    auto failure = request.perform([&](const char* data, std::size_t size) {
        if (body.size() + size > MAX_MANIFEST_BYTES) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (too_large) return {std::nullopt, MANIFEST_TOO_LARGE};
    if (request.handler_error()) return {std::nullopt, request.handler_error()};
    if (failure) return {std::nullopt, failure};
    return _evaluate_manifest(body, current_version);
}

DownloadResult download(const Json& manifest, const ProgressCallback& progress,
                        const CancelQuery& cancel, std::chrono::seconds timeout,
                        const std::filesystem::path& ca_file) {
    std::string url;
    if (manifest.is_object()) {
        if (auto it = manifest.find("url"); it != manifest.end() && it->is_string()) {
            url = it->get<std::string>();
        }
    }
    if (url.empty()) return {{}, INCOMPLETE};

    std::string folder_error;
    auto folder = make_unique_temp_folder(DOWNLOAD_FOLDER_PREFIX, folder_error);
    if (!folder) return {{}, folder_error};
    const std::filesystem::path target = *folder / PACKAGE_FILE_NAME;

    OutputFile file;
    if (auto error = file.open_new(target)) return {target, error};

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return {target, std::string("The checksum could not be computed.")};
    }

    Request request(url, timeout, ca_file);
    bool cancelled = false;
    auto ask_cancel = [&] {
        if (!cancelled && cancel && cancel()) cancelled = true;
        return cancelled;
    };
    // Taking one more piece would otherwise wait out the whole read time-out.
    request.set_abort_query(ask_cancel);
    if (request.handle())
        curl_easy_setopt(request.handle(), CURLOPT_BUFFERSIZE,
                         static_cast<long>(DOWNLOAD_PIECE_BYTES));

    std::optional<std::string> write_error;
    bool total_known = false;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    auto failure = request.perform([&](const char* data, std::size_t size) {
        if (!total_known) {
            curl_off_t length = -1;
            curl_easy_getinfo(request.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            total = length >= 0 ? static_cast<std::uint64_t>(length) : manifest_size(manifest);
            total_known = true;
        }
        while (size > 0) {
            if (ask_cancel()) return false;
            const std::size_t piece = std::min(size, DOWNLOAD_PIECE_BYTES);
            if (auto error = file.write(data, piece)) {
                write_error = error;
                return false;
            }
            EVP_DigestUpdate(digest.get(), data, piece);
            received += piece;
            if (progress) progress(received, total);
            data += piece;
            size -= piece;
        }
        return true;
    });
    auto close_error = file.close();

    if (cancelled) return {target, CANCELLED};
    if (write_error) return {target, write_error};
    if (request.handler_error()) return {target, request.handler_error()};
    if (failure) return {target, failure};
    if (close_error) return {target, close_error};
    // The read that finds the end of the body is a piece too: the user may cancel before it.
    if (ask_cancel()) return {target, CANCELLED};

    if (auto it = manifest.find("sha256");
        it != manifest.end() && !it->is_null() &&
        !(it->is_string() && it->get_ref<const std::string&>().empty())) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int md_len = 0;
        EVP_DigestFinal_ex(digest.get(), md, &md_len);
        static constexpr char HEX[] = "0123456789abcdef";
        std::string actual;
        for (unsigned int i = 0; i < md_len; ++i) {
            actual += HEX[md[i] >> 4];
            actual += HEX[md[i] & 0x0f];
        }
        const std::string expected = it->is_string() ? it->get<std::string>() : it->dump();
        if (to_lower_ascii(expected) != actual) return {target, DAMAGED};
    }
    if (!_is_zip_archive(target)) return {target, NOT_A_ZIP};
    return {target, std::nullopt};
}

}  // namespace quorvel::updater
