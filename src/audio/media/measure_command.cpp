/*
 * Turns each named file into one line of text through measure_loudness, with results and failures
 * on separate streams.
 */
#include "audio/media/measure_command.h"

#include <filesystem>

#include "audio/media/loudness_meter.h"

namespace quorvel {

int run_measure_command(const std::vector<std::string>& files, std::ostream& out,
                        std::ostream& err) {
    if (files.empty()) {
        err << "Name the audio files to measure: quorvel " << MEASURE_OPTION << " FILE...\n";
        return 2;
    }
    // A failure sets this to 2 and later successes leave it so.
    int code = 0;
    for (const std::string& name : files) {
        const LoudnessMeasurement m = measure_loudness(std::filesystem::path(name));
        if (m.ok()) {
            // Each line is flushed at once, so it shows before the next file's long read begins.
            out << name << ": " << loudness_text(*m.loudness) << ", " << cue_points_text(m.cues)
                << '\n'
                << std::flush;
        } else {
            err << name << ": cannot be measured: " << m.error << '\n' << std::flush;
            code = 2;
        }
    }
    return code;
}

}  // namespace quorvel
