/*
 * Builds an archive from a list of files, folders and links, storing the kind of each as Unix mode
 * bits so that an unpacker can tell them apart.
 */
#pragma once
// Writes ZIP archives for the updater tests with libzip, member names exactly as given.
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::test {

struct ZipMember {
    enum class Kind { File, Folder, Link };
    std::string name;
    std::string data;  // the file's bytes, or the link's target
    Kind kind = Kind::File;
};

inline ZipMember member_file(std::string name, std::string data = "x") {
    return {std::move(name), std::move(data), ZipMember::Kind::File};
}
inline ZipMember member_folder(std::string name) {
    return {std::move(name), {}, ZipMember::Kind::Folder};
}
inline ZipMember member_link(std::string name, std::string target) {
    return {std::move(name), std::move(target), ZipMember::Kind::Link};
}

// libzip reads the members' data only in zip_close, so the list has to stay unchanged until then.
// An existing file is replaced.
inline void write_zip(const std::filesystem::path& file, const std::vector<ZipMember>& members) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& member : members) {
        zip_source_t* source =
            zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive owns the source only after a successful add; before that it has to be
            // freed here.
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed for " + member.name);
        }
        // The file type and permissions go into the upper 16 bits of the attributes: 0100644 is
        // 0x81A4, stored as 0x81A40000.
        zip_uint32_t mode = 0100644;
        if (member.kind == ZipMember::Kind::Folder) mode = 040755;
        if (member.kind == ZipMember::Kind::Link) mode = 0120777;
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, mode << 16);
    }
    if (zip_close(archive) != 0) {
        // A failed close leaves the archive open, so it still has to be released.
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
}

}  // namespace quorvel::test
