#pragma once
#include <ctime>
#include <string>

namespace quorvel {

// `when` in local time, formatted with strftime's `format`.
std::string format_local_time(std::time_t when, const char* format);

}  // namespace quorvel
