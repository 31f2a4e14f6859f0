#pragma once
#include <QString>

namespace quorvel {

// The complete user manual as one plain text: an empty line, the title line, then the sections,
// two empty lines apart. Where the program behaves differently per platform (how it starts, the
// screen readers, the audio systems, updates, the data folder) it describes the platform it was
// built for.
QString user_manual_text();

}  // namespace quorvel
