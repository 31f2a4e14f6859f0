// Update archives with any member names and links: unpacking either refuses the archive before
// writing anything or puts every member, and every link's target, inside the unpacking folder.
//
// An input is a list of lines, one member each: "D name" a folder, "L name<TAB>target" a link,
// anything else a file. The archive is built with libzip and unpacked for real, so the check
// below looks at what the file system holds afterwards, not at the updater's own reasoning.
//
// The unpacking folder sits deep inside a scratch folder and absolute names are re-rooted
// into that scratch folder, so a member that escapes lands where the check sees it instead of
// anywhere on the machine; inputs with more parent steps than that depth are skipped.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/updater.h"
#include "fuzz_support.h"
#include "updater_support/zip_builder.h"

namespace fs = std::filesystem;
using namespace quorvel;
using quorvel::test::ZipMember;

namespace {

constexpr int DEPTH = 64;  // folders between the scratch folder and the unpacking folder
constexpr int MAX_PARENT_STEPS = 24;
constexpr std::size_t MAX_MEMBERS = 16;

struct Sandbox {
    fs::path top;     // everything this target writes lies below it
    fs::path deep;    // the package file's folder
    fs::path unpack;  // the unpacking folder
};

const Sandbox& sandbox() {
    static const Sandbox box = [] {
        Sandbox b;
        b.top = fuzz::scratch() / "archive";
        b.deep = b.top;
        for (int i = 0; i < DEPTH; ++i) b.deep /= "d";
        b.unpack = b.deep / "unpack";
        fs::create_directories(b.unpack);
        b.unpack = fs::canonical(b.unpack);
        b.deep = b.unpack.parent_path();
        b.top = fs::canonical(b.top);
        return b;
    }();
    return box;
}

// Absolute names point into the scratch folder instead of the machine's root.
std::string rerooted(std::string name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return sandbox().top.string() + name;
    return name;
}

int parent_steps(std::string_view text) {
    int n = 0;
    for (std::size_t at = text.find(".."); at != std::string_view::npos;
         at = text.find("..", at + 1))
        ++n;
    return n;
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find('\0') != std::string_view::npos) return 0;  // no name can hold a NUL
    if (parent_steps(input) > MAX_PARENT_STEPS) return 0;
    const Sandbox& box = sandbox();

    std::vector<ZipMember> members;
    std::set<std::string> names;
    std::size_t start = 0;
    while (start <= input.size() && members.size() < MAX_MEMBERS) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2) continue;
        const char kind = line[0];
        std::string_view rest = line.substr(1);
        std::string target;
        if (kind == 'L') {
            const std::size_t tab = rest.find('\t');
            if (tab == std::string_view::npos) continue;
            target = rerooted(std::string(rest.substr(tab + 1)));
            rest = rest.substr(0, tab);
        }
        std::string name = rerooted(std::string(rest));
        if (name.empty() || !names.insert(name).second) continue;
        if (kind == 'L') {
            if (target.empty()) continue;
            members.push_back(test::member_link(std::move(name), std::move(target)));
        } else if (kind == 'D') {
            members.push_back(test::member_folder(std::move(name)));
        } else {
            members.push_back(test::member_file(std::move(name), "data"));
        }
    }
    if (members.empty()) return 0;

    const fs::path package = box.deep / "update.zip";
    try {
        test::write_zip(package, members);
    } catch (const std::exception&) {
        return 0;  // libzip would not write these names; nothing to unpack
    }
    const auto failure = updater::_unpack(package, box.unpack);

    // Nothing outside the unpacking folder but the folders leading to it and the package.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(box.top, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) fuzz::broken("the scratch folder cannot be read");
        const fs::path& p = it->path();
        if (inside(p, box.unpack)) continue;
        const bool leads_there =
            inside(box.unpack, p) && it->is_directory(ec) && !it->is_symlink(ec);
        fuzz::check(leads_there || p == package, "something was written outside: " + p.string());
    }
    if (failure && failure->starts_with("The update zip contains an unsafe path: ")) {
        fuzz::check(fs::is_empty(box.unpack, ec), "a refused archive left files behind");
    } else if (!failure) {
        // Every link, followed by the system, stays inside.
        for (auto it = fs::recursive_directory_iterator(box.unpack, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec)) continue;
            const fs::path resolved = fs::weakly_canonical(it->path(), ec);
            fuzz::check(
                ec || inside(resolved, box.unpack),
                "a link leads outside: " + it->path().string() + " -> " + resolved.string());
        }
    }
    fs::remove_all(box.unpack, ec);
    fs::create_directory(box.unpack, ec);
    fs::remove(package, ec);
    return 0;
}
