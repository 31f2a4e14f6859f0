/*
 * Replaces numbered holes in a UTF-8 pattern with the given values, scanning from left to right
 * and never looking again at text it has put in.
 */
#include "sentence.h"

#include <vector>

namespace quorvel {

QString fill(std::string_view pattern, std::initializer_list<QString> values) {
    const std::vector<QString> args(values);
    const QString text = qs(pattern);
    QString out;
    out.reserve(text.size() + 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            // An unclosed "{" gives -1 and "{}" gives i + 1, so both stay as text, as does "{2}"
            // when there are two values.
            if (close > i + 1) {
                bool ok = false;
                const int n = text.mid(i + 1, close - i - 1).toInt(&ok);
                if (ok && n >= 0 && static_cast<std::size_t>(n) < args.size()) {
                    out += args[static_cast<std::size_t>(n)];
                    i = close;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace quorvel
