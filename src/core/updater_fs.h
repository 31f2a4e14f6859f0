#pragma once
// File helpers of the updater that report failures as the system's own text.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::updater {

// Creates a new, uniquely named folder in the system's temporary folder whose name begins with
// `prefix`, readable only by this user where the system allows. On failure `error` says why.
std::optional<std::filesystem::path> make_unique_temp_folder(const std::string& prefix,
                                                             std::string& error);

// A file written from scratch; every step reports the system's error text.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::optional<std::string> open_new(const std::filesystem::path& path);
    std::optional<std::string> write(const char* data, std::size_t size);
    std::optional<std::string> close();

  private:
    std::FILE* _file = nullptr;
    std::filesystem::path _path;
};

// "<system message>: <path>"
std::string file_error_text(int error_number, const std::filesystem::path& path);

// The path as UTF-8 text.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace quorvel::updater
