#pragma once
// The command-line measurement: `quorvel --measure FILE...` prints one line per file and needs
// neither a window nor an audio device.
//
// Thread use: the thread that runs the program's main, before anything else starts.
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {

// The option that asks for it.
inline constexpr const char* MEASURE_OPTION = "--measure";

// Measures each file in turn: "FILE: -14.2 LUFS, range 5.1 LU, true peak -0.3 dBTP, cue-in
// 1.52 s, segue 178.30 s, cue-out 181.02 s" on `out`,
// or "FILE: cannot be measured: why" on `err` for a file that cannot be read, and goes on with
// the others. Returns 0 when every file was measured, 2 when any was not or none was named.
int run_measure_command(const std::vector<std::string>& files, std::ostream& out,
                        std::ostream& err);

}  // namespace quorvel
