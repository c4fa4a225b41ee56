#include "byte_runs.hpp"

#include <cstdint>
#include <cstring>

// The vector form is chosen at compile time: every x86-64 CPU has SSE2 and every 64-bit ARM
// CPU has NEON, so no CPU is asked anything at run time.
#if defined(__SSE2__)
#include <emmintrin.h>
#define RECTANGLE_VECTOR_SCANS 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RECTANGLE_VECTOR_SCANS 1
#endif

namespace rectangle {
namespace {

#ifdef RECTANGLE_VECTOR_SCANS
/// Each run is a range of bytes [low, low + span] plus one more byte: white space is 09-0D
/// and 20, zeros 30-30 and 30 again, digits 30-39 and 30.
struct RunBytes {
  char low;
  char span;
  char extra;
};

constexpr RunBytes run_bytes(ByteRun run) {
  switch (run) {
    case ByteRun::white_space:
      return {'\t', '\r' - '\t', ' '};
    case ByteRun::zeros:
      return {'0', 0, '0'};
    case ByteRun::digits:
      return {'0', 9, '0'};
  }
  return {0, 0, 0};
}

constexpr std::size_t kVector = 16;

#if defined(__SSE2__)
/// 16 bytes, each 0xFF where a condition holds and 0 where it does not.
using Mask = __m128i;

/// Which of the 16 bytes at `p` belong to the run; the range test and the extra byte only
/// where the run needs them.
template <RunBytes bytes>
inline Mask members_of(const char* p) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (bytes.span == 0) return _mm_cmpeq_epi8(block, _mm_set1_epi8(bytes.low));
  // Shifted so that `low` becomes -128, the range is the bytes below -128 + span + 1, as
  // signed bytes: one addition and one comparison.
  constexpr auto kShift = static_cast<char>(-128 - bytes.low);
  constexpr auto kBound = static_cast<char>(-128 + bytes.span + 1);
  const __m128i in_range =
      _mm_cmplt_epi8(_mm_add_epi8(block, _mm_set1_epi8(kShift)), _mm_set1_epi8(kBound));
  if constexpr (bytes.extra == bytes.low) return in_range;
  return _mm_or_si128(in_range, _mm_cmpeq_epi8(block, _mm_set1_epi8(bytes.extra)));
}

inline Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }

inline unsigned bits_of(Mask mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }

inline bool all_set(Mask mask) { return bits_of(mask) == 0xFFFFu; }

/// The position of the first clear byte of a mask that has one.
inline std::size_t first_clear(Mask mask) {
  return static_cast<unsigned>(__builtin_ctz(~bits_of(mask)));
}

#else  // NEON
using Mask = uint8x16_t;

template <RunBytes bytes>
inline Mask members_of(const char* p) {
  const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  const uint8x16_t offset = vsubq_u8(block, vdupq_n_u8(static_cast<std::uint8_t>(bytes.low)));
  const uint8x16_t in_range = vcleq_u8(offset, vdupq_n_u8(static_cast<std::uint8_t>(bytes.span)));
  return vorrq_u8(in_range, vceqq_u8(block, vdupq_n_u8(static_cast<std::uint8_t>(bytes.extra))));
}

inline Mask both(Mask a, Mask b) { return vandq_u8(a, b); }

inline bool all_set(Mask mask) { return vminvq_u8(mask) == 0xFF; }

/// The position of the first clear byte of a mask that has one: narrowed to four bits a byte,
/// the mask fits in 64 bits.
inline std::size_t first_clear(Mask mask) {
  const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(mask), 4);
  const std::uint64_t bits = vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
  return static_cast<std::size_t>(__builtin_ctzll(~bits)) / 4;
}
#endif

/// 128 bytes a step while all belong, then 16 at a time to the first that does not. The NUL
/// ends every run, so the scan stops at the text's end at the latest, having looked at no
/// more than kRunScanSlack bytes past it.
template <ByteRun run>
std::size_t run_length_vector(const char* text) {
  static_assert(kRunScanSlack >= 8 * kVector);
  constexpr RunBytes bytes = run_bytes(run);
  const char* p = text;
  for (;; p += 8 * kVector) {
    const Mask low = both(both(members_of<bytes>(p), members_of<bytes>(p + 16)),
                          both(members_of<bytes>(p + 32), members_of<bytes>(p + 48)));
    const Mask high = both(both(members_of<bytes>(p + 64), members_of<bytes>(p + 80)),
                           both(members_of<bytes>(p + 96), members_of<bytes>(p + 112)));
    if (!all_set(both(low, high))) break;
  }
  for (;; p += kVector) {
    const Mask mask = members_of<bytes>(p);
    if (!all_set(mask)) return static_cast<std::size_t>(p - text) + first_clear(mask);
  }
}
#else
/// The bytes of `run` as strspn's set.
const char* members(ByteRun run) {
  switch (run) {
    case ByteRun::white_space:
      return "\t\n\v\f\r ";
    case ByteRun::zeros:
      return "0";
    case ByteRun::digits:
      return "0123456789";
  }
  return "";
}
#endif

}  // namespace

std::size_t run_length(const char* text, ByteRun run) {
#ifdef RECTANGLE_VECTOR_SCANS
  switch (run) {
    case ByteRun::white_space:
      return run_length_vector<ByteRun::white_space>(text);
    case ByteRun::zeros:
      return run_length_vector<ByteRun::zeros>(text);
    case ByteRun::digits:
      return run_length_vector<ByteRun::digits>(text);
  }
  return 0;
#else
  return std::strspn(text, members(run));
#endif
}

std::size_t find_byte(const char* text, std::size_t size, char byte) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  std::size_t at = 0;
  for (; at + kVector <= size; at += kVector) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (mask != 0) return at + static_cast<unsigned>(__builtin_ctz(mask));
  }
  while (at < size && text[at] != byte) ++at;
  return at;
#else
  const void* found = std::memchr(text, byte, size);
  return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - text);
#endif
}

}  // namespace rectangle
