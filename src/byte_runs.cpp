#include "byte_runs.hpp"

#include <cstdint>
#include <cstring>

// Vector scans: NEON on 64-bit ARM, chosen at compile time (every such CPU has it); AVX2 on
// x86-64, chosen at run time, since not every x86-64 CPU has it and the SSE2 that every one
// has scans white space a fifth slower. The C library everywhere else, and on x86-64 until
// a run is long enough to make asking the CPU worth it.
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define RECTANGLE_AVX2 1
#define RECTANGLE_VECTOR_TARGET __attribute__((target("avx2")))
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define RECTANGLE_NEON 1
#define RECTANGLE_VECTOR_TARGET
#endif

namespace rectangle {
namespace {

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

[[maybe_unused]] std::size_t run_length_strspn(const char* text, ByteRun run) {
  return std::strspn(text, members(run));
}

#ifdef RECTANGLE_VECTOR_TARGET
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

#ifdef RECTANGLE_AVX2
/// 32 bytes, each 0xFF where a condition holds and 0 where it does not.
struct Vector {
  using Mask = __m256i;
  static constexpr std::size_t kWidth = 32;

  /// Which of the bytes at `p` belong to the run; the range test and the extra byte only
  /// where the run needs them.
  template <RunBytes bytes>
  RECTANGLE_VECTOR_TARGET static Mask members_of(const char* p) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (bytes.span == 0) return _mm256_cmpeq_epi8(block, _mm256_set1_epi8(bytes.low));
    // Shifted so that `low` becomes -128, the range is the bytes below -128 + span + 1, as
    // signed bytes: one addition and one comparison.
    constexpr auto kShift = static_cast<char>(-128 - bytes.low);
    constexpr auto kBound = static_cast<char>(-128 + bytes.span + 1);
    const __m256i in_range = _mm256_cmpgt_epi8(_mm256_set1_epi8(kBound),
                                               _mm256_add_epi8(block, _mm256_set1_epi8(kShift)));
    if constexpr (bytes.extra == bytes.low) return in_range;
    return _mm256_or_si256(in_range, _mm256_cmpeq_epi8(block, _mm256_set1_epi8(bytes.extra)));
  }
  RECTANGLE_VECTOR_TARGET static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
  RECTANGLE_VECTOR_TARGET static unsigned bits(Mask mask) {
    return static_cast<unsigned>(_mm256_movemask_epi8(mask));
  }
  RECTANGLE_VECTOR_TARGET static bool all_set(Mask mask) { return bits(mask) == 0xFFFFFFFFu; }
  /// The position of the first clear byte of a mask that has one.
  RECTANGLE_VECTOR_TARGET static std::size_t first_clear(Mask mask) {
    return static_cast<unsigned>(__builtin_ctz(~bits(mask)));
  }
};
#else
/// 16 bytes, each 0xFF where a condition holds and 0 where it does not.
struct Vector {
  using Mask = uint8x16_t;
  static constexpr std::size_t kWidth = 16;

  template <RunBytes bytes>
  static Mask members_of(const char* p) {
    const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
    const auto low = static_cast<std::uint8_t>(bytes.low);
    if constexpr (bytes.span == 0) return vceqq_u8(block, vdupq_n_u8(low));
    const uint8x16_t offset = vsubq_u8(block, vdupq_n_u8(low));
    const uint8x16_t in_range = vcleq_u8(offset, vdupq_n_u8(static_cast<std::uint8_t>(bytes.span)));
    if constexpr (bytes.extra == bytes.low) return in_range;
    return vorrq_u8(in_range, vceqq_u8(block, vdupq_n_u8(static_cast<std::uint8_t>(bytes.extra))));
  }
  static Mask both(Mask a, Mask b) { return vandq_u8(a, b); }
  static bool all_set(Mask mask) { return vminvq_u8(mask) == 0xFF; }
  /// Narrowed to four bits a byte, the mask fits in 64 bits.
  static std::size_t first_clear(Mask mask) {
    const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(mask), 4);
    const std::uint64_t bits = vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
    return static_cast<std::size_t>(__builtin_ctzll(~bits)) / 4;
  }
};
#endif

/// 128 bytes a step while all belong, then a vector at a time to the first that does not.
/// The NUL ends every run, so the scan stops at the text's end at the latest, having looked
/// at no more than kRunScanSlack bytes past it.
template <ByteRun run>
RECTANGLE_VECTOR_TARGET std::size_t run_length_vector(const char* text) {
  constexpr std::size_t kStep = 128;
  static_assert(kRunScanSlack >= kStep);
  constexpr RunBytes bytes = run_bytes(run);
  const char* p = text;
  for (;; p += kStep) {
    Vector::Mask all = Vector::members_of<bytes>(p);
    for (std::size_t at = Vector::kWidth; at < kStep; at += Vector::kWidth) {
      all = Vector::both(all, Vector::members_of<bytes>(p + at));
    }
    if (!Vector::all_set(all)) break;
  }
  for (;; p += Vector::kWidth) {
    const Vector::Mask mask = Vector::members_of<bytes>(p);
    if (!Vector::all_set(mask)) {
      return static_cast<std::size_t>(p - text) + Vector::first_clear(mask);
    }
  }
}

std::size_t run_length_vector(const char* text, ByteRun run) {
  switch (run) {
    case ByteRun::white_space:
      return run_length_vector<ByteRun::white_space>(text);
    case ByteRun::zeros:
      return run_length_vector<ByteRun::zeros>(text);
    case ByteRun::digits:
      return run_length_vector<ByteRun::digits>(text);
  }
  return 0;
}
#endif

std::size_t find_byte_memchr(const char* text, std::size_t size, char byte) {
  const void* found = std::memchr(text, byte, size);
  return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - text);
}

#ifdef RECTANGLE_AVX2
RECTANGLE_VECTOR_TARGET std::size_t find_byte_avx2(const char* text, std::size_t size, char byte) {
  const __m256i wanted = _mm256_set1_epi8(byte);
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, wanted)));
    if (mask != 0) return at + static_cast<unsigned>(__builtin_ctz(mask));
  }
  while (at < size && text[at] != byte) ++at;
  return at;
}

/// Whether the CPU has AVX2 and the system saves its registers. Asked only once a scan has
/// met a long run: CPUID is slow in a virtual machine, and a short dialogue never needs it
/// (which is also why this is not __builtin_cpu_supports, whose set-up asks at every start).
bool has_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  unsigned saved_low = 0, saved_high = 0;
  __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  if ((saved_low & 0x6) != 0x6) return false;  // the system saves the SSE and AVX state
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0;
}

/// Whether to use the vector scans: undecided (-1) until a scan is long enough to make it
/// worth asking.
int g_use_avx2 = -1;
constexpr std::size_t kWorthAsking = 4096;

bool use_avx2(std::size_t length_so_far) {
  if (g_use_avx2 < 0 && length_so_far >= kWorthAsking) g_use_avx2 = has_avx2() ? 1 : 0;
  return g_use_avx2 == 1;
}
#endif

}  // namespace

std::size_t run_length(const char* text, ByteRun run) {
#if defined(RECTANGLE_AVX2)
  if (use_avx2(0)) return run_length_vector(text, run);
  const std::size_t length = run_length_strspn(text, run);
  use_avx2(length);
  return length;
#elif defined(RECTANGLE_NEON)
  return run_length_vector(text, run);
#else
  return run_length_strspn(text, run);
#endif
}

bool vector_scans_chosen() {
#if defined(RECTANGLE_AVX2)
  return use_avx2(0);  // what the scans themselves ask, without deciding
#elif defined(RECTANGLE_NEON)
  return true;
#else
  return false;
#endif
}

std::size_t find_byte(const char* text, std::size_t size, char byte) {
#ifdef RECTANGLE_AVX2
  if (use_avx2(size)) return find_byte_avx2(text, size, byte);
#endif
  return find_byte_memchr(text, size, byte);
}

}  // namespace rectangle
