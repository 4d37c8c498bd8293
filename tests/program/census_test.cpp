// The census of the hook tables through the program's real start-up: the
// program boots the demo's disc under a virtual X server with KV_HOOK_CENSUS
// naming a file, and writes there every slot of every table a lower layer
// reads, filled or empty, once start-up is complete.
//
// How to use it: census_pending.txt beside this file lists the slots that
// start-up may still leave empty, each with the subsystem that will fill it.
// When you build a service, fill its slot at start-up (program/) and delete
// its row. The test fails on an empty slot that has no row (with the slot's
// name), on a row whose slot is filled now (the row must go) and on a row
// that names no slot. It prints the rows still pending.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct PendingRow {
  std::string filler;
  int line;
};

// "Table.slot  who fills it" per line; blank lines and "#" comments skipped.
std::map<std::string, PendingRow> read_pending(const fs::path& path, std::string* errors) {
  std::map<std::string, PendingRow> rows;
  std::ifstream in(path);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#') continue;
    std::istringstream fields(text.substr(start));
    std::string slot, filler;
    fields >> slot;
    std::getline(fields, filler);
    const size_t at = filler.find_first_not_of(" \t");
    filler = at == std::string::npos ? "" : filler.substr(at);
    if (filler.empty()) *errors += "line " + std::to_string(line) + ": " + slot + " names no filler\n";
    if (!rows.emplace(slot, PendingRow{filler, line}).second)
      *errors += "line " + std::to_string(line) + ": " + slot + " listed twice\n";
  }
  return rows;
}

TEST(HookCensus, StartUpLeavesEmptyOnlyThePendingSlots) {
  // The process in the name: test runs of other checkouts may share the
  // temporary folder.
  const fs::path folder = fs::path(::testing::TempDir()) / ("hook_census_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string command =
      "cd '" + folder.string() +
      "' && env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 KV_NO_BOOT_STATE=1 KV_ALLOW_CPU_ADAPTER=1 "
      "KV_HOOK_CENSUS=census.txt '" KV_WITH_XVFB_PATH "' '" KV_DEMO_PROGRAM_PATH
      "' --no-launcher --no-card --iso '" KV_DEMO_DISC_PATH "' --max-blocks 200 > out.txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream out_file(folder / "out.txt");
  const std::string out((std::istreambuf_iterator<char>(out_file)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  std::string errors;
  const std::map<std::string, PendingRow> pending = read_pending(KV_CENSUS_PENDING_PATH, &errors);
  std::ifstream census(folder / "census.txt");
  ASSERT_TRUE(census.is_open()) << "no census written\n" << out;
  std::set<std::string> slots;
  std::string slot, state;
  std::string still_pending;
  while (census >> slot >> state) {
    slots.insert(slot);
    const auto row = pending.find(slot);
    if (state == "empty" && row == pending.end()) {
      errors += slot + " is empty after start-up: fill it there, or add a row naming who will\n";
    } else if (state == "filled" && row != pending.end()) {
      errors += slot + " is filled now: remove its row (line " + std::to_string(row->second.line) + ")\n";
    } else if (state == "empty") {
      still_pending += "  " + slot + "  " + row->second.filler + "\n";
    }
  }
  ASSERT_FALSE(slots.empty()) << out;
  for (const auto& [name, row] : pending) {
    if (slots.count(name) == 0) errors += "line " + std::to_string(row.line) + ": no slot " + name + "\n";
  }
  std::printf("Slots still pending (%zu):\n%s", pending.size(), still_pending.c_str());
  EXPECT_EQ(errors, "");
  if (errors.empty()) fs::remove_all(folder);
}

}  // namespace
