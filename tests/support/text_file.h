#pragma once
// A whole text file read for a test's check or failure message.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::test {

// The file's contents; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvel::test
