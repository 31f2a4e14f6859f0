#include "core/loudness_cache.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/json_depth.h"
#include "core/paths.h"

namespace quorvel {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no infinity: silence is written as null and read back as minus infinity.
Json level_json(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

std::optional<double> level_from(const Json& value) {
    if (value.is_null()) return -std::numeric_limits<double>::infinity();
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

// {"in": s, "segue": s, "out": s} with in <= segue <= out, or null for none.
Json cues_json(const std::optional<CuePoints>& cues) {
    if (!cues) return Json(nullptr);
    Json o = Json::object();
    o["in"] = cues->cue_in;
    o["segue"] = cues->segue;
    o["out"] = cues->cue_out;
    return o;
}

std::optional<CuePoints> cues_from(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    const Json in = o.value("in", Json());
    const Json segue = o.value("segue", Json());
    const Json out = o.value("out", Json());
    if (!in.is_number() || !segue.is_number() || !out.is_number()) return std::nullopt;
    CuePoints cues{in.get<double>(), segue.get<double>(), out.get<double>()};
    if (!std::isfinite(cues.cue_in) || !std::isfinite(cues.cue_out) || cues.cue_in < 0.0 ||
        cues.segue < cues.cue_in || cues.cue_out < cues.segue)
        return std::nullopt;
    return cues;
}

}  // namespace

LoudnessCache::LoudnessCache(std::optional<std::filesystem::path> file)
    : _file(file ? std::move(*file) : app_data_dir() / "loudness.json") {
    load();
}

void LoudnessCache::load() {
    std::map<std::string, Entry> entries;
    std::string text;
    if (read_whole_file(_file, text) && json_depth_within(text)) {
        const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        const auto files = doc.is_object() ? doc.find("files") : doc.end();
        if (files != doc.end() && files->is_object()) {
            for (const auto& [path, e] : files->items()) {
                if (!e.is_object()) continue;
                const Json size = e.value("size", Json());
                const Json modified = e.value("modified_ns", Json());
                const Json range = e.value("range", Json());
                const auto integrated = level_from(e.value("integrated", Json("")));
                const auto peak = level_from(e.value("true_peak", Json("")));
                if (!size.is_number_unsigned() || !modified.is_number_integer() ||
                    !range.is_number() || !integrated || !peak)
                    continue;  // a damaged entry is measured again
                Entry entry{FileStamp{size.get<std::uintmax_t>(), modified.get<std::int64_t>()},
                            {Loudness{*integrated, range.get<double>(), *peak}, std::nullopt}};
                const auto cues = e.find("cues");
                if (cues == e.end()) {
                    entry.looked_for_cues = false;
                } else if (!cues->is_null()) {
                    entry.analysis.cues = cues_from(*cues);
                    // Points that make no sense are looked for again.
                    entry.looked_for_cues = entry.analysis.cues.has_value();
                }
                entries[path] = std::move(entry);
            }
        }
    }
    std::lock_guard guard(_lock);
    _entries = std::move(entries);
}

bool LoudnessCache::save() const {
    std::string text;
    {
        std::lock_guard guard(_lock);
        Json files = Json::object();
        for (const auto& [path, e] : _entries) {
            Json o = Json::object();
            o["size"] = e.stamp.size;
            o["modified_ns"] = e.stamp.modified_ns;
            const Loudness& l = e.analysis.loudness;
            o["integrated"] = level_json(l.integrated_lufs);
            o["range"] = l.range_lu;
            o["true_peak"] = level_json(l.true_peak_dbtp);
            if (e.looked_for_cues) o["cues"] = cues_json(e.analysis.cues);
            files[path] = std::move(o);
        }
        Json doc = Json::object();
        doc["files"] = std::move(files);
        // Invalid UTF-8 (possible in Linux file names) is replaced rather than failing the save.
        text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    }
    return atomic_write_file(_file, _file.parent_path() / "loudness.tmp",
                             to_platform_line_ends(text));
}

std::optional<FileAnalysis> LoudnessCache::find(const std::string& path,
                                                const FileStamp& stamp) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    if (it == _entries.end() || it->second.stamp != stamp || !it->second.looked_for_cues)
        return std::nullopt;
    return it->second.analysis;
}

std::optional<Loudness> LoudnessCache::latest(const std::string& path) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    if (it == _entries.end()) return std::nullopt;
    return it->second.analysis.loudness;
}

std::optional<CuePoints> LoudnessCache::latest_cues(const std::string& path) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    if (it == _entries.end()) return std::nullopt;
    return it->second.analysis.cues;
}

void LoudnessCache::store(const std::string& path, const FileStamp& stamp,
                          const FileAnalysis& analysis) {
    std::lock_guard guard(_lock);
    _entries[path] = Entry{stamp, analysis, true};
}

std::size_t LoudnessCache::size() const {
    std::lock_guard guard(_lock);
    return _entries.size();
}

}  // namespace quorvel
