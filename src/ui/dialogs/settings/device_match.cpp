/*
 * Normalises the stored name and each listed one, then takes the first entry that is equal or that
 * shares a long enough beginning.
 */
#include "device_match.h"

namespace quorvel {

namespace {

// Characters, not UTF-16 units: a name with an emoji or a CJK supplement counts as written.
qsizetype char_count(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLowSurrogate()) ++n;
    }
    return n;
}

constexpr qsizetype PREFIX_MIN = 20;

}  // namespace

QString normalised_device_name(const QString& name) {
    return name.simplified().toLower();
}

std::optional<qsizetype> match_device(const QStringList& listed, const QString& stored) {
    const QString wanted = normalised_device_name(stored);
    // Otherwise an empty name would equal an empty listed entry.
    if (wanted.isEmpty()) return std::nullopt;
    const bool wanted_long = char_count(wanted) >= PREFIX_MIN;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QString name = normalised_device_name(listed[i]);
        if (name == wanted) return i;
        // The shorter name must itself reach 20 characters: a listed "usb audio" has 9, so it does
        // not match a stored "usb audio codec".
        if (char_count(name) >= PREFIX_MIN && wanted.startsWith(name)) return i;
        if (wanted_long && name.startsWith(wanted)) return i;
    }
    return std::nullopt;
}

}  // namespace quorvel
