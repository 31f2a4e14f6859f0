#include "core/cue_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

// The mean square a level in LUFS stands for (the inverse of -0.691 + 10 log10).
double energy_of(double lufs) {
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}

class Windows {
  public:
    Windows(const std::vector<float>& energy, std::size_t width) : _width(width) {
        _prefix.resize(energy.size() + 1, 0.0);
        for (std::size_t i = 0; i < energy.size(); ++i) _prefix[i + 1] = _prefix[i] + energy[i];
        _count = energy.size() >= width ? energy.size() - width + 1 : 0;
    }
    std::size_t count() const { return _count; }
    std::size_t width() const { return _width; }
    double mean(std::size_t start) const {
        return (_prefix[start + _width] - _prefix[start]) / static_cast<double>(_width);
    }
    // The end (in slices) of the last window that starts in [from, to] and reaches `energy`.
    std::optional<std::size_t> last_end_reaching(double energy, std::size_t from,
                                                 std::size_t to) const {
        if (_count == 0) return std::nullopt;
        for (std::size_t i = std::min(to, _count - 1) + 1; i-- > from;) {
            if (mean(i) >= energy) return i + _width;
        }
        return std::nullopt;
    }

  private:
    std::size_t _width;
    std::size_t _count = 0;
    std::vector<double> _prefix;
};

}  // namespace

std::optional<CuePoints> find_cue_points(const LevelTrace& trace, double integrated_lufs) {
    const double slice = trace.slice_seconds;
    if (!std::isfinite(integrated_lufs) || !(slice > 0.0)) return std::nullopt;
    // What is sound by either measure; the loudness alone for telling talk.
    std::vector<float> e = trace.energy;
    for (std::size_t j = 0; j < e.size() && j < trace.plain.size(); ++j)
        e[j] = std::max(e[j], trace.plain[j]);
    const auto width =
        static_cast<std::size_t>(std::max(1L, std::lround(CUE_WINDOW_SECONDS / slice)));
    const Windows windows(e, width);
    const Windows loudness(trace.energy, width);
    if (windows.count() == 0) return std::nullopt;
    const std::size_t n = e.size();
    const double at = integrated_lufs;
    const double cue_energy = energy_of(std::max(at + CUE_LU, CUE_FLOOR_LUFS));

    // A slice sounds when it reaches the cue level inside a window that does: a click alone
    // is not the start of a song.
    std::vector<std::size_t> sounding;
    std::optional<std::size_t> loud_window;
    for (std::size_t j = 0; j < n; ++j) {
        if (j < windows.count() && windows.mean(j) >= cue_energy) loud_window = j;
        if (loud_window && j - *loud_window < width && e[j] >= cue_energy) sounding.push_back(j);
    }
    if (sounding.empty()) return std::nullopt;
    const std::size_t first = sounding.front();
    std::size_t last = sounding.back();
    const double middle = (static_cast<double>(first) + static_cast<double>(last) + 1.0) / 2.0;
    for (std::size_t k = 1; k < sounding.size(); ++k) {
        const std::size_t before = sounding[k - 1];
        const auto gap = static_cast<double>(sounding[k] - before - 1) * slice;
        if (gap >= HIDDEN_GAP_SECONDS && static_cast<double>(before + 1) >= middle) {
            last = before;
            break;
        }
    }
    // One slice of room at each end, for the first edge of an attack and the last of a decay.
    const std::size_t in = first > 0 ? first - 1 : 0;
    const std::size_t out = std::min(n, last + 2);

    const auto end_reaching = [&](double lu) {
        return windows.last_end_reaching(energy_of(at + lu), first, last);
    };
    std::size_t segue = out;
    if (const auto s = end_reaching(SEGUE_LU)) {
        segue = std::min(*s, out);
        const double tail = static_cast<double>(out - segue) * slice;
        if (tail > LONG_TAIL_SECONDS) {
            const auto quieter = end_reaching(LONG_TAIL_SEGUE_LU);
            segue = quieter && static_cast<double>(out - std::min(*quieter, out)) * slice <=
                                   LONG_TAIL_SECONDS
                        ? std::min(*quieter, out)
                        : out;
        } else if (tail < SHORT_TAIL_SECONDS) {
            if (const auto decayed = end_reaching(SHORT_TAIL_SEGUE_LU))
                segue = std::max(segue, std::min(*decayed, out));
        }
    }
    // Near silence and sound again after it: talk, or a pause in the music, that nothing may
    // cover.
    const double dip = energy_of(at + TALK_DIP_LU);
    const double rise = energy_of(at + TALK_RISE_LU);
    bool dipped = false;
    for (std::size_t i = segue; i < loudness.count() && i + width <= out; ++i) {
        const double level = loudness.mean(i);
        if (level < dip) {
            dipped = true;
        } else if (dipped && level >= rise) {
            segue = out;
            break;
        }
    }
    segue = std::clamp(segue, in, out);

    CuePoints points;
    points.cue_in = static_cast<double>(in) * slice;
    points.segue = static_cast<double>(segue) * slice;
    points.cue_out = static_cast<double>(out) * slice;
    return points;
}

std::string cue_information(const std::optional<CuePoints>& cues, bool analysed) {
    if (!cues) {
        return analysed ? "Cue points: none, the file is silent." : "Cue points: not measured yet.";
    }
    return "Cue-in: " + cue_time_text(cues->cue_in) + ". Segue: " + cue_time_text(cues->segue) +
           ". Cue-out: " + cue_time_text(cues->cue_out) + ".";
}

std::string cue_seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::max(0.0, seconds));
    return text;
}

std::string cue_time_text(double seconds) {
    const long long hundredths = std::llround(std::max(0.0, seconds) * 100.0);
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%02lld", hundredths / 6000,
                  (hundredths / 100) % 60, hundredths % 100);
    return text;
}

}  // namespace quorvel
