#include "track_dialogs_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/config.h"

namespace quorvel {

QString seconds_text(double seconds) {
    // The JSON writer already writes numbers in the shortest round-trip form the files use.
    return QString::fromStdString(Json(seconds).dump());
}

std::optional<double> parse_seconds(const QString& text) {
    std::string t = text.trimmed().toStdString();
    if (t.empty()) return std::nullopt;
    std::size_t start = 0;
    if (t[0] == '+') start = 1;  // from_chars takes "-" but not "+"
    if (start < t.size() && (t[start] == '+' || t[start] == '-') && start == 1) return std::nullopt;
    // Only digits, one point, an exponent and signs: from_chars alone would also take "inf".
    for (std::size_t i = start; i < t.size(); ++i) {
        const char c = t[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
              c == '+' || c == '-')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const char* first = t.data() + start;
    const char* last = t.data() + t.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value < 0.0 ? 0.0 : value;
}

}  // namespace quorvel
