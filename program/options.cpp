// The command line of program entry: its usage text and its parser.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program/program_main.h"

namespace {

uint64_t parse_number(const char* text) { return std::strtoull(text, nullptr, 0); }

// "N=V"; false (the item is ignored) without "=".
bool parse_item(const char* text, bool fpr, RegisterItem* out) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) return false;
  const std::string index(text, equals);
  out->index = parse_number(index.c_str());
  const char* value = equals + 1;
  if (!fpr) {
    out->value = parse_number(value);
  } else if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    out->value = std::strtoull(value + 2, nullptr, 16);
  } else {
    const double d = std::strtod(value, nullptr);
    std::memcpy(&out->value, &d, sizeof d);
  }
  return true;
}

}  // namespace

void print_usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [dol-path] [--iso path] [--max-blocks N] [--card path | --no-card] "
               "[--trace-every N] [--mmio-log]\n",
               program);
  std::fprintf(stderr, "  --no-launcher           boot straight into the game\n");
  std::fprintf(stderr, "  deterministic save-state harness:\n");
  std::fprintf(stderr,
               "    --snapshot-out PATH   write a snapshot when block --snapshot-at-block N is reached\n");
  std::fprintf(stderr, "    --restore PATH        load a snapshot at boot and resume\n");
  std::fprintf(stderr, "    --dump-mem PATH       write raw MEM1 at exit (for diff)\n");
}

bool parse_program_options(int argc, char** argv, ProgramOptions* out) {
  *out = ProgramOptions{};
  out->dol_path = DEFAULT_DOL_PATH;
  struct PathOption {
    const char* name;
    const char** field;
  };
  const PathOption paths[] = {{"--iso", &out->iso},           {"--card", &out->card},
                              {"--card-b", &out->card_b},     {"--snapshot-out", &out->snapshot_out},
                              {"--restore", &out->restore},   {"--restore-mem", &out->restore_mem},
                              {"--dump-mem", &out->dump_mem}, {"--gap-report", &out->gap_report}};
  struct NumberOption {
    const char* name;
    uint64_t* field;
  };
  const NumberOption numbers[] = {{"--max-blocks", &out->max_blocks},
                                  {"--trace-every", &out->trace_every},
                                  {"--snapshot-at-block", &out->snapshot_at_block},
                                  {"--call", &out->call_address}};
  struct FlagOption {
    const char* name;
    bool* field;
  };
  const FlagOption flags[] = {
      {"--no-card", &out->no_card}, {"--no-launcher", &out->no_launcher}, {"--mmio-log", &out->mmio_log}};

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool has_value = i + 1 < argc;
    bool recognised = false;
    for (const FlagOption& option : flags) {
      if (std::strcmp(arg, option.name) == 0) {
        *option.field = true;
        recognised = true;
      }
    }
    for (const PathOption& option : paths) {
      if (has_value && std::strcmp(arg, option.name) == 0) {
        *option.field = argv[++i];
        recognised = true;
        break;
      }
    }
    for (const NumberOption& option : numbers) {
      if (!recognised && has_value && std::strcmp(arg, option.name) == 0) {
        *option.field = parse_number(argv[++i]);
        recognised = true;
      }
    }
    const bool set_reg = std::strcmp(arg, "--set-reg") == 0 && out->set_reg_count < PROGRAM_ITEMS_MAX;
    const bool set_fpr = std::strcmp(arg, "--set-fpr") == 0 && out->set_fpr_count < PROGRAM_ITEMS_MAX;
    if (!recognised && has_value && set_reg) {
      if (parse_item(argv[++i], false, &out->set_reg[out->set_reg_count])) ++out->set_reg_count;
      recognised = true;
    }
    if (!recognised && has_value && set_fpr) {
      if (parse_item(argv[++i], true, &out->set_fpr[out->set_fpr_count])) ++out->set_fpr_count;
      recognised = true;
    }
    if (recognised) continue;
    if (arg[0] != '-') {
      out->dol_path = arg;
      continue;
    }
    return false;
  }
  return true;
}
