// Throws through a few frames and catches, linked as the program is: run on each C library
// the program is meant for, it shows that the unwinder finds the frames there (a frame lookup
// that fails makes every throw end the process). Then throws from a comparison that the C
// library's qsort calls, through the C library's own frames: a lookup that finds the
// program where the C library is (or none) ends the process there. Writes "caught 3" and
// exits with 0.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

[[gnu::noinline]] int deepest(int depth) {
  if (depth > 0) throw std::runtime_error("from below");
  return depth;
}

[[gnu::noinline]] int through(int depth) { return deepest(depth) + 1; }

int compare_and_throw(const void*, const void*) { throw std::runtime_error("from a callback"); }

bool caught_through_the_c_library() {
  int numbers[] = {3, 1, 2};
  try {
    std::qsort(numbers, 3, sizeof numbers[0], compare_and_throw);
  } catch (const std::runtime_error&) {
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char**) {
  try {
    return through(argc + 2);
  } catch (const std::runtime_error&) {
    if (!caught_through_the_c_library()) return 1;
    std::printf("caught %d\n", argc + 2);
    return 0;
  }
}
