// Linked at configure time as the program is, against the old C library: what it takes from
// the C++ runtime is what the program takes (the exceptions' allocation and unwinding, the
// float conversions), so a symbol that runtime needs from a newer C library shows up here as
// an undefined reference, before anything is built.

#include <charconv>
#include <stdexcept>

int main(int argc, char** argv) {
  float value = 0;
  std::from_chars(argv[0], argv[0] + 1, value);
  char text[32];
  std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  try {
    if (argc > 1) throw std::runtime_error(text);
  } catch (const std::exception& error) {
    return error.what()[0];
  }
  return 0;
}
