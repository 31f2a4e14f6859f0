/*
 * Translates analyses to and from JSON entries and answers lookups over the stamped cache. find
 * insists on the file's stamp and on a finished search for cue points, while the latest functions
 * ask for neither. Reading judges loudness and cue points apart: senseless cue points leave the
 * loudness usable, and only make find answer nothing.
 */
#include "core/loudness_cache.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/paths.h"

namespace quorvel {

namespace {

// JSON has no infinity: silence is written as null and read back as minus infinity.
Json level_json(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Nothing means a damaged value, which must stay distinct from the minus infinity of silence.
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
    // Needed before the lookups below, as value() throws on anything but an object.
    if (!o.is_object()) return std::nullopt;
    const Json in = o.value("in", Json());
    const Json segue = o.value("segue", Json());
    const Json out = o.value("out", Json());
    if (!in.is_number() || !segue.is_number() || !out.is_number()) return std::nullopt;
    CuePoints cues{in.get<double>(), segue.get<double>(), out.get<double>()};
    // Equal points pass, so 0, 0, 0 is accepted; in 2, segue 180, out 178 is refused because the
    // end comes before the segue.
    if (!std::isfinite(cues.cue_in) || !std::isfinite(cues.cue_out) || cues.cue_in < 0.0 ||
        cues.segue < cues.cue_in || cues.cue_out < cues.segue)
        return std::nullopt;
    return cues;
}

}  // namespace

void LoudnessCodec::write(Json& o, const Value& value) {
    const Loudness& l = value.analysis.loudness;
    o["integrated"] = level_json(l.integrated_lufs);
    o["range"] = l.range_lu;
    o["true_peak"] = level_json(l.true_peak_dbtp);
    // The key is left out, not set to null, when no search was made: null says that a search found
    // none, and read() relies on the difference.
    if (value.looked_for_cues) o["cues"] = cues_json(value.analysis.cues);
}

std::optional<LoudnessCodec::Value> LoudnessCodec::read(const Json& e) {
    const Json range = e.value("range", Json());
    // The default is a text so that a missing key reads as damage; a null default would turn it
    // into silence.
    const auto integrated = level_from(e.value("integrated", Json("")));
    const auto peak = level_from(e.value("true_peak", Json("")));
    if (!range.is_number() || !integrated || !peak) return std::nullopt;
    // Starts as "looked for, none found", which is what a null under "cues" means; the branches
    // below handle a missing key and stored points.
    Value value{{Loudness{*integrated, range.get<double>(), *peak}, std::nullopt}, true};
    const auto cues = e.find("cues");
    if (cues == e.end()) {
        value.looked_for_cues = false;
    } else if (!cues->is_null()) {
        value.analysis.cues = cues_from(*cues);
        // Points that make no sense are looked for again.
        value.looked_for_cues = value.analysis.cues.has_value();
    }
    return value;
}

LoudnessCache::LoudnessCache(std::optional<std::filesystem::path> file)
    : _entries(file ? std::move(*file) : app_data_dir() / "loudness.json") {}

std::optional<FileAnalysis> LoudnessCache::find(const std::string& path,
                                                const FileStamp& stamp) const {
    const auto value = _entries.find(path, stamp);
    // An entry with loudness alone counts as not found here, although latest() still gives its
    // loudness.
    if (!value || !value->looked_for_cues) return std::nullopt;
    return value->analysis;
}

std::optional<Loudness> LoudnessCache::latest(const std::string& path) const {
    std::optional<Loudness> loudness;
    _entries.visit_latest(path,
                          [&](const LoudnessCodec::Value& v) { loudness = v.analysis.loudness; });
    return loudness;
}

std::optional<CuePoints> LoudnessCache::latest_cues(const std::string& path) const {
    std::optional<CuePoints> cues;
    // Nothing can mean that there is no entry, that no cue points were found, or that they were
    // not looked for; this answer does not tell them apart.
    _entries.visit_latest(path, [&](const LoudnessCodec::Value& v) { cues = v.analysis.cues; });
    return cues;
}

void LoudnessCache::store(const std::string& path, const FileStamp& stamp,
                          const FileAnalysis& analysis) {
    // Marked as looked for even when the analysis has no cue points, so a silent file is found
    // next time instead of being analysed at every lookup.
    _entries.store(path, stamp, LoudnessCodec::Value{analysis, true});
}

}  // namespace quorvel
