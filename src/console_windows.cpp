// The Windows half of the console: standard output through the CRT in text mode (each line
// feed goes out as CR LF), Unicode output to a real console, standard input read raw with
// text mode's one meaning that matters here kept (Ctrl-Z ends the input), and the pause
// through the system's command interpreter.

#include <string>
#include <string_view>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include "byte_runs.hpp"
#include "console.hpp"

namespace rectangle::console {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr UINT kWindows1251 = 1251;

/// The command line handed to the command interpreter as the last step; never written out.
constexpr const wchar_t* kPauseCommand = L"pause 1000";

/// How standard input is read, settled by prepare_standard_streams before the first read.
struct InputMode {
  /// Read raw: text mode's translation costs more than all the rest of a giant input, so it
  /// is switched off and its one meaning the dialogue can tell (Ctrl-Z) is kept by hand.
  bool raw = false;
  /// A console, where Ctrl-Z ends only what was typed so far.
  bool console = false;
  /// A Ctrl-Z from a file or a pipe has ended the input.
  bool ended = false;
};
InputMode g_input;

/// The console standard output writes to, or nullptr when it is a file or a pipe.
HANDLE output_console() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output == INVALID_HANDLE_VALUE || output == nullptr || !GetConsoleMode(output, &mode)) {
    return nullptr;
  }
  return output;
}

/// The text as UTF-16, each line feed preceded by a carriage return as text mode does.
std::wstring wide_text(std::string_view bytes) {
  std::wstring wide(bytes.size() * 2, L'\0');
  const int count =
      MultiByteToWideChar(kWindows1251, 0, bytes.data(), static_cast<int>(bytes.size()),
                          wide.data(), static_cast<int>(wide.size()));
  wide.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  std::wstring lines;
  lines.reserve(wide.size() + 8);
  for (const wchar_t c : wide) {
    if (c == L'\n') lines.push_back(L'\r');
    lines.push_back(c);
  }
  return lines;
}

/// Shows the text on the console as the characters it stands for, whatever the console's
/// code page; the code page itself is left alone.
void write_console(HANDLE console, std::string_view bytes) {
  const std::wstring text = wide_text(bytes);
  const wchar_t* rest = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
    if (!WriteConsoleW(console, rest, chunk, &written, nullptr) || written == 0) return;
    rest += written;
    left -= written;
  }
}

/// A byte count the CRT's _read and _write take (an unsigned int whose result fits an int).
unsigned crt_count(std::size_t count) {
  constexpr std::size_t kLargest = std::size_t{1} << 30;
  return static_cast<unsigned>(count < kLargest ? count : kLargest);
}

void write_descriptor(std::string_view bytes) {
  while (!bytes.empty()) {
    const int count = _write(kStandardOutput, bytes.data(), crt_count(bytes.size()));
    if (count <= 0) return;  // nowhere to write: the rest is dropped
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

/// Whether `path` is a full path: from a drive's root (C:\...) or a network share.
bool is_full_path(std::wstring_view path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) {
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  }
  return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

/// The command interpreter by its full path: COMSPEC where it names one, else cmd.exe in the
/// system folder; empty if neither can be had. Never a bare "cmd.exe", which Windows would
/// look for in the program's folder and the current one first, where anyone may have put one.
std::wstring command_interpreter() {
  wchar_t path[MAX_PATH * 4];
  constexpr DWORD kRoom = sizeof path / sizeof path[0];
  const DWORD length = GetEnvironmentVariableW(L"COMSPEC", path, kRoom);
  if (length > 0 && length < kRoom && is_full_path({path, length})) return {path, length};
  const UINT folder = GetSystemDirectoryW(path, kRoom);
  if (folder == 0 || folder >= kRoom) return {};
  return std::wstring(path, folder) + L"\\cmd.exe";
}

}  // namespace

void prepare_standard_streams() {
  // The runtime gives every process its three standard descriptors, and a write to a pipe
  // whose reader has gone fails without a signal. Standard input is switched to raw reads.
  g_input.raw = _setmode(kStandardInput, _O_BINARY) != -1;
  g_input.console = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
}

std::size_t read_standard_input(char* destination, std::size_t capacity) {
  // What text mode does that the dialogue can tell: a carriage return is white space either
  // way, but Ctrl-Z ends the input. From a file or a pipe nothing after it is read; at a
  // console it ends only what was typed so far, as it does in text mode.
  constexpr char kCtrlZ = '\x1A';
  if (g_input.ended) return 0;
  const int count = _read(kStandardInput, destination, crt_count(capacity));
  if (count <= 0) return 0;
  if (!g_input.raw) return static_cast<std::size_t>(count);
  const std::size_t size = static_cast<std::size_t>(count);
  const std::size_t end = find_byte(destination, size, kCtrlZ);
  if (end == size) return size;
  g_input.ended = !g_input.console;
  return end;
}

void write_standard_output(std::string_view bytes) {
  static const HANDLE console = output_console();
  if (console != nullptr) {
    write_console(console, bytes);
  } else {
    write_descriptor(bytes);
  }
}

void pause() {
  // As the C runtime's system() runs a command line (the interpreter with /c, the standard
  // streams and the console inherited, waited for), but by the interpreter's full path. It
  // shows its own prompt; its result does not matter.
  const std::wstring interpreter = command_interpreter();
  if (interpreter.empty()) return;
  const std::wstring name = L"\"" + interpreter + L"\"";  // the command line's first word
  (void)_wspawnl(_P_WAIT, interpreter.c_str(), name.c_str(), L"/c", kPauseCommand, nullptr);
}

}  // namespace rectangle::console
