#pragma once
// Names the calling thread, so that a debugger, `top -H` or a crash report tells the program's
// threads apart. Linux keeps the first 15 bytes. Any thread, for itself.
#include <string>

namespace quorvel {

void name_this_thread(const std::string& name);

}  // namespace quorvel
