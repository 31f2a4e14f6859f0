/*
 * Shows the last lines of the current day's show log in the general log view, which gets its text
 * through a callback that reads the file.
 */
#include "show_log_dialog.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "core/activity_log.h"
#include "core/show_log.h"

namespace quorvel {

namespace {

std::vector<std::string> today_lines(const ShowLog& log) {
    // The day is taken at each call. A file that cannot be opened gives empty text and so no
    // lines.
    std::ifstream in(log.day_path(std::time(nullptr)), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::string> lines = split_lines(sanitize_utf8(bytes.str()));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Drops the oldest lines: with a limit of 500, a log of 620 loses its first 120.
    if (lines.size() > LogViewDialog::SHOWN_LINES) {
        lines.erase(lines.begin(), lines.end() - LogViewDialog::SHOWN_LINES);
    }
    return lines;
}

}  // namespace

// The callback holds a reference, so `log` must outlive the dialog.
ShowLogDialog::ShowLogDialog(const ShowLog& log, QWidget* parent)
    : LogViewDialog(
          QStringLiteral("Show Log"), QStringLiteral("Show log"),
          QStringLiteral("Nothing has played today."), [&log] { return today_lines(log); },
          parent) {}

}  // namespace quorvel
