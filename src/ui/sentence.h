#pragma once
// The program's sentences are written with numbered holes ("{0} assigned to {1}."). `fill` puts the
// values in, in one pass, so a value holding braces or percent signs (a file path) stays as it is.
#include <QString>
#include <initializer_list>
#include <string_view>

namespace quorvel {

QString fill(std::string_view pattern, std::initializer_list<QString> values);

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quorvel
