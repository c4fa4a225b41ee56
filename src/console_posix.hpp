// What the POSIX console's sibling files share: console_posix_streams.cpp (the standard
// descriptors), console_posix_encoding.cpp (the terminal's encoding) and
// console_posix_pause.cpp (the key pause). Only those files include it.
#pragma once

#include <string>
#include <string_view>

namespace rectangle::console::posix {

/// Writes all of `bytes` to `fd`, waiting whenever a non-blocking descriptor is full; what
/// `fd` cannot take at all (closed, a full disk, a reader gone) is dropped.
void write_all(int fd, std::string_view bytes);

/// Windows-1251 `bytes` in the terminal's encoding; unchanged where that encoding is
/// Windows-1251 or a character has no form in it.
std::string terminal_text(std::string_view bytes);

/// Writes Windows-1251 `bytes` to the terminal open on `fd`, in the terminal's encoding.
void write_to_terminal(int fd, std::string_view bytes);

/// Whether the program was started with `signal` ignored. SIGPIPE and SIGXFSZ the program
/// ignores itself from its start, so that output it cannot write is dropped; for them this
/// tells what the parent left.
bool ignored_at_start(int signal);

}  // namespace rectangle::console::posix
