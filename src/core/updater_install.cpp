// Unpacking the update package safely, finding the program folder in it and writing the script
// that copies it over the installed program.
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "process_launch.h"
#include "updater.h"
#include "updater_fs.h"

namespace quorvel::updater {

namespace {

namespace fs = std::filesystem;
using Parts = std::vector<fs::path>;

// A link target longer than this is not a path anyone packs on purpose.
constexpr zip_uint64_t MAX_LINK_TARGET_BYTES = 4096;
// Links followed while resolving one path; more means a loop.
constexpr int MAX_LINK_HOPS = 40;
constexpr unsigned UNIX_FILE_TYPE_MASK = 0170000;
constexpr unsigned UNIX_SYMLINK = 0120000;

struct ArchiveDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDeleter>;

struct MemberFileDeleter {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Archive open_archive(const fs::path& file, std::string& error) {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
#ifdef _WIN32
    zip_source_t* source = zip_source_win32w_create(file.c_str(), 0, -1, &zip_error);
#else
    zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, &zip_error);
#endif
    zip_t* archive = nullptr;
    if (source) {
        archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
        if (!archive) zip_source_free(source);
    }
    if (!archive) error = zip_error_strerror(&zip_error);
    zip_error_fini(&zip_error);
    return Archive(archive);
}

// Reads a whole member, at most `limit` bytes (more is a failure).
std::optional<std::string> read_member(zip_t* archive, zip_uint64_t index, zip_uint64_t limit,
                                       std::string& error) {
    std::unique_ptr<zip_file_t, MemberFileDeleter> member(zip_fopen_index(archive, index, 0));
    if (!member) {
        error = zip_strerror(archive);
        return std::nullopt;
    }
    std::string data;
    char buffer[4096];
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof(buffer));
        if (n < 0) {
            error = zip_file_strerror(member.get());
            return std::nullopt;
        }
        if (n == 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > limit) {
            error = "Link target too long.";
            return std::nullopt;
        }
    }
}

bool is_root_part(const fs::path& part) {
    return part.has_root_name() || part.has_root_directory();
}

Parts parts_of(const fs::path& path) {
    return Parts(path.begin(), path.end());
}

fs::path join(const Parts& parts) {
    fs::path result;
    for (const auto& part : parts) result /= part;
    return result;
}

// Member names come from archives made anywhere: a backslash separates folders too.
std::string with_forward_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool is_inside(const Parts& path, const Parts& folder) {
    return path.size() >= folder.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

std::string relative_key(const Parts& path, const Parts& folder) {
    std::string key;
    for (std::size_t i = folder.size(); i < path.size(); ++i) {
        if (!key.empty()) key += '/';
        key += path_utf8(path[i]);
    }
    return key;
}

// Resolves a path the way the file system will once everything is unpacked: "." and ".."
// steps, the archive's own links, which do not exist on disk before extraction, and the links
// on disk outside the unpacking folder. The folder itself is fresh and canonical, so inside it
// only the archive's links count.
class Resolver {
  public:
    explicit Resolver(Parts root) : _root(std::move(root)) {}

    void add_link(std::string key, fs::path target) { _links[std::move(key)] = std::move(target); }
    const Parts& root() const { return _root; }

    // `start` is where relative steps begin; an absolute `path` stands for itself.
    std::optional<Parts> resolve(Parts start, const fs::path& path, bool follow_last) const {
        int hops = 0;
        std::deque<fs::path> pending;
        Parts current = std::move(start);
        push_path(current, pending, path);
        while (!pending.empty()) {
            fs::path part = std::move(pending.front());
            pending.pop_front();
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!current.empty() && !is_root_part(current.back())) current.pop_back();
                continue;
            }
            current.push_back(part);
            if (!follow_last && pending_is_empty_tail(pending)) continue;
            std::optional<fs::path> target;
            if (is_inside(current, _root)) {
                auto link = _links.find(relative_key(current, _root));
                if (link != _links.end()) target = link->second;
            } else {
                // Outside the unpacking folder the links on disk are the ones that count: a
                // path may leave through one and seem to come back by its name alone.
                std::error_code ec;
                const fs::path here = join(current);
                if (fs::is_symlink(here, ec)) {
                    target = fs::read_symlink(here, ec);
                    if (ec) return std::nullopt;
                }
            }
            if (!target) continue;
            if (++hops > MAX_LINK_HOPS) return std::nullopt;
            current.pop_back();
            push_path(current, pending, *target);
        }
        return current;
    }

  private:
    static bool pending_is_empty_tail(const std::deque<fs::path>& pending) {
        return std::all_of(pending.begin(), pending.end(),
                           [](const fs::path& p) { return p.empty() || p == "."; });
    }

    // Queues the steps of `path` ahead of what is still pending; an absolute path first jumps
    // to its root.
    static void push_path(Parts& current, std::deque<fs::path>& pending, const fs::path& path) {
        Parts parts = parts_of(path);
        auto first_step = parts.begin();
        if (path.has_root_name() || path.has_root_directory()) {
            current.clear();
            while (first_step != parts.end() && is_root_part(*first_step)) {
                current.push_back(*first_step++);
            }
        }
        pending.insert(pending.begin(), first_step, parts.end());
    }

    Parts _root;
    std::map<std::string, fs::path> _links;
};

struct Member {
    zip_uint64_t index = 0;
    std::string name;  // as stored in the archive, for messages
    fs::path path;     // the name with forward slashes
    bool is_folder = false;
    std::optional<fs::path> link_target;
    Parts destination;
};

std::string unsafe(const std::string& name) {
    return "The update zip contains an unsafe path: " + name;
}

// Reads the member list and checks every destination before anything is written.
std::optional<std::string> plan_members(zip_t* archive, const Parts& root,
                                        std::vector<Member>& members) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return std::string(zip_strerror(archive));
    Resolver resolver(root);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
        if (!raw) return std::string(zip_strerror(archive));
        Member member;
        member.index = i;
        member.name = raw;
        const std::string name = with_forward_slashes(member.name);
        member.is_folder = !name.empty() && name.back() == '/';
        member.path = fs::path(std::u8string(name.begin(), name.end()));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX &&
            ((attributes >> 16) & UNIX_FILE_TYPE_MASK) == UNIX_SYMLINK) {
            std::string error;
            auto target = read_member(archive, i, MAX_LINK_TARGET_BYTES, error);
            if (!target) return error;
            const std::string slashed = with_forward_slashes(*target);
            member.link_target = fs::path(std::u8string(slashed.begin(), slashed.end()));
            // Where the link itself will sit, taking only "." and ".." into account.
            auto place = Resolver(root).resolve(root, member.path, false);
            if (!place || !is_inside(*place, root) || place->size() == root.size() ||
                member.link_target->empty()) {
                return unsafe(member.name);
            }
            resolver.add_link(relative_key(*place, root), *member.link_target);
        }
        members.push_back(std::move(member));
    }
    for (auto& member : members) {
        const bool is_link = member.link_target.has_value();
        auto destination = resolver.resolve(root, member.path, !is_link);
        if (!destination || !is_inside(*destination, root)) return unsafe(member.name);
        if (is_link) {
            // A link placed through another link would not sit where it was checked.
            auto plain = Resolver(root).resolve(root, member.path, false);
            if (!plain || *plain != *destination) return unsafe(member.name);
            Parts folder(destination->begin(), destination->end() - 1);
            auto target = resolver.resolve(folder, *member.link_target, true);
            if (!target || !is_inside(*target, root)) return unsafe(member.name);
        }
        member.destination = std::move(*destination);
    }
    return std::nullopt;
}

std::optional<std::string> extract_member(zip_t* archive, const Member& member) {
    const fs::path destination = join(member.destination);
    std::error_code ec;
    if (member.is_folder) {
        fs::create_directories(destination, ec);
        if (ec) return ec.message() + ": " + path_utf8(destination);
        return std::nullopt;
    }
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return ec.message() + ": " + path_utf8(destination.parent_path());
    std::unique_ptr<zip_file_t, MemberFileDeleter> input(zip_fopen_index(archive, member.index, 0));
    if (!input) return std::string(zip_strerror(archive));
    OutputFile output;
    if (auto error = output.open_new(destination)) {
        // A later member of the same name replaces the earlier one, as unpacking tools do.
        fs::remove(destination, ec);
        if (ec || output.open_new(destination)) return error;
    }
    std::vector<char> buffer(65536);
    for (;;) {
        const zip_int64_t n = zip_fread(input.get(), buffer.data(), buffer.size());
        if (n < 0) return std::string(zip_file_strerror(input.get()));
        if (n == 0) break;
        if (auto error = output.write(buffer.data(), static_cast<std::size_t>(n))) return error;
    }
    return output.close();
}

std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// In a command script "%" starts a variable; doubling it keeps it literal.
std::string cmd_literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// A folder path without a trailing separator, so that `"{0}"` does not end in `\"`.
fs::path without_trailing_separator(fs::path folder) {
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

}  // namespace

bool _is_zip_archive(const fs::path& file) {
    std::string error;
    return open_archive(file, error) != nullptr;
}

std::optional<fs::path> _find_program_folder(const fs::path& root, const std::string& exe_name) {
    std::error_code ec;
    std::vector<std::pair<std::vector<std::string>, fs::path>> folders;
    folders.push_back({{}, root});
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
        std::vector<std::string> key;
        for (const auto& part : it->path().lexically_relative(root)) {
            key.push_back(lower_ascii(path_utf8(part)));
        }
        folders.push_back({std::move(key), it->path()});
    }
    // Names compared one folder level at a time, so "a" and everything in it come before "a b";
    // the exact spelling only breaks ties between names that differ in case.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    for (const auto& [key, folder] : folders) {
        if (fs::is_regular_file(folder / exe_name, ec)) return folder;
    }
    return std::nullopt;
}

std::string _install_script(std::vector<std::uint64_t> wait_pids, const std::string& exe_name,
                            const fs::path& source_folder, const fs::path& program_folder,
                            const std::vector<std::string>& kept_names, const fs::path& package) {
    std::sort(wait_pids.begin(), wait_pids.end());
    wait_pids.erase(std::unique(wait_pids.begin(), wait_pids.end()), wait_pids.end());
    const std::string exe = cmd_literal(exe_name);
    std::string excluded;
    for (const auto& name : kept_names) {
        if (!excluded.empty()) excluded += ' ';
        excluded += '"' + cmd_literal(name) + '"';
    }
    if (excluded.empty()) excluded = "\"-\"";
    const fs::path target = without_trailing_separator(program_folder);

    std::string script;
    auto line = [&script](const std::string& text) { script += text + "\r\n"; };
    line("@echo off");
    line("chcp 65001 >nul");
    for (std::uint64_t pid : wait_pids) {
        const std::string id = std::to_string(pid);
        line(":wait" + id);
        line("tasklist /FI \"PID eq " + id + "\" /FI \"IMAGENAME eq " + exe +
             "\" /NH 2>nul | find \" " + id + " \" >nul && (ping -n 2 127.0.0.1 >nul & goto wait" +
             id + ")");
    }
    line("robocopy \"" + cmd_literal(path_utf8(without_trailing_separator(source_folder))) +
         "\" \"" + cmd_literal(path_utf8(target)) + "\" /E /R:5 /W:1 /XD " + excluded + " /XF " +
         excluded + " >nul");
    line("start \"\" \"" + cmd_literal(path_utf8(target / exe_name)) + "\"");
    line("del \"" + cmd_literal(path_utf8(package)) + "\" >nul 2>nul");
    return script;
}

std::optional<std::string> _unpack(const fs::path& package, const fs::path& folder) {
    std::error_code ec;
    // The canonical form, so that the containment check compares the names the system will use.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return ec.message() + ": " + path_utf8(folder);
    std::string error;
    Archive archive = open_archive(package, error);
    if (!archive) return error;
    std::vector<Member> members;
    const Parts root_parts = parts_of(root);
    if (auto failure = plan_members(archive.get(), root_parts, members)) return failure;

    for (const auto& member : members) {
        // The unpacking folder itself ("" or "./") is already there.
        if (member.link_target || member.destination.size() == root_parts.size()) continue;
        if (auto failure = extract_member(archive.get(), member)) return failure;
    }
    // Links last: until then every write above lands exactly where it was checked.
    for (const auto& member : members) {
        if (!member.link_target) continue;
        fs::path link_target = *member.link_target;
        link_target.make_preferred();
        const fs::path place = join(member.destination);
        fs::create_directories(place.parent_path(), ec);
        fs::create_symlink(link_target, place, ec);
        if (ec) return ec.message() + ": " + path_utf8(place);
    }
    return std::nullopt;
}

std::optional<std::string> install(const fs::path& package, const std::string& exe_name,
                                   const std::vector<std::string>& kept_names,
                                   const fs::path& program_folder, const ScriptLauncher& launch) {
    std::error_code ec;
    fs::path target = program_folder;
    if (target.empty()) {
        auto exe = running_executable_path();
        if (!exe) return std::string("The program's own folder could not be found.");
        target = exe->parent_path();
    }
    target = fs::absolute(target, ec);
    if (ec) return ec.message();
    const fs::path package_path = fs::absolute(package, ec);
    if (ec) return ec.message();

    std::string error;
    auto folder = make_unique_temp_folder(INSTALL_FOLDER_PREFIX, error);
    if (!folder) return error;
    const fs::path root = *folder;
    if (auto failure = _unpack(package_path, root)) return failure;

    auto source = _find_program_folder(root, exe_name);
    if (!source) return "The update does not contain " + exe_name + ".";

    std::vector<std::uint64_t> pids{current_process_id()};
    if (auto parent = parent_process_id()) pids.push_back(*parent);
    const std::string script =
        _install_script(pids, exe_name, *source, target, kept_names, package_path);
    const fs::path script_path = root / SCRIPT_FILE_NAME;
    OutputFile output;
    if (auto failure = output.open_new(script_path)) return failure;
    if (auto failure = output.write(script.data(), script.size())) return failure;
    if (auto failure = output.close()) return failure;

    return launch ? launch(script_path, root) : launch_install_script(script_path, root);
}

}  // namespace quorvel::updater
