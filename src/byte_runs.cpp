#include "byte_runs.hpp"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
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

/// 32 bytes at a time; the NUL ends every run, so the loop stops at the text's end at the
/// latest, having looked at no more than the slack past it.
__attribute__((target("avx2"))) std::size_t run_length_avx2(const char* text, ByteRun run) {
  const RunBytes bytes = run_bytes(run);
  const __m256i low = _mm256_set1_epi8(bytes.low);
  const __m256i span = _mm256_set1_epi8(bytes.span);
  const __m256i extra = _mm256_set1_epi8(bytes.extra);
  for (const char* p = text;; p += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i offset = _mm256_sub_epi8(block, low);  // in range: 0 to span, unsigned
    const __m256i in_range = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, span), offset);
    const __m256i member = _mm256_or_si256(in_range, _mm256_cmpeq_epi8(block, extra));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(member));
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

bool has_avx2() {
#ifdef RECTANGLE_AVX2
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace

std::size_t run_length(const char* text, ByteRun run) {
#ifdef RECTANGLE_AVX2
  static const bool vector = has_avx2();
  if (vector) return run_length_avx2(text, run);
#endif
  return run_length_strspn(text, run);
}

std::size_t find_byte(const char* text, std::size_t size, char byte) {
#ifdef RECTANGLE_AVX2
  static const bool vector = has_avx2();
  if (vector) return find_byte_avx2(text, size, byte);
#endif
  return find_byte_memchr(text, size, byte);
}

}  // namespace rectangle
