#include "byte_runs.hpp"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define RECTANGLE_AVX2 1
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

#ifdef RECTANGLE_AVX2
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

/// Which of 32 bytes belong to the run: 0xFF where they do.
__attribute__((target("avx2"))) inline __m256i members_of(const char* p, RunBytes bytes) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i offset = _mm256_sub_epi8(block, _mm256_set1_epi8(bytes.low));
  const __m256i span = _mm256_set1_epi8(bytes.span);  // in range: offset 0 to span, unsigned
  const __m256i in_range = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, span), offset);
  return _mm256_or_si256(in_range, _mm256_cmpeq_epi8(block, _mm256_set1_epi8(bytes.extra)));
}

/// 128 bytes a step while all belong, then 32 at a time to the first that does not. The NUL
/// ends every run, so the scan stops at the text's end at the latest, having looked at no
/// more than kRunScanSlack bytes past it.
__attribute__((target("avx2"))) std::size_t run_length_avx2(const char* text, ByteRun run) {
  static_assert(kRunScanSlack >= 128);
  const RunBytes bytes = run_bytes(run);
  const char* p = text;
  for (;; p += 128) {
    const __m256i all =
        _mm256_and_si256(_mm256_and_si256(members_of(p, bytes), members_of(p + 32, bytes)),
                         _mm256_and_si256(members_of(p + 64, bytes), members_of(p + 96, bytes)));
    if (static_cast<unsigned>(_mm256_movemask_epi8(all)) != 0xFFFFFFFFu) break;
  }
  for (;; p += 32) {
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(members_of(p, bytes)));
    if (mask != 0xFFFFFFFFu) {
      return static_cast<std::size_t>(p - text) + static_cast<unsigned>(__builtin_ctz(~mask));
    }
  }
}

__attribute__((target("avx2"))) std::size_t find_byte_avx2(const char* text, std::size_t size,
                                                           char byte) {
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
#endif

std::size_t find_byte_memchr(const char* text, std::size_t size, char byte) {
  const void* found = std::memchr(text, byte, size);
  return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - text);
}

std::size_t run_length_strspn(const char* text, ByteRun run) {
  return std::strspn(text, members(run));
}

#ifdef RECTANGLE_AVX2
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
#ifdef RECTANGLE_AVX2
  if (use_avx2(0)) return run_length_avx2(text, run);
  const std::size_t length = run_length_strspn(text, run);
  use_avx2(length);
  return length;
#else
  return run_length_strspn(text, run);
#endif
}

std::size_t find_byte(const char* text, std::size_t size, char byte) {
#ifdef RECTANGLE_AVX2
  if (use_avx2(size)) return find_byte_avx2(text, size, byte);
#endif
  return find_byte_memchr(text, size, byte);
}

}  // namespace rectangle
