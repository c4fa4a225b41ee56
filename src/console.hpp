// The platform face of the program: the process's standard streams and the pause step.
// The POSIX half (console_posix_*.cpp) and the Windows half (console_windows.cpp) implement
// it; this header stays free of platform headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace rectangle::console {

/// Makes the standard streams safe to use whatever the program was started with: a closed
/// standard descriptor is opened on the null device (so no file opened later takes its
/// place), and a reader that has gone makes writes fail instead of ending the process.
void prepare_standard_streams();

/// Reads at most `capacity` bytes of standard input, waiting if none are ready; returns 0 at
/// the end of input or when standard input cannot be read.
std::size_t read_standard_input(char* destination, std::size_t capacity);

/// Writes all of `bytes` to standard output, as far as standard output takes them.
void write_standard_output(std::string_view bytes);

/// The dialogue's last step, after everything written has been flushed. On Windows it hands
/// "pause 1000" to the command interpreter. Elsewhere, when standard input is a terminal in
/// the program's hands, it asks for a key, waits for one and gives the terminal back as it
/// was; otherwise it returns at once.
void pause();

/// At a terminal, the pause's key is its first byte with everything that follows it within
/// kKeyGap (the rest of an escape sequence or of a multi-byte letter, the other keys of a
/// paste, as the terminal passes them on), for kKeyCap at the most. The manual pages and
/// CONTRIBUTING state both (tests/facts_in_documents.py holds them to it).
inline constexpr std::chrono::milliseconds kKeyGap{20};
inline constexpr std::chrono::seconds kKeyCap{1};

}  // namespace rectangle::console
