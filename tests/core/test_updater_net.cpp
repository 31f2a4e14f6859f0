// The manifest check and the package download against a real HTTPS server on 127.0.0.1 whose
// certificate comes from a CA made for this run; certificate verification stays on throughout.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>

#include "core/atomic_file.h"
#include "core/updater.h"
#include "temp_dir.h"
#include "updater_support/https_test_server.h"
#include "updater_support/zip_builder.h"

namespace fs = std::filesystem;
namespace updater = quorvel::updater;
using quorvel::Json;
using quorvel::test::HttpsTestServer;
using quorvel::test::TempDir;

namespace {

// These texts are compared in full with the updater's errors, so rewording one in the updater
// means changing it here too.
constexpr const char* INCOMPLETE = "The update information on the website is incomplete.";
constexpr const char* NOT_SECURE = "The update download address is not secure (https).";
constexpr const char* CANCELLED = "Update cancelled.";
constexpr const char* DAMAGED =
    "The downloaded update is damaged (checksum mismatch). Please try again.";
constexpr const char* NOT_A_ZIP = "The downloaded update is not a valid zip file.";
// Used as it is for the servers that stall, and times ten, so 10 seconds, where the client should
// fail quickly by itself.
constexpr auto FAST = std::chrono::seconds(1);

// Writes the digest as two lower-case hex digits per byte, 64 characters for the 32 bytes of
// SHA-256. The upper-case digest case relies on this starting out in lower case.
std::string sha256_hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Room for two digits and the terminating zero that snprintf adds.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof(two), "%02x", md[i]);
        hex += two;
    }
    return hex;
}

std::string upper(std::string text) {
    // The cast to unsigned char comes first because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Random bytes also
// don't shrink when zipped, which keeps the package about as large as its content.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// A failed read is recorded but doesn't end the test; the caller then compares whatever was read.
std::string file_bytes(const fs::path& file) {
    std::string bytes;
    EXPECT_TRUE(quorvel::read_whole_file(file, bytes)) << file;
    return bytes;
}

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    // The port in the address stays 0, so the kernel picks a free one and getsockname tells which.
    // The socket never calls listen and is closed again, so a later connection to that port is
    // refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Has to hold the buffer's size before the call, since getsockname uses it as the limit and
    // then overwrites it.
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One call of the progress callback, in bytes. A total of 0 means the size is unknown.
struct Progress {
    std::uint64_t received;
    std::uint64_t total;
};

// Shares one server and one package among all tests, because making certificates and starting
// Python is slow. Each test still gets its own fixture object, and with it a fresh temporary
// folder that TMPDIR points to, so downloads from different tests don't mix. The helpers pass the
// test CA to the updater; tests about other CAs call the updater directly.
class UpdaterNet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        _folder = std::make_unique<TempDir>();
        // A server that can't start is remembered as text instead of thrown, so that SetUp can
        // fail each test with the reason.
        try {
            _server = std::make_unique<HttpsTestServer>(_folder->path() / "server");
        } catch (const std::exception& e) {
            _start_error = e.what();
        }
        // A package big enough for several pieces: one incompressible member of 1 MiB.
        const fs::path package = _folder->path() / "package.zip";
        // The archive is written and then read back, so _package holds the exact bytes the server
        // sends and the tests can compare sizes, digests and content with it.
        quorvel::test::write_zip(
            package, {quorvel::test::member_file("Quorvel/Quorvel.exe", random_bytes(1 << 20, 7))});
        quorvel::read_whole_file(package, _package);
        // Stored under the plain name, but requested as /files/package.zip, the default path in
        // package_manifest().
        if (_server) _server->put("package.zip", _package);
    }
    static void TearDownTestSuite() {
        // The server goes first, because its certificates, served files and logs live in the
        // folder.
        _server.reset();
        _folder.reset();
    }

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so server() and ca() are not
        // reached with a null pointer.
        ASSERT_TRUE(_server) << _start_error;
        // Copied into a string at once, because the setenv below may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("TMPDIR")) _old_tmpdir = old;
        // The folder has to exist before TMPDIR names it: fs::temp_directory_path() reports an
        // error for a path that is not a directory.
        fs::create_directories(_tmp.path());
        ::setenv("TMPDIR", _tmp.path().c_str(), 1);
    }
    void TearDown() override {
        // An unset variable and an empty one are different states, so a variable that was unset is
        // removed again rather than set to an empty text.
        if (_old_tmpdir) {
            ::setenv("TMPDIR", _old_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    static HttpsTestServer& server() { return *_server; }
    static const std::string& package() { return _package; }
    static fs::path ca() { return _server->ca_file(); }

    updater::CheckResult check(const std::string& path, const char* local = "2.0.1",
                               std::chrono::seconds timeout = updater::CHECK_TIMEOUT) {
        return updater::check(server().url(path), local, timeout, ca());
    }

    // Downloads with progress recorded; cancels once `cancel_after` progress calls were made.
    updater::DownloadResult download(const Json& manifest, std::vector<Progress>& progress,
                                     int cancel_after = -1,
                                     std::chrono::seconds timeout = updater::DOWNLOAD_TIMEOUT) {
        // The cancel question compares the number of progress calls so far with the limit: -1
        // never cancels, 0 cancels at the first question, 2 once two pieces were reported. Both
        // callbacks work on the caller's vector, which stays readable after a failed download.
        return updater::download(
            manifest,
            [&](std::uint64_t r, std::uint64_t t) {
                progress.push_back({r, t});
            },
            [&] { return cancel_after >= 0 && static_cast<int>(progress.size()) >= cancel_after; },
            timeout, ca());
    }

    // Leaves out sha256 and size on purpose; tests that need them add them to the returned object.
    Json package_manifest(const std::string& path = "/files/package.zip") const {
        return Json{{"version", "9.0"}, {"url", server().url(path)}};
    }

  private:
    static inline std::unique_ptr<TempDir> _folder;
    static inline std::unique_ptr<HttpsTestServer> _server;
    static inline std::string _start_error;
    static inline std::string _package;
    TempDir _tmp;
    // Empty when TMPDIR was not set before the test.
    std::optional<std::string> _old_tmpdir;
};

}  // namespace

TEST_F(UpdaterNet, CheckReadsTheManifest) {
    // NEWER expects the manifest and no error, CURRENT neither of them, FAILS an error and no
    // manifest.
    enum Outcome { NEWER, CURRENT, FAILS };
    // Versions compare number by number: 2.0.10 beats 2.0.9, though as text it would sort before
    // it, and 2.0 equals 2.0.0. An http address fails even for an older version, so the address is
    // judged whether or not there is an update. A url that is 42 counts as not secure, while an
    // empty or absent one counts as incomplete.
    const struct {
        const char* kind;
        const char* body;
        const char* local;
        Outcome outcome;
        std::string error;  // the whole text, or its start for the JSON reader's messages
    } cases[] = {
        {"newer by number",
         R"({"version": "2.0.10", "url": "https://h/p.zip"})",
         "2.0.9",
         NEWER,
         {}},
        {"same", R"({"version": "2.0.1", "url": "https://h/p.zip"})", "2.0.1", CURRENT, {}},
        {"older", R"({"version": "1.9", "url": "https://h/p.zip"})", "2.0.1", CURRENT, {}},
        {"padded equal", R"({"version": "2.0", "url": "https://h/p.zip"})", "2.0.0", CURRENT, {}},
        {"version as a number", R"({"version": 3, "url": "https://h/p.zip"})", "2.0.1", NEWER, {}},
        {"other members ignored",
         R"({"version": "2.1", "url": "https://h/p.zip", "notes": "n", "x": [1]})",
         "2.0.1",
         NEWER,
         {}},
        {"plain http even when older", R"({"version": "1.0", "url": "http://h/p.zip"})", "2.0.1",
         FAILS, NOT_SECURE},
        {"plain http when newer", R"({"version": "3.0", "url": "http://h/p.zip"})", "2.0.1", FAILS,
         NOT_SECURE},
        {"upper-case scheme", R"({"version": "3.0", "url": "HTTPS://h/p.zip"})", "2.0.1", FAILS,
         NOT_SECURE},
        {"url not a text", R"({"version": "3.0", "url": 42})", "2.0.1", FAILS, NOT_SECURE},
        {"no version", R"({"url": "https://h/p.zip"})", "2.0.1", FAILS, INCOMPLETE},
        {"empty version", R"({"version": "", "url": "https://h/p.zip"})", "2.0.1", FAILS,
         INCOMPLETE},
        {"null version", R"({"version": null, "url": "https://h/p.zip"})", "2.0.1", FAILS,
         INCOMPLETE},
        {"version a list", R"({"version": [3], "url": "https://h/p.zip"})", "2.0.1", FAILS,
         INCOMPLETE},
        {"no url", R"({"version": "3.0"})", "2.0.1", FAILS, INCOMPLETE},
        {"empty url, http-less", R"({"version": "3.0", "url": ""})", "2.0.1", FAILS, INCOMPLETE},
        {"not an object", R"(["3.0", "https://h/p.zip"])", "2.0.1", FAILS, INCOMPLETE},
        {"not JSON", "<html>Not here</html>", "2.0.1", FAILS, "[json.exception.parse_error.101]"},
        {"cut short", R"({"version": "3.0", "url": "https://h/)", "2.0.1", FAILS,
         "[json.exception.parse_error.101]"},
        {"empty body", "", "2.0.1", FAILS, "[json.exception.parse_error.101]"},
        {"not UTF-8", "{\"version\": \"3.0\xff\", \"url\": \"https://h/p.zip\"}", "2.0.1", FAILS,
         "[json.exception.parse_error.101]"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A name of its own for each case, so that no case can be answered with the body of
        // another.
        const std::string name = "manifest" + std::to_string(n++) + ".json";
        server().put(name, c.body);
        const auto result = check("/files/" + name, c.local);
        switch (c.outcome) {
            case NEWER:
                EXPECT_EQ(result.error, std::nullopt);
                ASSERT_TRUE(result.manifest.has_value());
                // The whole manifest has to come back, including members the updater doesn't use,
                // such as notes and x.
                EXPECT_EQ(*result.manifest, Json::parse(c.body));
                break;
            case CURRENT:
                EXPECT_EQ(result.error, std::nullopt);
                EXPECT_FALSE(result.manifest.has_value());
                break;
            case FAILS:
                EXPECT_FALSE(result.manifest.has_value());
                ASSERT_TRUE(result.error.has_value());
                // The JSON library's messages go on with position details, so only their start is
                // compared; the updater's own texts have to match in full.
                if (c.error.rfind("[json", 0) == 0) {
                    EXPECT_EQ(result.error->rfind(c.error, 0), 0u) << *result.error;
                } else {
                    EXPECT_EQ(*result.error, c.error);
                }
                break;
        }
    }
    // Every request named the updater and nothing else.
    const auto requests = server().requests();
    // One request per check, with no retries. The log covers the server's whole life, which the
    // suite shares, so this test has to run before the others that send requests.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& line : requests) {
        // Takes what follows the tab, which is the User-Agent of the request.
        EXPECT_EQ(line.substr(line.find('\t') + 1), updater::USER_AGENT) << line;
    }
}

TEST_F(UpdaterNet, CheckReportsTheClientsErrors) {
    server().put("current.json", R"({"version": "3.0", "url": "https://h/p.zip"})");
    // Redirects are followed, but only to https: the same file arrives through /redirect and is
    // refused through /redirect-http. The last address fails before any TLS, as nothing accepts
    // the connection.
    const struct {
        const char* kind;
        std::string url;
        std::string error_start;  // empty: the manifest arrives
    } cases[] = {
        {"not found", server().url("/files/missing.json"), "The requested URL returned error: 404"},
        {"redirect followed", server().url("/redirect/files/current.json"), ""},
        {"redirect to plain http refused", server().url("/redirect-http/files/current.json"),
         "Protocol \"http\" not supported"},
        {"plain http address refused",
         "http://127.0.0.1:" + std::to_string(server().port()) + "/files/current.json",
         "Protocol \"http\" not supported"},
        {"nobody listening", "https://127.0.0.1:" + std::to_string(closed_port()) + "/x.json",
         "Failed to connect to 127.0.0.1 port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Calls the updater directly, because some addresses here don't belong to the HTTPS server
        // that the check() helper builds its URLs for.
        const auto result = updater::check(c.url, "2.0.1", FAST * 10, ca());
        if (c.error_start.empty()) {
            EXPECT_EQ(result.error, std::nullopt);
            EXPECT_TRUE(result.manifest.has_value());
            continue;
        }
        EXPECT_FALSE(result.manifest.has_value());
        ASSERT_TRUE(result.error.has_value());
        // rfind with position 0 tests for a prefix, as the client may add details such as the port
        // after this text.
        EXPECT_EQ(result.error->rfind(c.error_start, 0), 0u) << *result.error;
    }
}

TEST_F(UpdaterNet, CertificatesFromOtherAuthoritiesAreRefused) {
    server().put("good.json", R"({"version": "3.0", "url": "https://h/p.zip"})");
    // An empty path selects the system's CAs, which don't know the CA made for this run. Both the
    // check and the download are tried with each entry, since each takes its own CA argument.
    const struct {
        const char* kind;
        fs::path ca_file;
    } cases[] = {
        {"another test CA", server().other_ca_file()},
        {"the system's CAs", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto checked = updater::check(server().url("/files/good.json"), "2.0.1",
                                            updater::CHECK_TIMEOUT, c.ca_file);
        EXPECT_FALSE(checked.manifest.has_value());
        ASSERT_TRUE(checked.error.has_value());
        EXPECT_NE(checked.error->find("SSL certificate problem"), std::string::npos)
            << *checked.error;

        const auto downloaded =
            updater::download(package_manifest(), {}, {}, updater::DOWNLOAD_TIMEOUT, c.ca_file);
        ASSERT_TRUE(downloaded.error.has_value());
        EXPECT_NE(downloaded.error->find("SSL certificate problem"), std::string::npos)
            << *downloaded.error;
    }
    // The right CA is accepted, so the refusals above are about the certificate alone.
    EXPECT_TRUE(check("/files/good.json").manifest.has_value());
}

TEST_F(UpdaterNet, StalledServersEndWithinTheTimeOut) {
    using Clock = std::chrono::steady_clock;
    // One case for each stage at which a server can fall silent: before TLS is set up, before the
    // response headers, and in the middle of the body. The first uses the separate stall port,
    // which accepts connections but doesn't answer.
    const struct {
        const char* kind;
        bool download;
        std::string url;
    } cases[] = {
        {"TLS handshake never answered", false,
         "https://127.0.0.1:" + std::to_string(server().stall_port()) + "/x.json"},
        {"request never answered", false, server().url("/stall-headers")},
        {"body stops half way", true, server().url("/stall-body/package.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto start = Clock::now();
        std::optional<std::string> error;
        if (c.download) {
            std::vector<Progress> progress;
            // The manifest holds nothing but the url, and -1 rules out a cancel, so only the
            // time-out can end this download.
            const auto result = download(Json{{"url", c.url}}, progress, -1, FAST);
            error = result.error;
            // What arrived before the stall stays on disk.
            ASSERT_FALSE(progress.empty());
            // The package path is filled in even when the download fails, and the file holds
            // exactly the bytes last reported.
            EXPECT_EQ(fs::file_size(result.package), progress.back().received);
            EXPECT_LT(progress.back().received, package().size());
        } else {
            error = updater::check(c.url, "2.0.1", FAST, ca()).error;
        }
        const auto waited = Clock::now() - start;
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->empty());
        // The one-second time-out given ends the wait, not the default of 10 or 30 seconds, and
        // not a speed average that still remembers the fast start of the body.
        EXPECT_LT(waited, std::chrono::seconds(5)) << *error;
    }
}

TEST_F(UpdaterNet, DownloadStreamsVerifiesAndReportsProgress) {
    const std::string digest = sha256_hex(package());
    // An absent, empty or null digest means that no checksum is compared; a digest in either
    // letter case has to match.
    const struct {
        const char* kind;
        std::optional<Json> sha256;
    } cases[] = {
        {"lower-case digest", digest}, {"upper-case digest", upper(digest)},
        {"no digest", std::nullopt},   {"empty digest", ""},
        {"null digest", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Json manifest = package_manifest();
        // Set only when the case has a value, which keeps "no digest" apart from a digest that is
        // null.
        if (c.sha256) manifest["sha256"] = *c.sha256;
        std::vector<Progress> progress;
        const auto result = download(manifest, progress);
        ASSERT_EQ(result.error, std::nullopt);
        EXPECT_EQ(result.package.filename(), "update.zip");
        EXPECT_EQ(result.package.parent_path().parent_path(), fs::temp_directory_path());
        EXPECT_EQ(result.package.parent_path().filename().string().rfind("vandrel-update-", 0), 0u);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both packages, over a megabyte
        // each, on a mismatch.
        EXPECT_TRUE(file_bytes(result.package) == package());

        // With fewer calls the loop below would say little about streaming; a single call for the
        // whole package must not pass.
        ASSERT_GE(progress.size(), 4u);
        std::uint64_t previous = 0;
        for (const auto& p : progress) {
            // Strictly greater, so an empty piece must not be reported.
            EXPECT_GT(p.received, previous);
            EXPECT_LE(p.received - previous, updater::DOWNLOAD_PIECE_BYTES);
            EXPECT_EQ(p.total, package().size());
            previous = p.received;
        }
        EXPECT_EQ(previous, package().size());
    }
    // Each download has a folder of its own.
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        // Adds 1 for a name that starts with the prefix and 0 otherwise. The count is exact
        // because TMPDIR is a new folder for this test.
        folders += entry.path().filename().string().rfind("vandrel-update-", 0) == 0;
    }
    EXPECT_EQ(folders, std::size(cases));
}

TEST_F(UpdaterNet, ProgressTotalComesFromTheServerThenTheManifest) {
    // The Content-Length wins, then a positive number in the manifest's size, then 0 for unknown.
    // A size of -5 has to give 0 and not the huge value it would become as an unsigned number.
    const struct {
        const char* kind;
        const char* path;
        std::optional<Json> size;
        std::uint64_t total;
    } cases[] = {
        {"no length, no size", "/nolength/package.zip", std::nullopt, 0},
        {"no length, size given", "/nolength/package.zip", 5000000, 5000000},
        {"no length, size zero", "/nolength/package.zip", 0, 0},
        {"no length, size not a number", "/nolength/package.zip", "big", 0},
        {"no length, negative size", "/nolength/package.zip", -5, 0},
        {"length wins over size", "/files/package.zip", 5000000, package().size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Json manifest = package_manifest(c.path);
        if (c.size) manifest["size"] = *c.size;
        std::vector<Progress> progress;
        const auto result = download(manifest, progress);
        ASSERT_EQ(result.error, std::nullopt);
        ASSERT_FALSE(progress.empty());
        for (const auto& p : progress) EXPECT_EQ(p.total, c.total);
        // The manifest's size is for display only: with 5000000 given, the roughly 1 MiB package
        // still downloads without an error.
        EXPECT_EQ(progress.back().received, package().size());
    }
}

TEST_F(UpdaterNet, DamagedOrForeignPackagesAreRefused) {
    const std::string digest = sha256_hex(package());
    std::string flipped = digest;
    // Swaps one digit for another that is surely different: a 0 becomes 1, anything else becomes
    // 0. The digest keeps its length and stays valid hex.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    server().put("random.bin", random_bytes(3000, 3));
    // A ZIP's directory ends with a record of at least 22 bytes at the end of the file, so losing
    // 10 bytes breaks it although the member's data is whole.
    server().put("cut.zip", package().substr(0, package().size() - 10));
    server().put("empty.bin", "");
    // The first four cases serve the good package, so only the digest can fail them. A number as
    // digest is refused, not ignored as null is, and a leading space is not trimmed. The others
    // carry no digest, so the zip check or the server's answer has to stop them.
    const struct {
        const char* kind;
        const char* path;
        std::optional<Json> sha256;
        std::string error;
    } cases[] = {
        {"digest of something else", "/files/package.zip", sha256_hex("other"), DAMAGED},
        {"one digit wrong", "/files/package.zip", flipped, DAMAGED},
        {"digest not a text", "/files/package.zip", 12345, DAMAGED},
        {"digest with spaces", "/files/package.zip", " " + digest, DAMAGED},
        {"random bytes", "/files/random.bin", std::nullopt, NOT_A_ZIP},
        {"archive cut short", "/files/cut.zip", std::nullopt, NOT_A_ZIP},
        {"empty file", "/files/empty.bin", std::nullopt, NOT_A_ZIP},
        {"not found", "/files/missing.zip", std::nullopt, "The requested URL returned error: 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Json manifest = package_manifest(c.path);
        if (c.sha256) manifest["sha256"] = *c.sha256;
        std::vector<Progress> progress;
        const auto result = download(manifest, progress);
        // Compares the full text, including the 404 message, which the manifest test matches only
        // by its start.
        EXPECT_EQ(result.error, c.error);
        // The failed download stays in its folder.
        EXPECT_TRUE(fs::is_regular_file(result.package));
    }
}

TEST_F(UpdaterNet, CancelStopsBeforeTheNextPiece) {
    // The number is both when to cancel and how many progress calls are expected. With 2, two
    // pieces are reported and the question before the third ends the download.
    const struct {
        const char* kind;
        const char* path;
        int cancel_after;
    } cases[] = {
        {"before the first piece", "/files/package.zip", 0},
        {"after two pieces", "/files/package.zip", 2},
        {"after two pieces, no length", "/nolength/package.zip", 2},
        // The server sends half and then nothing: the cancel must not wait out the time-out.
        {"while the server stalls", "/stall-body/package.zip", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto start = std::chrono::steady_clock::now();
        std::vector<Progress> progress;
        const auto result = download(package_manifest(c.path), progress, c.cancel_after);
        EXPECT_EQ(result.error, CANCELLED);
        EXPECT_EQ(progress.size(), static_cast<std::size_t>(c.cancel_after));
        // Cancelling before the first piece leaves no progress entry, and the file then has to
        // exist with a size of 0.
        const std::uint64_t received = progress.empty() ? 0 : progress.back().received;
        EXPECT_EQ(fs::file_size(result.package), received);
        EXPECT_LT(received, package().size());
        // The limit has to stay below the default time-out this download runs with, or simply
        // waiting for the time-out would pass the stalled case too.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST_F(UpdaterNet, CancelAfterTheLastPieceStillCancels) {
    // The read that finds the end of the body is one more piece the user may cancel before.
    int asked_after_all = 0;
    std::uint64_t received = 0;
    // Calls the updater directly because the cancel here depends on bytes received, while the
    // helper counts progress calls.
    const auto result = updater::download(
        package_manifest(), [&](std::uint64_t r, std::uint64_t) { received = r; },
        [&] {
            // True only once the whole package has arrived. If the updater didn't ask again after
            // that, the download would succeed and the counter would stay 0.
            if (received == package().size()) ++asked_after_all;
            return received == package().size();
        },
        updater::DOWNLOAD_TIMEOUT, ca());
    EXPECT_EQ(result.error, CANCELLED);
    EXPECT_GE(asked_after_all, 1);
}
