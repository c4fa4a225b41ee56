// What the POSIX console's sibling files share: console_posix_streams.cpp (the standard
// descriptors), console_posix_encoding.cpp (the terminal's encoding) and
// console_posix_pause.cpp (the key pause). Only those files include it.
#pragma once

#include <string_view>

#include <signal.h>

namespace rectangle::console::posix {

/// Waits until `fd` is ready for `events` (poll's POLLIN or POLLOUT). Without `open_mask`
/// signals do not end the wait; with it, the signals it lets in do, and errno is then EINTR.
/// False if the wait ended without `fd` being ready.
bool wait_until_ready(int fd, short events, const sigset_t* open_mask = nullptr);

/// Writes all of `bytes` to `fd`, waiting whenever a non-blocking descriptor is full; what
/// `fd` cannot take at all (closed, a full disk, a reader gone) is dropped. With
/// `open_mask`, it waits for room before every write with those signals let in, so a
/// terminal whose output is suspended holds none of them back; false if one came first.
bool write_all(int fd, std::string_view bytes, const sigset_t* open_mask = nullptr);

/// Writes Windows-1251 `bytes` to the terminal open on `fd`, in the terminal's encoding
/// (unchanged where that is Windows-1251 or a character has no form in it); waits as
/// write_all does.
bool write_to_terminal(int fd, std::string_view bytes, const sigset_t* open_mask = nullptr);

/// Whether the program was started with `signal` ignored. SIGPIPE and SIGXFSZ the program
/// ignores itself from its start, so that output it cannot write is dropped; for them this
/// tells what the parent left.
bool ignored_at_start(int signal);

}  // namespace rectangle::console::posix
