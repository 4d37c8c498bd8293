// The command line of program entry: one table of options, from which both
// the parser and the usage text are made, so that the help never lists an
// option the parser lacks or leaves one out.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "program/program_main.h"

namespace {

// The kind tells the parser which member pointer of the row to follow, and whether the option
// takes a value: flag and help take none.
enum class OptionKind { flag, path, number, gpr_item, fpr_item, help };
// Only the usage text looks at this; the parser treats the sections alike.
enum class Section { general, harness, call };

// At most one of the three member pointers is set, and it must match the kind, because the parser
// follows it without a null check. Building rows through the functions below keeps the two in
// step.
struct OptionRow {
  const char* name;
  OptionKind kind;
  const char* alias;       // another name for the same option, or null
  const char* value_name;  // in the usage text and the missing-value error
  Section section;
  const char* meaning;
  bool ProgramOptions::* flag;
  const char* ProgramOptions::* path;
  uint64_t ProgramOptions::* number;
};

constexpr OptionRow flag_row(const char* name, Section section, const char* meaning,
                             bool ProgramOptions::* field) {
  return {name, OptionKind::flag, nullptr, nullptr, section, meaning, field, nullptr, nullptr};
}
constexpr OptionRow path_row(const char* name, Section section, const char* meaning,
                             const char* ProgramOptions::* field) {
  return {name, OptionKind::path, nullptr, "PATH", section, meaning, nullptr, field, nullptr};
}
constexpr OptionRow number_row(const char* name, const char* value_name, Section section, const char* meaning,
                               uint64_t ProgramOptions::* field) {
  return {name, OptionKind::number, nullptr, value_name, section, meaning, nullptr, nullptr, field};
}
// For kinds with no single field to fill: all three member pointers stay null, and the parser
// handles these kinds in code of its own.
constexpr OptionRow other_row(const char* name, OptionKind kind, const char* value_name, Section section,
                              const char* meaning, const char* alias = nullptr) {
  return {name, kind, alias, value_name, section, meaning, nullptr, nullptr, nullptr};
}

// In the order of the usage text.
constexpr OptionRow kOptions[] = {
    path_row("--iso", Section::general, "the disc image (default: KV_ISO, else dump/GKVP01.iso)",
             &ProgramOptions::iso),
    path_row("--card", Section::general,
             "memory card in slot A (default: KV_CARD, else kv-GKVP01-slot-a.dolcard)",
             &ProgramOptions::card),
    path_row("--card-b", Section::general,
             "memory card in slot B (default: KV_CARD_B, else slot A's -slot-b file when there is one)",
             &ProgramOptions::card_b),
    flag_row("--no-card", Section::general, "no memory cards and no SRAM file", &ProgramOptions::no_card),
    flag_row("--no-launcher", Section::general, "boot straight into the game", &ProgramOptions::no_launcher),
    number_row("--max-blocks", "N", Section::general,
               "stop after N guest blocks (0: no limit; 50000000 with --call)", &ProgramOptions::max_blocks),
    number_row("--trace-every", "N", Section::general, "print a trace line every N guest blocks (0: none)",
               &ProgramOptions::trace_every),
    flag_row("--mmio-log", Section::general, "log hardware register accesses that no register model handles",
             &ProgramOptions::mmio_log),
    other_row("--help", OptionKind::help, nullptr, Section::general, "print this text and exit", "-h"),
    path_row("--snapshot-out", Section::harness,
             "write a snapshot when block --snapshot-at-block N is reached", &ProgramOptions::snapshot_out),
    number_row("--snapshot-at-block", "N", Section::harness, "the block at which --snapshot-out is written",
               &ProgramOptions::snapshot_at_block),
    path_row("--restore", Section::harness, "load a snapshot at boot and resume", &ProgramOptions::restore),
    path_row("--restore-mem", Section::harness, "load raw MEM1 at boot", &ProgramOptions::restore_mem),
    path_row("--dump-mem", Section::harness, "write raw MEM1 at exit (for diff)", &ProgramOptions::dump_mem),
    path_row("--gap-report", Section::harness, "write the gap report at exit", &ProgramOptions::gap_report),
    number_row("--call", "ADDRESS", Section::call,
               "call the guest function there, with no window, and report", &ProgramOptions::call_address),
    other_row("--set-reg", OptionKind::gpr_item, "N=V", Section::call,
              "set rN to V first (at most 32 times)"),
    other_row("--set-fpr", OptionKind::fpr_item, "N=V", Section::call,
              "set fN to V in both slots; V decimal, or 0x and the 64-bit pattern (at most 32 times)"),
};

// The whole argument must match, so "--card" and "--card-b" never get mixed up and "--iso=x" is
// not found. Null means no such option, and the caller decides whether the text is a path instead.
const OptionRow* find_option(const char* name) {
  for (const OptionRow& row : kOptions) {
    if (std::strcmp(row.name, name) == 0) return &row;
    if (row.alias != nullptr && std::strcmp(row.alias, name) == 0) return &row;
  }
  return nullptr;
}

// The whole text as one number, with base detection (decimal, "0x"
// hexadecimal, leading 0 octal); none for anything else, a sign, blanks or a
// value past 64 bits among them. A number read in part would quietly mean
// something else ("abc" read as 0 means "no limit" to --max-blocks).
std::optional<uint64_t> whole_number(const char* text) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest 64-bit
  // value. Asking for a digit first stops both, and the empty string too.
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // look too large.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  // The end must be reached: "0x10" gives 16 and "010" gives 8, but "08" stops at the 8, which is
  // no octal digit, and is refused.
  if (errno == ERANGE || *end != '\0') return std::nullopt;
  return value;
}

// An FPR's value: "0x" and at most 16 hexadecimal digits of the bit
// pattern, else a whole decimal floating-point number.
std::optional<uint64_t> fpr_bits(const char* text) {
  // The prefix is caught before strtod sees it, since strtod would read "0x10" as the number 16.0
  // and not as a bit pattern.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* digits = text + 2;
    const size_t count = std::strlen(digits);
    // Sixteen digits of four bits fill the 64 bits exactly, so the conversion below cannot
    // overflow and needs no errno check.
    if (count == 0 || count > 16) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return std::nullopt;
    }
    return std::strtoull(digits, nullptr, 16);
  }
  // strtod skips blanks, and on empty text it stops at the terminator, which the test below would
  // take for a complete 0. A leading sign is still allowed, as in "-2.5".
  if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(text, &end);
  if (*end != '\0') return std::nullopt;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// The parser refuses the command line for a malformed item, but passes over an ignored one without
// counting it.
enum class ItemRead { taken, ignored, malformed };

// "N=V": without "=" the item is ignored; with it, both sides must be numbers.
ItemRead read_item(const char* text, bool fpr, RegisterItem* out) {
  // The split is at the first "=", so "1=2=3" has the value text "2=3" and is malformed. Only a
  // taken item writes to out; its index is not range-checked here.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) return ItemRead::ignored;
  const std::optional<uint64_t> index = whole_number(std::string(text, equals).c_str());
  const std::optional<uint64_t> value = fpr ? fpr_bits(equals + 1) : whole_number(equals + 1);
  if (!index || !value) return ItemRead::malformed;
  *out = {*index, *value};
  return ItemRead::taken;
}

void print_section(FILE* to, Section section, int indent, int width) {
  for (const OptionRow& row : kOptions) {
    if (row.section != section) continue;
    std::string left = row.name;
    if (row.alias != nullptr) left = left + ", " + row.alias;
    if (row.value_name != nullptr) left = left + " " + row.value_name;
    // The left part is padded to one less than the width and a blank follows, so meanings start at
    // column indent + width: 2 + 24 and 4 + 22 both give 26. The longest harness entry,
    // "--snapshot-at-block N", fills its 21 places exactly; a longer one would push its text out
    // of line.
    std::fprintf(to, "%*s%-*s %s\n", indent, "", width - 1, left.c_str(), row.meaning);
  }
}

}  // namespace

void print_usage(FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s [dol-path] [--iso path] [--max-blocks N] [--card path | --no-card] "
               "[--trace-every N] [--mmio-log]\n",
               program);
  // Written by hand because the DOL path is a bare argument with no row in the table. Two blanks,
  // 23 places and one more blank bring its text to the same column 26.
  std::fprintf(to, "  %-23s %s\n", "dol-path",
               "the DOL to run (default: generated/main.dol, read from the disc when it is missing)");
  print_section(to, Section::general, 2, 24);
  std::fprintf(to, "  deterministic save-state harness:\n");
  print_section(to, Section::harness, 4, 22);
  std::fprintf(to, "  call mode:\n");
  print_section(to, Section::call, 4, 22);
  std::fprintf(to, "  N and ADDRESS are decimal, 0x hexadecimal or 0 octal.\n");
}

// Goes through the arguments from left to right, so a repeated path or number keeps its last
// value. On failure out may already hold what came before the bad argument, so use it only when
// the result is true.
bool parse_program_options(int argc, char** argv, ProgramOptions* out, std::string* error) {
  *out = ProgramOptions{};
  out->dol_path = DEFAULT_DOL_PATH;
  auto refuse = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const OptionRow* row = find_option(arg);
    if (row == nullptr) {
      // A bare argument is the DOL path, and the last one given stands. Anything unknown that
      // begins with "-" is refused, so a mistyped option is never taken for a file.
      if (arg[0] != '-') {
        out->dol_path = arg;
        continue;
      }
      return refuse(std::string("unknown option '") + arg + "'");
    }
    // Parsing ends here with success, so mistakes after --help go unreported, while one before it
    // has already been refused.
    if (row->kind == OptionKind::help) {
      out->help = true;
      return true;
    }
    if (row->kind == OptionKind::flag) {
      out->*row->flag = true;
      continue;
    }
    // Only the end of the line counts as a missing value. The next argument is taken whatever it
    // looks like: "--iso --no-launcher" makes "--no-launcher" the disc path.
    if (i + 1 >= argc) return refuse(std::string(row->name) + " needs a value (" + row->value_name + ")");
    const char* value = argv[++i];
    switch (row->kind) {
      case OptionKind::path:
        // Stores the argv pointer itself, not a copy, so the options are good only as long as argv
        // is.
        out->*row->path = value;
        break;
      case OptionKind::number: {
        const std::optional<uint64_t> number = whole_number(value);
        if (!number) {
          return refuse(std::string(row->name) + ": '" + value +
                        "' is not a number (decimal, 0x hexadecimal or 0 octal)");
        }
        out->*row->number = *number;
        break;
      }
      case OptionKind::gpr_item:
      case OptionKind::fpr_item: {
        const bool fpr = row->kind == OptionKind::fpr_item;
        uint32_t& count = fpr ? out->set_fpr_count : out->set_reg_count;
        // Checked before reading, because read_item writes straight into items[count]. A full list
        // therefore refuses even an item without "=" that would have been ignored.
        if (count >= PROGRAM_ITEMS_MAX) {
          return refuse(std::string(row->name) + ": at most " + std::to_string(PROGRAM_ITEMS_MAX) +
                        " items, and '" + value + "' is one more");
        }
        RegisterItem* items = fpr ? out->set_fpr : out->set_reg;
        const ItemRead read = read_item(value, fpr, &items[count]);
        if (read == ItemRead::malformed) {
          return refuse(std::string(row->name) + ": '" + value + "' is not N=V with " +
                        (fpr ? "V a decimal number or 0x and a 64-bit pattern" : "numbers N and V"));
        }
        // The count moves on only for a taken item, so an ignored one leaves its place free for
        // the next.
        if (read == ItemRead::taken) ++count;
        break;
      }
      default:
        break;
    }
  }
  return true;
}
