// A cmd.exe such as anyone may leave in a folder: the tests put it in the program's folder
// and the current one, and the program's pause must never start it.
#include <cstdio>

int main() {
  std::fputs("A PLANTED cmd.exe RAN", stdout);
  return 0;
}
