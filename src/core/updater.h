#pragma once
// The window-free half of the online updater: asks the update server for its manifest, downloads
// and verifies the package, unpacks it and starts the script that replaces the program after it
// exits. It keeps no state between calls and starts no threads of its own.
//
// Thread use: `check` and `download` block and belong on worker threads; `download` calls its
// progress callback and cancel query on the calling thread. `install` runs on the UI thread.
// Every failure comes back as a sentence meant for the user, to be logged and announced unchanged.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

using Json = nlohmann::ordered_json;

namespace updater {

// Sent as the "User-Agent" header of every request.
inline constexpr const char* USER_AGENT = "Vandrel-Updater/1.0";
inline constexpr const char* MANIFEST_PATH = "/updates/quorvel.json";
// "https://" + the update server's host chosen when building + MANIFEST_PATH.
extern const char* const MANIFEST_URL;

inline constexpr std::chrono::seconds CHECK_TIMEOUT{10};
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{30};
// The package is streamed to disk and hashed in pieces no larger than this.
inline constexpr std::size_t DOWNLOAD_PIECE_BYTES = 262144;

inline constexpr const char* DOWNLOAD_FOLDER_PREFIX = "vandrel-update-";
inline constexpr const char* INSTALL_FOLDER_PREFIX = "vandrel-install-";
inline constexpr const char* PACKAGE_FILE_NAME = "update.zip";
inline constexpr const char* SCRIPT_FILE_NAME = "install_update.cmd";

// Every run of decimal digits, in order: "release-2.1-beta3" gives 2, 1, 3. A run too large for
// 64 bits counts as the largest 64-bit number.
std::vector<std::uint64_t> version_tuple(std::string_view version);

// True when `remote` is strictly greater than `local`, the shorter sequence padded with zeros.
bool is_newer(std::string_view remote, std::string_view local);

struct CheckResult {
    std::optional<Json> manifest;  // set only when it announces a newer version
    std::optional<std::string> error;
};

// Fetches the manifest and gives it back when it announces a version newer than
// `current_version`. `timeout` bounds the connection and every wait for data. `ca_file` replaces
// the system's trusted certificates; only tests pass it. Verification is never switched off.
CheckResult check(const std::string& manifest_url, std::string_view current_version,
                  std::chrono::seconds timeout = CHECK_TIMEOUT,
                  const std::filesystem::path& ca_file = {});

// (bytes received so far, total bytes or 0 when neither the server nor the manifest says)
using ProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;
// Returns true once the user has cancelled.
using CancelQuery = std::function<bool()>;

struct DownloadResult {
    // The verified "update.zip"; after a failure the partial file, once it was created.
    std::filesystem::path package;
    std::optional<std::string> error;
};

// Streams the manifest's "url" into "update.zip" in a new "vandrel-update-" temporary folder,
// checks its "sha256" (when given) and that it is a ZIP archive. The cancel query is asked before
// each piece is taken (and while waiting for data); once it says true no progress call follows.
// A failed or cancelled download leaves its partial file behind.
DownloadResult download(const Json& manifest, const ProgressCallback& progress = {},
                        const CancelQuery& cancel = {},
                        std::chrono::seconds timeout = DOWNLOAD_TIMEOUT,
                        const std::filesystem::path& ca_file = {});

// Starts the written script; returns a sentence for the user when it could not.
using ScriptLauncher = std::function<std::optional<std::string>(
    const std::filesystem::path& script, const std::filesystem::path& working_folder)>;

// Unpacks the package into a new "vandrel-install-" temporary folder after checking that no
// member lands outside it, finds the folder holding `exe_name`, writes "install_update.cmd" and
// starts it. Without `program_folder` the running executable's folder is replaced. Returns the
// failure sentence, or nothing when the script runs: the caller must then quit at once.
// Tests pass their own launcher; the program uses the system's.
std::optional<std::string> install(const std::filesystem::path& package,
                                   const std::string& exe_name,
                                   const std::vector<std::string>& kept_names = {},
                                   const std::filesystem::path& program_folder = {},
                                   const ScriptLauncher& launch = {});

// ---- Internal steps, visible for the tests ----

// Reads a manifest body: the check's rules after the transfer.
CheckResult _evaluate_manifest(std::string_view body, std::string_view current_version);

// Checks every member of `package` against `folder` (an existing, empty folder) and only then
// extracts them all into it. Returns the failure sentence.
std::optional<std::string> _unpack(const std::filesystem::path& package,
                                   const std::filesystem::path& folder);

// True when the file opens as a ZIP archive (a valid end-of-archive record and directory).
bool _is_zip_archive(const std::filesystem::path& file);

// The first of `root` and its sub-folders (ordered by path, folder name by folder name, letter
// case ignored; a folder before the folders inside it) that directly holds a file `exe_name`.
std::optional<std::filesystem::path> _find_program_folder(const std::filesystem::path& root,
                                                          const std::string& exe_name);

// The text of "install_update.cmd": UTF-8, CR LF after every line.
std::string _install_script(std::vector<std::uint64_t> wait_pids, const std::string& exe_name,
                            const std::filesystem::path& source_folder,
                            const std::filesystem::path& program_folder,
                            const std::vector<std::string>& kept_names,
                            const std::filesystem::path& package);

}  // namespace updater
}  // namespace quorvel
