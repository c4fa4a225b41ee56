// Throws through a few frames and catches, linked as the program is: run on each C library
// the program is meant for, it shows that the unwinder finds the frames there (a frame lookup
// that fails makes every throw end the process). Writes "caught 3" and exits with 0.

#include <cstdio>
#include <stdexcept>

namespace {

[[gnu::noinline]] int deepest(int depth) {
  if (depth > 0) throw std::runtime_error("from below");
  return depth;
}

[[gnu::noinline]] int through(int depth) { return deepest(depth) + 1; }

}  // namespace

int main(int argc, char**) {
  try {
    return through(argc + 2);
  } catch (const std::runtime_error&) {
    std::printf("caught %d\n", argc + 2);
    return 0;
  }
}
