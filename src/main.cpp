// rectangle: asks for a rectangle's length and width and writes its area and perimeter.

#include <clocale>
#include <cstdlib>

#include "byte_io.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "float_text.hpp"
#include "number_input.hpp"

namespace {

/// The locale asked for at start, for the character type category only.
constexpr const char* kLocaleName = "rus";

class StandardInput final : public rectangle::ByteSource {
 public:
  std::size_t read(char* destination, std::size_t capacity) override {
    return rectangle::console::read_standard_input(destination, capacity);
  }
};

class StandardOutput final : public rectangle::ByteSink {
 public:
  void write(std::string_view bytes) override { rectangle::console::write_standard_output(bytes); }
};

/// The exponent width PRINTF_EXPONENT_DIGITS asks for now: the program looks it up at every
/// number it writes.
rectangle::ExponentWidth exponent_width_from_environment() {
  return rectangle::exponent_width_for(std::getenv("PRINTF_EXPONENT_DIGITS"));
}

}  // namespace

int main() {
  rectangle::console::prepare_standard_streams();
  // Only the character type category; numbers are read and written the same in any locale.
  std::setlocale(LC_CTYPE, kLocaleName);

  StandardOutput standard_output;
  StandardInput standard_input;
  rectangle::OutputBuffer output(standard_output);
  static rectangle::InputBuffer::Storage input_storage;  // zero pages until read into
  rectangle::InputBuffer input(standard_input, &output, input_storage);
  rectangle::NumberInput numbers(input);

  rectangle::run_dialogue(numbers, output, exponent_width_from_environment);
  output.flush();  // everything is on the screen before the pause
  rectangle::console::pause();
  return 0;
}
