// OSReport: the guest's debug print, formatted on the host. The format and
// its strings come from the guest, so every conversion is rebuilt from the
// characters it allows, its width and precision capped, before the host's
// printf sees it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "sdk/os/os.h"

namespace {

// Characters collected between the percent sign and the conversion. A 30th flag or digit is taken
// as the conversion itself, which is unknown, so the text is printed as it stands.
constexpr size_t SPEC_CHARS_MAX = 29;
// Characters one conversion can add; its buffer has one more byte for the terminator.
constexpr size_t PIECE_MAX = 575;
constexpr size_t STRING_MAX = 511;
// Widths and precisions beyond this would only be cut at the piece's end.
constexpr unsigned FIELD_MAX = 512;

// The star is left out, so "%*d" stops at the star as an unknown conversion: "%*" is printed, then
// a plain "d", and no argument is used up.
bool is_spec_char(char c) {
  return c == ' ' || c == '#' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// These are skipped and never reach the host's printf, whose long may be 64 bits wide while the
// arguments passed here are 32-bit.
bool is_length_modifier(char c) {
  return c == 'l' || c == 'h' || c == 'L' || c == 'z' || c == 'j' || c == 't';
}

// Rebuilds "%[flags][width][.precision]<conversion>" from the collected
// characters with both numbers capped. False when they are not in that
// order (printf's behaviour would be undefined); the caller prints the text.
bool rebuild_spec(std::string_view collected, char conversion, char* out, size_t out_size) {
  size_t i = 0;
  std::string flags;
  while (i < collected.size() && std::strchr(" #+-0", collected[i]) != nullptr) flags += collected[i++];
  // Reads digits at i and reports whether there were any. Accumulation stops once the value
  // reaches FIELD_MAX, so it cannot overflow: "99999" goes 9, 99, 999, skips the remaining digits
  // and is capped to 512.
  auto number = [&](unsigned* value) {
    bool any = false;
    *value = 0;
    while (i < collected.size() && collected[i] >= '0' && collected[i] <= '9') {
      any = true;
      if (*value < FIELD_MAX) *value = *value * 10 + static_cast<unsigned>(collected[i] - '0');
      ++i;
    }
    if (*value > FIELD_MAX) *value = FIELD_MAX;
    return any;
  };
  unsigned width = 0, precision = 0;
  // Leading zeros have already gone to the flags, so "08" is the flag 0 and the width 8.
  bool has_width = number(&width);
  bool has_precision = false;
  if (i < collected.size() && collected[i] == '.') {
    ++i;
    // The result is ignored on purpose: a point without digits means precision 0, as in printf,
    // and is written out as ".0".
    number(&precision);
    has_precision = true;
  }
  // Anything left over is out of order, such as the "-" in "%5-d" or a second point.
  if (i != collected.size()) return false;
  int n = std::snprintf(out, out_size, "%%%s", flags.c_str());
  if (n < 0 || static_cast<size_t>(n) >= out_size) return false;
  size_t used = static_cast<size_t>(n);
  if (has_width) used += static_cast<size_t>(std::snprintf(out + used, out_size - used, "%u", width));
  if (has_precision)
    used += static_cast<size_t>(std::snprintf(out + used, out_size - used, ".%u", precision));
  if (used + 2 > out_size) return false;
  out[used] = conversion;
  out[used + 1] = '\0';
  return true;
}

// Appends what snprintf wrote, and nothing when it failed.
void append_piece(std::string& output, const char* piece, int written) {
  if (written <= 0) return;
  // snprintf returns the length the full text would have had, which can exceed the buffer; only
  // the first PIECE_MAX characters are really there.
  size_t length = static_cast<size_t>(written) < PIECE_MAX ? static_cast<size_t>(written) : PIECE_MAX;
  // Appended by length, so the zero byte a %c of 0 produces is kept.
  output.append(piece, length);
}

}  // namespace

// One pass from left to right. Integers and doubles are counted separately, as they come in
// separate registers: "%d %f %d" takes integers[0], floats[0] and integers[1].
std::string os_report_format(std::string_view format, const OsReportArguments& arguments,
                             GuestStringReader read_string, void* context) {
  if (format.size() > OS_REPORT_FORMAT_MAX) format = format.substr(0, OS_REPORT_FORMAT_MAX);
  // Besides ending the text as C does, this keeps a NUL from becoming the conversion: strchr would
  // find it at the end of its set and take it for an integer conversion.
  if (size_t nul = format.find('\0'); nul != std::string_view::npos) format = format.substr(0, nul);
  std::string output;
  unsigned next_integer = 0, next_float = 0;
  // After the seventh integer this gives 0 and clears *had; arguments the guest passed on its
  // stack are not read.
  auto integer = [&](bool* had) {
    *had = next_integer < 7;
    return *had ? arguments.integers[next_integer++] : 0u;
  };
  char piece[PIECE_MAX + 1];
  char spec[64];
  size_t i = 0;
  // The size is checked only before each piece, so the last one can run past the limit; the resize
  // after the loop cuts it.
  while (i < format.size() && output.size() < OS_REPORT_OUTPUT_MAX) {
    char c = format[i++];
    if (c != '%') {
      output += c;
      continue;
    }
    size_t start = i - 1;
    while (i < format.size() && i - start - 1 < SPEC_CHARS_MAX && is_spec_char(format[i])) ++i;
    std::string_view collected = format.substr(start + 1, i - start - 1);
    while (i < format.size() && is_length_modifier(format[i])) ++i;
    if (i >= format.size()) {
      // The format ends inside a conversion: its text so far.
      output.append(format.substr(start, i - start));
      break;
    }
    char conversion = format[i++];
    std::string_view text = format.substr(start, i - start);
    if (conversion == '%') {
      output += '%';
      continue;
    }
    bool is_integer = std::strchr("diouxXc", conversion) != nullptr;
    bool is_float = std::strchr("eEfFgG", conversion) != nullptr;
    // Unknown conversions use up no argument. %n is one of them, so the host's printf never stores
    // through a guest value.
    if (!is_integer && !is_float && conversion != 'p' && conversion != 's') {
      output.append(text);
      continue;
    }
    bool had = false;
    // Flags, width and precision are ignored here; the value is printed as eight hex digits.
    if (conversion == 'p') {
      uint32_t value = integer(&had);
      append_piece(output, piece, std::snprintf(piece, sizeof piece, "0x%08X", value));
      continue;
    }
    if (!rebuild_spec(collected, conversion, spec, sizeof spec)) {
      // The argument is still used up, so later conversions stay in step: "%5-d %d" with 1 and 2
      // prints "%5-d 2".
      output.append(text);
      if (is_float) {
        ++next_float;
      } else {
        integer(&had);
      }
      continue;
    }
    int written = 0;
    if (conversion == 's') {
      // A zero address or a missing argument prints as an empty string, still padded to the width.
      uint32_t address = integer(&had);
      std::string s = had && address != 0 && read_string != nullptr
                          ? read_string(context, address, STRING_MAX)
                          : std::string();
      if (s.size() > STRING_MAX) s.resize(STRING_MAX);
      written = std::snprintf(piece, sizeof piece, spec, s.c_str());
    } else if (is_float) {
      double value = next_float < 12 ? arguments.floats[next_float] : 0.0;
      ++next_float;
      written = std::snprintf(piece, sizeof piece, spec, value);
    } else if (conversion == 'd' || conversion == 'i' || conversion == 'c') {
      // The host's printf expects an int for %c too, so it shares this branch.
      written =
          std::snprintf(piece, sizeof piece, spec, static_cast<int>(static_cast<int32_t>(integer(&had))));
    } else {
      written = std::snprintf(piece, sizeof piece, spec, static_cast<unsigned>(integer(&had)));
    }
    append_piece(output, piece, written);
  }
  if (output.size() > OS_REPORT_OUTPUT_MAX) output.resize(OS_REPORT_OUTPUT_MAX);
  return output;
}

namespace {

// Reads byte by byte and stops at the NUL, so no guest memory behind the string is touched.
std::string read_guest_string(void* context, uint32_t address, size_t limit) {
  Machine* m = static_cast<Machine*>(context);
  std::string s;
  for (size_t i = 0; i < limit; ++i) {
    uint8_t b = mem_read8(m, address + static_cast<uint32_t>(i));
    if (b == 0) break;
    s += static_cast<char>(b);
  }
  return s;
}

}  // namespace

void hle_os_report(Machine* m) {
  const CpuState& c = m->cpu;
  std::string format = c.gpr[3] != 0 ? read_guest_string(m, c.gpr[3], OS_REPORT_FORMAT_MAX) : std::string();
  OsReportArguments arguments{};
  // The format is in r3, so the variable arguments start at r4 and f1. All nineteen are copied,
  // whether the format uses them or not.
  for (int k = 0; k < 7; ++k) arguments.integers[k] = c.gpr[4 + k];
  for (int k = 0; k < 12; ++k) arguments.floats[k] = c.ps0[1 + k];
  std::string text = os_report_format(format, arguments, read_guest_string, m);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed on each call, so the text is out even if the process then ends abruptly.
  std::fflush(stdout);
}

namespace {

struct FuzzInput {
  const uint8_t* data;
  size_t size;
};

// Any address is folded into the input: with 125 bytes, address 130 starts at offset 5. Empty
// input returns first, since the remainder by 0 is undefined.
std::string read_fuzz_string(void* context, uint32_t address, size_t limit) {
  const FuzzInput& input = *static_cast<const FuzzInput*>(context);
  std::string s;
  if (input.size == 0) return s;
  for (size_t i = address % input.size; i < input.size && s.size() < limit && input.data[i] != 0; ++i)
    s += static_cast<char>(input.data[i]);
  return s;
}

}  // namespace

int os_report_fuzz_one(const uint8_t* data, size_t size) {
  // 28 bytes of integers and 96 of doubles, 124 in all. Shorter input leaves the remaining words 0
  // and the format empty.
  constexpr size_t ARGUMENT_BYTES = 7 * 4 + 12 * 8;
  uint8_t words[ARGUMENT_BYTES] = {};
  if (size != 0) std::memcpy(words, data, size < ARGUMENT_BYTES ? size : ARGUMENT_BYTES);
  OsReportArguments arguments{};
  for (int k = 0; k < 7; ++k) std::memcpy(&arguments.integers[k], words + 4 * k, 4);
  for (int k = 0; k < 12; ++k) std::memcpy(&arguments.floats[k], words + 28 + 8 * k, 8);
  std::string_view format;
  if (size > ARGUMENT_BYTES)
    format = std::string_view(reinterpret_cast<const char*>(data) + ARGUMENT_BYTES, size - ARGUMENT_BYTES);
  FuzzInput input{data, size};
  std::string text = os_report_format(format, arguments, read_fuzz_string, &input);
  if (text.size() > OS_REPORT_OUTPUT_MAX) std::abort();
  return 0;
}
