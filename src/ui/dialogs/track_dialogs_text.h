#pragma once
// Texts the track dialogs share: seconds as plain text and the seconds parser.
#include <QString>
#include <optional>

namespace quorvel {

// The shortest decimal form that reads back to the same value, with at least one digit after the
// point: 30 is "30.0", 2.5 is "2.5".
QString seconds_text(double seconds);

// A marker field's text as seconds: empty gives nothing (the marker is cleared); one decimal
// number as a whole (sign, digits, fraction, exponent) gives its value, at least 0.0; anything
// else, the words for infinity and not-a-number included, gives nothing as well.
std::optional<double> parse_seconds(const QString& text);

}  // namespace quorvel
