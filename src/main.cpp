// rectangle: asks for a rectangle's length and width and writes its area and perimeter.

#include <clocale>

#include "byte_io.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "number_input.hpp"
#include "texts.hpp"

namespace {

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

}  // namespace

int main() {
  rectangle::console::prepare_standard_streams();
  // Only the character type category; numbers are read and written the same in any locale.
  std::setlocale(LC_CTYPE, rectangle::texts::kLocaleName);

  StandardOutput standard_output;
  StandardInput standard_input;
  rectangle::OutputBuffer output(standard_output);
  static rectangle::InputBuffer::Storage input_storage;  // zero pages until read into
  rectangle::InputBuffer input(standard_input, &output, input_storage);
  rectangle::NumberInput numbers(input);

  rectangle::run_dialogue(numbers, output);
  output.flush();  // everything is on the screen before the pause
  rectangle::console::pause(rectangle::texts::kPauseCommand, rectangle::texts::kKeyPrompt);
  return 0;
}
