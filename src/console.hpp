// The platform face of the program: the process's standard streams and the pause step.
// console_posix.cpp and console_windows.cpp implement it; this header stays free of
// platform headers.
#pragma once

#include <cstddef>
#include <string_view>

namespace rectangle::console {

/// Reads at most `capacity` bytes of standard input, waiting if none are ready; returns 0 at
/// the end of input or when standard input cannot be read.
std::size_t read_standard_input(char* destination, std::size_t capacity);

/// Writes all of `bytes` to standard output, as far as standard output takes them.
void write_standard_output(std::string_view bytes);

/// The dialogue's last step: runs `command` through the platform's command interpreter
/// where it has one for it, and returns when that is done.
void pause(const char* command);

}  // namespace rectangle::console
