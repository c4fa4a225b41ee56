// Throughput of the two ends of the program: reading numbers (short ones, and giant runs
// of white space and digits) and writing them in the six-digit format. Each has a yardstick
// from the C library, run in the same go (BM_Yardstick_...); bench/benchmark_ratios.py
// prints each figure against its yardstick.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "byte_io.hpp"
#include "float_text.hpp"
#include "number_input.hpp"

namespace rectangle {
namespace {

/// Hands out a prepared text again and again, copied a block per read, as a pipe would.
class RepeatingSource final : public ByteSource {
 public:
  explicit RepeatingSource(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* destination, std::size_t capacity) override {
    if (position_ == text_.size()) return 0;
    const std::size_t count = std::min(capacity, text_.size() - position_);
    std::memcpy(destination, text_.data() + position_, count);
    position_ += count;
    return count;
  }
  void rewind() { position_ = 0; }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

/// The input block in static storage, as the program keeps it.
InputBuffer::Storage g_storage;

void read_all(benchmark::State& state, const std::string& text) {
  RepeatingSource source(text);
  for (auto _ : state) {
    source.rewind();
    InputBuffer buffer(source, nullptr, g_storage);
    NumberInput input(buffer);
    benchmark::DoNotOptimize(input.read_float());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_ReadShortNumber(benchmark::State& state) {
  RepeatingSource source("3.1415927 ");
  for (auto _ : state) {
    source.rewind();
    InputBuffer buffer(source, nullptr, g_storage);
    NumberInput input(buffer);
    benchmark::DoNotOptimize(input.read_float());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReadShortNumber);

void BM_SkipWhiteSpace(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1 << 22; ++i) text.push_back(" \n\t\r"[i % 4]);
  read_all(state, text + "5 ");
}
BENCHMARK(BM_SkipWhiteSpace)->Unit(benchmark::kMillisecond);

void BM_ReadLongNumber(benchmark::State& state) {
  read_all(state, "1." + std::string(1 << 22, '0') + "1 ");
}
BENCHMARK(BM_ReadLongNumber)->Unit(benchmark::kMillisecond);

void BM_ReadLongNumberOfMixedDigits(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1 << 22; ++i) text.push_back(static_cast<char>('0' + i % 10));
  read_all(state, text + " ");
}
BENCHMARK(BM_ReadLongNumberOfMixedDigits)->Unit(benchmark::kMillisecond);

/// What any reader of the giant inputs must do at least: copy the text out of its source.
void BM_Yardstick_CopyOnly(benchmark::State& state) {
  const std::string text(1 << 22, ' ');
  RepeatingSource source(text);
  for (auto _ : state) {
    source.rewind();
    while (source.read(g_storage.bytes, InputBuffer::kBlockSize) != 0) {
      benchmark::DoNotOptimize(g_storage.bytes);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Yardstick_CopyOnly)->Unit(benchmark::kMillisecond);

void BM_Yardstick_Strtof(benchmark::State& state) {
  const char* const text = "3.1415927 ";
  for (auto _ : state) benchmark::DoNotOptimize(std::strtof(text, nullptr));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Yardstick_Strtof);

void BM_FormatFloat(benchmark::State& state) {
  const float values[] = {15.0f, 0.006f, 100.0625f, 1e12f, 3.4028235e38f, 1.4e-45f, 202.375f};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_float(values[i++ % std::size(values)], ExponentWidth::three));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatFloat);

void BM_Yardstick_SnprintfG(benchmark::State& state) {
  const float values[] = {15.0f, 0.006f, 100.0625f, 1e12f, 3.4028235e38f, 1.4e-45f, 202.375f};
  std::size_t i = 0;
  char text[32];
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%.*g", kSignificantDigits,
                  static_cast<double>(values[i++ % std::size(values)]));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Yardstick_SnprintfG);

}  // namespace
}  // namespace rectangle

BENCHMARK_MAIN();
