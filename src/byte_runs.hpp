// The bulk byte scans that giant inputs spend their time in: the three runs of bytes the
// scanner skips, and the search for one byte. AVX2 on x86-64 CPUs that have it, NEON on
// 64-bit ARM, the C library elsewhere.
#pragma once

#include <cstddef>

namespace rectangle {

/// The bytes a run is made of.
enum class ByteRun {
  white_space,  ///< tab, line feed, vertical tab, form feed, carriage return, space
  zeros,        ///< the digit 0
  digits,       ///< the digits 0 to 9
};

/// Bytes readable past a text's terminating NUL that a vector scan may look at (and then
/// ignore); every text handed to run_length must have them.
inline constexpr std::size_t kRunScanSlack = 128;

/// The number of bytes at the front of the NUL-terminated `text` that belong to `run`, as
/// strspn counts them. The bytes past the NUL must be readable up to kRunScanSlack.
std::size_t run_length(const char* text, ByteRun run);

/// The position of the first `byte` in [text, text + size), or `size` if there is none, as
/// memchr finds it; with AVX2 where the CPU has it, since some C libraries' memchr
/// (Windows') looks at one byte at a time.
std::size_t find_byte(const char* text, std::size_t size, char byte);

/// Whether the scans have taken their vector forms: on x86-64 once a run or a search long
/// enough to make asking the CPU worth it has come, and only on a CPU with AVX2; on 64-bit
/// ARM always; elsewhere never.
bool vector_scans_chosen();

}  // namespace rectangle
