// program_main run in-process from a fresh working folder: the command line
// and its exit codes, the DOL taken out of a disc image the test builds, the
// call mode with a scripted guest function, the restore options, the memory
// card paths and the exit report.
#include "program/program_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/boot/dol_extract.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/hw/serial/sram.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/quick_state.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/dol_builder.h"
#include "tests/support/file_bytes.h"
#include "tests/support/guest_script.h"

namespace {

namespace fs = std::filesystem;
using test_support::byte_run;
using test_support::DiscImageBuilder;
using test_support::DolBuilder;
using test_support::GuestScript;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Guest address where the call-mode tests put their scripted function. The same address is written
// out as text in each "--call" argument, so both must change together. It lies clear of the two
// sections of small_dol(), which cover 0x80003100 to 0x800032FF and 0x80100000 to 0x8010003F.
constexpr uint32_t kCalled = 0x80230000;

// The variables program_main reads; each test starts with none of them.
const char* const kVariables[] = {"KV_ISO",
                                  "KV_CARD",
                                  "KV_CARD_B",
                                  "KV_QUICKLOAD",
                                  "KV_NO_LAUNCHER",
                                  "KV_TITLE_RESUME",
                                  "KV_STATE_RESUME",
                                  "KV_PC_HIST",
                                  "KV_DUMP_CTX",
                                  "KV_HEAP_CHECK",
                                  "KV_ROOM_SLOTS",
                                  "KV_QUICKSTATE",
                                  "KV_QUICKSAVE_AT_BLOCK",
                                  "KV_QUICKLOAD_AT_BLOCK"};

// Builds a DOL with one text and one data section. byte_run counts upward from its second
// argument, so the data begins 07 08 09 0A, which the call-mode test reads back from the memory
// dump. With the default entry no mismatch warning is printed; EntryMismatchWarnsAndGoesOn passes
// another entry to get one.
std::vector<uint8_t> small_dol(uint32_t entry = RECOMPILED_ENTRY) {
  return DolBuilder()
      .text(0, 0x80003100, byte_run(0x200, 1))
      .data(0, 0x80100000, byte_run(64, 7))
      .entry(entry)
      .build();
}

// Result of one program_main run. The two streams are kept apart because many tests check which of
// them a line went to, or that one of them stayed empty.
struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

// Gives each test an empty working folder of its own and a known environment. The program's
// default paths (generated/main.dol, dump/GKVP01.iso, saves) are relative, so changing the working
// folder is enough to keep runs away from real files and from each other. Tests put their inputs
// in that folder, call run() and then check the code, the captured text and the files left behind.
class ProgramMainTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The process id keeps runs of the suite at the same time apart.
    folder_ =
        fs::path(testing::TempDir()) / (std::string("program_main_") + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id could already hold "generated" or
    // "saves", and the tests that expect these to be absent would fail.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
    // A value exported in the developer's shell, such as KV_ISO, would otherwise change which disc
    // the tests open.
    for (const char* name : kVariables) unsetenv(name);
    setenv("KV_NO_BOOT_STATE", "1", 1);
    // The tee would pass the output on from its own threads, after the
    // capture of a run has ended; the watchdog would outlive the run.
    setenv("KV_NO_LOG_TEE", "1", 1);
    setenv("KV_HANG_SECONDS", "0", 1);
    // The quick state outlives a single run in this process, so it is reset both before and after
    // a test.
    quick_state_reset();
  }
  void TearDown() override {
    // Leave the test's folder before deleting it, so that the process does not sit in a folder
    // that is gone.
    fs::current_path(previous_);
    fs::remove_all(folder_);
    // Only what SetUp sets is undone here. A variable from kVariables that a test leaves set is
    // cleared by the next test's SetUp.
    for (const char* name : {"KV_NO_BOOT_STATE", "KV_NO_LOG_TEE", "KV_HANG_SECONDS"}) unsetenv(name);
    quick_state_reset();
  }

  // Runs program_main once in this process and returns its code and output. args holds only what
  // follows the program name. It is taken by value because the name is inserted into it and
  // because argv points into its strings, which must stay alive during the call.
  ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "kaelvane");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above: inserting moves the strings, and
    // pointers to their characters taken earlier could dangle.
    for (std::string& a : args) argv.push_back(a.data());
    // A C argument vector ends with a null pointer. It is not part of the count, which comes from
    // args and not from argv.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = program_main(static_cast<int>(args.size()), argv.data());
    // Fetching the text also ends each capture. GoogleTest allows one capture per stream at a
    // time, so a test that captures stderr itself must finish that before it calls run().
    ProgramRun r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
  }

  fs::path previous_;
  fs::path folder_;
};

// The lines the usage text must hold, in this order, with other lines
// between them.
const char* const kUsageLines[] = {
    "usage: kaelvane [dol-path] [--iso path] [--max-blocks N] [--card path | --no-card] [--trace-every N] "
    "[--mmio-log]\n",
    "\n  --no-launcher           boot straight into the game\n",
    "\n  deterministic save-state harness:\n",
    "\n    --snapshot-out PATH   write a snapshot when block --snapshot-at-block N is reached\n",
    "\n    --restore PATH        load a snapshot at boot and resume\n",
    "\n    --dump-mem PATH       write raw MEM1 at exit (for diff)\n",
};

// Checks that text starts with the usage text and holds kUsageLines in order. The ASSERT inside
// returns from this helper only, so the calling test goes on after a failure.
void expect_usage_text(const std::string& text) {
  size_t at = 0;
  for (const char* line : kUsageLines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
    // Step on by one character, not by the length of the match. The expected lines both begin and
    // end with a newline, so two neighbouring lines share one; skipping the whole match would step
    // over the newline that the next line needs.
    at = found + 1;
  }
  // The search above would accept text in front of the usage line. This check refuses it, which
  // matters for the error cases, where the caller has cut off exactly one line.
  EXPECT_EQ(text.compare(0, 7, "usage: "), 0) << text;
}

// --help lists every option the parser knows, and is no error.
TEST_F(ProgramMainTest, HelpListsEveryOptionAndEndsWithCodeZero) {
  for (const char* help : {"--help", "-h"}) {
    // The unknown option stands after the help option on purpose: code 0 and an empty error stream
    // show that help wins before "--bogus" can be reported.
    const ProgramRun r = run({"game.dol", help, "--bogus"});
    EXPECT_EQ(r.code, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    expect_usage_text(r.out);
    for (const char* option :
         {"--iso PATH", "--card PATH", "--card-b PATH", "--no-card", "--no-launcher", "--max-blocks N",
          "--trace-every N", "--mmio-log", "--help, -h", "--snapshot-out PATH", "--snapshot-at-block N",
          "--restore PATH", "--restore-mem PATH", "--dump-mem PATH", "--gap-report PATH", "--call ADDRESS",
          "--set-reg N=V", "--set-fpr N=V"}) {
      // The spaces on both sides make this a whole-word match, so an option followed directly by
      // more letters would not count.
      EXPECT_THAT(r.out, HasSubstr(std::string(" ") + option + " ")) << option;
    }
  }
  EXPECT_FALSE(fs::exists("generated"));
}

// A usage error names the option and the value, then gives the usage text,
// and runs nothing.
TEST_F(ProgramMainTest, UsageErrorsNameTheOptionAndEndWithCodeTwo) {
  // Each row is a command line and the first line it must put on the error stream. The number rows
  // cover the edges: "0x" has no digits, "09" is octal with a digit octal does not have, and
  // 18446744073709551616 is 2 to the power 64, one more than 64 bits hold. The last --set-fpr row
  // has 17 hexadecimal digits, again one bit too many for a 64-bit pattern.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "error: unknown option '--bogus'\n"},
      {{"-"}, "error: unknown option '-'\n"},
      {{"--iso"}, "error: --iso needs a value (PATH)\n"},
      {{"game.dol", "--max-blocks"}, "error: --max-blocks needs a value (N)\n"},
      {{"--set-reg"}, "error: --set-reg needs a value (N=V)\n"},
      {{"--max-blocks", "abc"},
       "error: --max-blocks: 'abc' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--max-blocks", "12abc"},
       "error: --max-blocks: '12abc' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--trace-every", "-1"},
       "error: --trace-every: '-1' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--call", "0x"}, "error: --call: '0x' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--snapshot-at-block", "09"},
       "error: --snapshot-at-block: '09' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--max-blocks", "18446744073709551616"},
       "error: --max-blocks: '18446744073709551616' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--max-blocks", ""},
       "error: --max-blocks: '' is not a number (decimal, 0x hexadecimal or 0 octal)\n"},
      {{"--set-reg", "3=zz"}, "error: --set-reg: '3=zz' is not N=V with numbers N and V\n"},
      {{"--set-reg", "r3=1"}, "error: --set-reg: 'r3=1' is not N=V with numbers N and V\n"},
      {{"--set-fpr", "1=1.5x"},
       "error: --set-fpr: '1=1.5x' is not N=V with V a decimal number or 0x and a 64-bit pattern\n"},
      {{"--set-fpr", "1=0x0x1"},
       "error: --set-fpr: '1=0x0x1' is not N=V with V a decimal number or 0x and a 64-bit pattern\n"},
      {{"--set-fpr", "1=0x10000000000000000"},
       "error: --set-fpr: '1=0x10000000000000000' is not N=V with V a decimal number or 0x and a 64-bit "
       "pattern\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.error;
    // If there were no newline, npos + 1 would wrap to 0 and the left side would be empty, so the
    // check would fail cleanly instead of throwing. The next line relies on the same wrap and
    // would then test the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.error);
    expect_usage_text(r.err.substr(r.err.find('\n') + 1));
    EXPECT_EQ(r.out, "") << c.error;
  }
  EXPECT_FALSE(fs::exists("generated"));
}

// Calls the parser directly, so that the parsed values can be read without starting a run. The
// number prefixes decide the base: "0x10" gives 16 and "010" gives 8. Of the two paths, a.dol and
// b.dol, the later one is kept.
TEST_F(ProgramMainTest, ParsesNumbersItemsAndTheLastDolPath) {
  std::vector<std::string> args = {
      "kaelvane",  "a.dol",     "--max-blocks", "0x10",      "--trace-every",
      "010",       "b.dol",     "--set-reg",    "3=0x10",    "--set-reg",
      "40=1",      "--set-reg", "junk",         "--set-fpr", "1=0x3FF0000000000000",
      "--set-fpr", "2=1.5",     "--call",       "0"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ProgramOptions o;
  ASSERT_TRUE(parse_program_options(static_cast<int>(argv.size()), argv.data(), &o));
  EXPECT_STREQ(o.dol_path, "b.dol");
  EXPECT_EQ(o.max_blocks, 16u);
  EXPECT_EQ(o.trace_every, 8u);
  EXPECT_EQ(o.call_address, 0u);
  ASSERT_EQ(o.set_reg_count, 2u);  // the item without "=" is consumed and ignored
  EXPECT_EQ(o.set_reg[0].index, 3u);
  EXPECT_EQ(o.set_reg[0].value, 0x10u);
  // The parser does not check the register number: index 40 is stored although the CPU has 32
  // general registers. It is dropped later, as the call-mode test shows by finding no "r40" in the
  // output.
  EXPECT_EQ(o.set_reg[1].index, 40u);
  ASSERT_EQ(o.set_fpr_count, 2u);
  double one, one_and_half;
  // The options hold a floating-point value as its 64-bit pattern, whichever way it was written.
  // Copying the bytes into a double turns 0x3FF0000000000000 into 1.0; the item given as "1.5"
  // must have been converted to its pattern by the parser.
  std::memcpy(&one, &o.set_fpr[0].value, 8);
  std::memcpy(&one_and_half, &o.set_fpr[1].value, 8);
  EXPECT_EQ(one, 1.0);
  EXPECT_EQ(one_and_half, 1.5);

  ProgramOptions none;
  // With only the program name present, the options must show their defaults. This array has no
  // null pointer at its end, so the parser must go by the count it is given.
  char* program[] = {args[0].data()};
  ASSERT_TRUE(parse_program_options(1, program, &none));
  EXPECT_STREQ(none.dol_path, "generated/main.dol");
  EXPECT_EQ(none.iso, nullptr);
  EXPECT_FALSE(none.no_card);
  EXPECT_FALSE(none.no_launcher);
}

TEST_F(ProgramMainTest, ThirtyThirdRegisterItemIsAUsageError) {
  std::vector<std::string> args;
  // All 32 items name the same register with the same value. The limit therefore counts items on
  // the command line, not distinct registers.
  for (int i = 0; i < 32; ++i) {
    args.push_back("--set-reg");
    args.push_back("1=1");
  }
  ProgramOptions o;
  // The program name goes into a copy because run() below inserts the name itself and needs args
  // without it.
  std::vector<std::string> with_program = args;
  with_program.insert(with_program.begin(), "kaelvane");
  std::vector<char*> argv;
  for (std::string& a : with_program) argv.push_back(a.data());
  // Exactly 32 items still parse. This uses the parser alone, since a whole run would go on past
  // the options and look for a DOL.
  EXPECT_TRUE(parse_program_options(static_cast<int>(argv.size()), argv.data(), &o));
  args.push_back("--set-reg");
  args.push_back("1=1");
  const ProgramRun r = run(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, StartsWith("error: --set-reg: at most 32 items, and '1=1' is one more\n"));
}

TEST_F(ProgramMainTest, NoDolAndNoDiscEndsWithCodeOneAfterTheTwoLines) {
  // The folder is empty, so there is neither a DOL at the default path nor a disc to take one
  // from.
  const ProgramRun r = run({"--no-launcher"});
  EXPECT_EQ(r.code, 1);
  // The extraction's line, then the loader's, and nothing in between. The
  // font loader's thread may print its own lines among them.
  std::string err;
  for (size_t at = 0; at < r.err.size();) {
    // end is the position just past the line's newline. On a last line without a newline, find
    // gives npos and the minimum falls back to the last character. For "ab\ncd" the pieces end at
    // 3 and then at 5, the size, so the loop stops. The subtraction cannot wrap, because the loop
    // body runs only on non-empty text.
    const size_t end = std::min(r.err.find('\n', at), r.err.size() - 1) + 1;
    if (r.err.compare(at, 8, "[fonts] ") != 0) err += r.err.substr(at, end - at);
    at = end;
  }
  // The run ends before anything starts, saying why the disc gives no DOL.
  EXPECT_THAT(err, HasSubstr("[dol] no generated/main.dol, and none could be read from dump/GKVP01.iso\n"
                             "[boot] dump/GKVP01.iso: cannot be opened (No such file or directory); the game "
                             "cannot start\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("[dvd]")));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists("generated/main.dol"));
}

// Which disc the run opens: the option, the variable, the restart hand-off
// and the default; disc_open names it, or says that the default is not there.
TEST_F(ProgramMainTest, TheDiscPathFollowsTheOptionTheVariableAndTheRestart) {
  // The DOL is passed by path in each case, so that the run does not depend on the disc to get
  // one. The three named images exist, while the default disc is left out on purpose; its case is
  // recognised by the message that it is not readable.
  test_support::write_file_bytes("game.dol", small_dol());
  for (const char* named : {"env.iso", "given.iso", "last.iso"}) {
    DiscImageBuilder().add_file("data.bin", {1, 2, 3}).write(named);
  }
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    std::vector<std::string> args;
    const char* disc;
    const char* line;  // a hand-off line expected, or null for none
  };
  // The expected order is option, then variable, then default. A title resume turns the first two
  // round: KV_ISO then carries the disc played last and beats --iso, and the hand-off line names
  // both paths.
  const Case cases[] = {
      {"defaults", {}, {}, "dump/GKVP01.iso", nullptr},
      {"variable", {{"KV_ISO", "env.iso"}}, {}, "env.iso", nullptr},
      {"option over variable", {{"KV_ISO", "env.iso"}}, {"--iso", "given.iso"}, "given.iso", nullptr},
      {"empty option", {{"KV_ISO", "env.iso"}}, {"--iso", ""}, "dump/GKVP01.iso", nullptr},
      {"title resume on the last disc",
       {{"KV_TITLE_RESUME", "1"}, {"KV_ISO", "last.iso"}},
       {"--iso", "given.iso"},
       "last.iso",
       "[title] started again on the disc played last, last.iso (argv's --iso is given.iso)\n"},
      {"state resume",
       {{"KV_STATE_RESUME", "other.state"}},
       {},
       "dump/GKVP01.iso",
       "[rooms] started again to load other.state, made in the other mode\n"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    // One block is enough, because the disc lines under test are printed before the block limit
    // ends the run.
    std::vector<std::string> args = {"game.dol", "--no-card", "--max-blocks", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    // Cleared after each run, or the next case would inherit the variable and open the wrong disc.
    for (const auto& [name, value] : c.env) unsetenv(name);
    EXPECT_EQ(r.code, 0) << c.name << r.err;
    // A missing default disc is only reported and the run still ends with code 0, unlike a named
    // disc that is missing. For the named images the trailing " (" ends the path, so a longer path
    // with the same beginning would not match.
    const std::string opened =
        std::strcmp(c.disc, DEFAULT_DISC_PATH) == 0
            ? std::string("[dvd] no readable GameCube disc image at '") + c.disc + "'\n"
            : std::string("[dvd] disc image: ") + c.disc + " (";
    EXPECT_THAT(r.err, HasSubstr(opened)) << c.name;
    if (c.line != nullptr) {
      EXPECT_THAT(r.err, HasSubstr(c.line)) << c.name;
    } else {
      // Both hand-off messages contain "started again", so this one phrase rules out either of
      // them.
      EXPECT_THAT(r.err, Not(HasSubstr("started again"))) << c.name;
    }
  }
}

// A disc the user named must open as this game's disc before anything
// starts, even with the DOL at hand: the reason, code 1, no run, no report.
TEST_F(ProgramMainTest, ANamedDiscThatCannotBePlayedEndsTheRunBeforeItStarts) {
  test_support::write_file_bytes("game.dol", small_dol());
  test_support::write_file_bytes("noise.iso", byte_run(0x2000, 0x5A));
  test_support::write_file_bytes("empty.iso", {});
  fs::create_directories("folder.iso");
  DiscImageBuilder("GXXE01").add_file("data.bin", {1, 2, 3}).write("other.iso");
  // Each disc fails a different check, with its own reason. missing.iso is not created above, and
  // other.iso is a well-formed image whose game ID is the only thing wrong.
  const struct {
    const char* disc;
    const char* reason;
  } cases[] = {
      {"missing.iso", "cannot be opened (No such file or directory)"},
      {"noise.iso", "not a GameCube disc image"},
      {"empty.iso", "shorter than a disc header"},
      {"folder.iso", "a folder, not a disc image"},
      {"other.iso", "its game ID is GXXE01, not GKVP01"},
  };
  for (const auto& c : cases) {
    // A disc named by the variable counts as named by the user just as one given with --iso does,
    // so both ways must give the same refusal.
    for (const bool by_variable : {false, true}) {
      std::vector<std::string> args = {"game.dol", "--no-launcher", "--no-card"};
      if (by_variable) {
        setenv("KV_ISO", c.disc, 1);
      } else {
        args.insert(args.end(), {"--iso", c.disc});
      }
      const ProgramRun r = run(args);
      unsetenv("KV_ISO");
      EXPECT_EQ(r.code, 1) << c.disc;
      // The whole error stream is compared, not searched, so any further line before the end of
      // the run would fail the test.
      EXPECT_EQ(r.err, std::string("[boot] ") + c.disc + ": " + c.reason + "; the game cannot start\n");
      EXPECT_EQ(r.out, "") << c.disc;
    }
  }
  EXPECT_FALSE(fs::exists("saves"));
  // The default disc at its default place is checked too when it is there.
  fs::create_directories("dump");
  // The same path was absent during the runs above. A default disc that is missing can be
  // tolerated when a DOL is given, but one that exists and is not a GameCube image stops the
  // start.
  test_support::write_file_bytes(DEFAULT_DISC_PATH, byte_run(0x2000, 0x5A));
  const ProgramRun r = run({"game.dol", "--no-launcher", "--no-card"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "[boot] dump/GKVP01.iso: not a GameCube disc image; the game cannot start\n");
}

TEST_F(ProgramMainTest, ExtractsTheDolFromTheDiscAndRunsIt) {
  const std::vector<uint8_t> dol = small_dol();
  fs::create_directories("dump");
  // No DOL path is passed to the run, so it looks for generated/main.dol, does not find it and
  // takes the DOL from this disc at its default place.
  DiscImageBuilder().set_dol(dol).write("dump/GKVP01.iso");
  const ProgramRun r = run({"--no-launcher", "--no-card", "--max-blocks", "5"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("[dol] generated/main.dol read from dump/GKVP01.iso (" +
                               std::to_string(dol.size()) + " bytes)\n"));
  EXPECT_EQ(read_file_bytes("generated/main.dol"), dol);
  // The DOL is written under the .tmp name first. After a successful extraction only the final
  // name may remain.
  EXPECT_FALSE(fs::exists("generated/main.dol.tmp"));
  EXPECT_THAT(r.out, HasSubstr("[run] starting execution at 0x80005308 (max 5 blocks)\n"));
  EXPECT_THAT(r.out, HasSubstr("[run] stopped: max-blocks watchdog\n[run] blocks executed : 5\n"));
  EXPECT_THAT(r.out, HasSubstr("[gap-report] "));
  EXPECT_THAT(r.err, Not(HasSubstr("warning: DOL entry")));
  // A run that stopped for any reason but a closed window leaves a report.
  EXPECT_TRUE(fs::exists("saves/reports")) << r.err;
}

// A DOL read off the disc that cannot be written out (a file where the
// folder must be, as a read-only folder would refuse it) is not lost: one
// line names the failed write, and the run starts from the bytes in memory.
TEST_F(ProgramMainTest, ADolThatCannotBeWrittenRunsFromMemory) {
  fs::create_directories("dump");
  DiscImageBuilder().set_dol(small_dol()).write("dump/GKVP01.iso");
  // A plain file called "generated" stands where the folder should be, so creating
  // generated/main.dol.tmp fails with "Not a directory". Unlike a folder without write permission,
  // this also fails for a user with full rights.
  test_support::write_file_bytes("generated", {'x'});
  const ProgramRun r = run({"--no-launcher", "--no-card", "--max-blocks", "5"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err,
              HasSubstr("[dol] generated/main.dol could not be written (creating generated/main.dol.tmp: "
                        "Not a directory); the DOL of dump/GKVP01.iso is used from memory\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("cannot open DOL")));
  EXPECT_THAT(r.out, HasSubstr("[run] starting execution at 0x80005308 (max 5 blocks)\n"));
  // The file in the way must survive: the program may not delete or replace it to make room for
  // the folder.
  EXPECT_EQ(read_file_bytes("generated"), (std::vector<uint8_t>{'x'}));
}

TEST_F(ProgramMainTest, DolExtractionRefusesOtherGamesAndShortReads) {
  fs::create_directories("dump");
  // Another game's disc is never used.
  DiscImageBuilder("GXXE01").set_dol(small_dol()).write("dump/other.iso");
  EXPECT_FALSE(dol_extract_from_disc("generated/main.dol", "dump/other.iso"));
  EXPECT_FALSE(fs::exists("generated/main.dol"));

  // A DOL header that claims more bytes than the disc holds: nothing is
  // written, not even part of the file.
  std::vector<uint8_t> dol = small_dol();
  test_support::put_be32(dol, 0x90, 0x00100000);  // text 0 now runs far past the disc's end
  // The size field is changed before the image is built, so the disc itself is well-formed and has
  // the right game ID. Only the length that the DOL header claims is too large.
  std::vector<uint8_t> disc = DiscImageBuilder().set_dol(dol).build();
  DiscImageBuilder::write_bytes("dump/short.iso", disc);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dol_extract_from_disc("generated/main.dol", "dump/short.iso"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[dol] no generated/main.dol, and none could be read from dump/short.iso\n"));
  EXPECT_FALSE(fs::exists("generated/main.dol"));
  EXPECT_FALSE(fs::exists("generated/main.dol.tmp"));

  // A failed extraction leaves an earlier file as it was.
  fs::create_directories("generated");
  test_support::write_file_bytes("generated/main.dol", {1, 2, 3});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dol_extract_from_disc("generated/main.dol", "dump/short.iso"));
  // The text is not needed, but the capture has to be ended: starting another one on the same
  // stream while it is open aborts the test program.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file_bytes("generated/main.dol"), (std::vector<uint8_t>{1, 2, 3}));
}

// A disc that holds no DOL the run could use ends the program before
// anything starts: the reason, code 1, no run and no report.
TEST_F(ProgramMainTest, ADiscWithoutADolEndsTheRunBeforeItStarts) {
  fs::create_directories("dump");
  DiscImageBuilder().add_file("data.bin", {1, 2, 3}).write("dump/GKVP01.iso");  // DOL offset 0
  const ProgramRun r = run({"--no-launcher", "--no-card"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err,
              HasSubstr("[dol] no generated/main.dol, and none could be read from dump/GKVP01.iso\n"
                        "[boot] dump/GKVP01.iso: the disc names no DOL (its DOL offset is 0); the game "
                        "cannot start\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists("generated/main.dol"));
  EXPECT_FALSE(fs::exists("saves/reports"));

  // The same for a DOL file of the wrong shape at the DOL path.
  fs::create_directories("generated");
  // 0x100 bytes is the length of a full DOL header, so the file is not too short. With all section
  // sizes 0 it is refused for having no text section, and the message names the DOL file, not the
  // disc, because an existing file is used first.
  test_support::write_file_bytes("generated/main.dol", std::vector<uint8_t>(0x100, 0));
  const ProgramRun file = run({"--no-launcher", "--no-card"});
  EXPECT_EQ(file.code, 1);
  EXPECT_THAT(file.err,
              HasSubstr("[boot] generated/main.dol: it has no text section; the game cannot start\n"));
  EXPECT_EQ(file.out, "");
}

// Each way a disc can fail to hold a DOL, in the words the refusal prints.
TEST_F(ProgramMainTest, TheDiscsDolIsReadOnlyWhenItIsThere) {
  fs::create_directories("dump");
  // A valid image that three of the cases below copy and damage in one place, so each of those
  // refusals has a single cause.
  const std::vector<uint8_t> good = DiscImageBuilder().set_dol(small_dol()).build();
  // The word at 0x420 of the disc header is the big-endian offset of the DOL. Reading it back
  // keeps the test independent of where the builder puts the DOL.
  const uint32_t dol_at = test_support::get_be32(good, 0x420);
  std::vector<uint8_t> long_dol = small_dol();
  test_support::put_be32(long_dol, 0x90, 0x2000000);  // text 0 claims 32 MB
  struct Case {
    const char* what;
    std::vector<uint8_t> disc;
    std::string problem;
  };
  // The order matters: the problems of "too long" and "cut" need dol_at and are filled in below by
  // index, as cases 4 and 5. A case inserted before them must move those indices too. An empty
  // problem means that the DOL is read.
  std::vector<Case> cases = {
      {"good", good, ""},
      {"another game", DiscImageBuilder("GXXE01").set_dol(small_dol()).build(),
       "its game ID is GXXE01, not GKVP01"},
      {"inside the header",
       [&] {
         std::vector<uint8_t> d = good;
         test_support::put_be32(d, 0x420, 0x100);
         return d;
       }(),
       "its DOL offset 0x100 lies inside the disc header"},
      {"past the end",
       [&] {
         std::vector<uint8_t> d = good;
         // Only 0x80 bytes remain after this offset, which is less than the 0x100 bytes of a DOL
         // header, so not even the header can be read.
         test_support::put_be32(d, 0x420, uint32_t(d.size()) - 0x80);
         return d;
       }(),
       "its DOL at 0x" +
           [&] {
             char hex[16];
             std::snprintf(hex, sizeof hex, "%X", unsigned(good.size() - 0x80));
             return std::string(hex);
           }() +
           " lies past the end of the image"},
      {"too long", DiscImageBuilder().set_dol(long_dol).build(), ""},
      {"cut", std::vector<uint8_t>(good.begin(), good.begin() + dol_at + 0x120), ""},
  };
  char text[128];
  // The claimed length is the end of text 0: it starts right after the 0x100-byte header and is
  // 0x2000000 bytes long, 33554688 in all. That is above the limit of 25165824, and the size is
  // refused before the end of the image is considered. Using dol_at here relies on the builder
  // placing this DOL at the same offset as the good one.
  std::snprintf(text, sizeof text, "its DOL at 0x%X claims %u bytes; a DOL is at most 25165824", dol_at,
                0x100 + 0x2000000);
  cases[4].problem = text;
  // The "cut" image keeps 0x120 bytes from the DOL's start: the whole header and 0x20 bytes of
  // text. The length can therefore be worked out, and it is the sections that run past the end.
  std::snprintf(text, sizeof text, "its DOL at 0x%X (%zu bytes) runs past the end of the image", dol_at,
                small_dol().size());
  cases[5].problem = text;
  for (const Case& c : cases) {
    DiscImageBuilder::write_bytes("dump/x.iso", c.disc);
    // A new vector for each case, so bytes read for an earlier case cannot hide a failure that
    // should leave it empty.
    std::vector<uint8_t> dol;
    EXPECT_EQ(disc_dol_read("dump/x.iso", dol), c.problem) << c.what;
    // The two results must agree: bytes are handed over exactly when no problem is named.
    EXPECT_EQ(dol.empty(), !c.problem.empty()) << c.what;
  }
  // Start-up's check names the disc before the reason.
  EXPECT_EQ(boot_dol_problem("generated/main.dol", "dump/x.iso"), "dump/x.iso: " + cases.back().problem);
}

// The header holds tables of 4-byte section offsets, text from 0x00 and data from 0x1C, and
// matching size tables from 0x90 and 0xAC. An all-zero header still counts for its own 0x100
// bytes.
TEST_F(ProgramMainTest, DolLengthIsTheFurthestSectionEndAndAtLeastTheHeader) {
  std::vector<uint8_t> header(0x100, 0);
  EXPECT_EQ(dol_length_from_header(header.data()), 0x100u);
  test_support::put_be32(header, 0x00, 0x100);           // text 0 offset
  test_support::put_be32(header, 0x90, 0x40);            // text 0 size
  test_support::put_be32(header, 0x1C + 4 * 10, 0x400);  // data 10 offset
  test_support::put_be32(header, 0xAC + 4 * 10, 0x20);   // data 10 size
  test_support::put_be32(header, 0x04, 0x9000);          // text 1 offset with size 0: not counted
  // Text 0 ends at 0x100 + 0x40 = 0x140 and data 10 at 0x400 + 0x20 = 0x420, so the larger wins.
  // Had the empty text 1 been counted, the result would be 0x9000.
  EXPECT_EQ(dol_length_from_header(header.data()), 0x420u);
}

// Follows one guest call from start to end. The options set r3 and f2, the link register gets a
// sentinel address, and the scripted function stores what it received in guest memory and returns.
// Reaching the sentinel ends the run, and the dump written at exit gives the stored values back to
// the test.
TEST_F(ProgramMainTest, CallModeCallsTheFunctionAndPrintsTheExitReport) {
  test_support::write_file_bytes("game.dol", small_dol());
  GuestScript script;
  script.at(kCalled, [](Machine* m) {
    // The values go through guest memory because it is released when program_main ends; only the
    // dump file remains to be checked.
    mem_write32(m, 0x80200000, m->cpu.gpr[3]);
    uint64_t bits;
    // ps1 is the second paired-single slot of f2, so this shows that --set-fpr fills that slot as
    // well. The upper half of the pattern for 1.5 is 0x3FF80000.
    std::memcpy(&bits, &m->cpu.ps1[2], 8);
    mem_write32(m, 0x80200004, static_cast<uint32_t>(bits >> 32));
    // This is the guest's return: the link register holds the sentinel, and the run loop reports
    // "called function returned" when the program counter gets there.
    m->cpu.pc = m->cpu.lr;
  });
  const ProgramRun r = run({"game.dol", "--call", "0x80230000", "--set-reg", "3=0x1234", "--set-reg", "40=1",
                            "--set-fpr", "2=1.5", "--dump-mem", "mem.bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("[call] ambient SPR default: hid2=0xB0000000 (PSE|LSQE|LCE)"));
  EXPECT_THAT(r.err, HasSubstr("[call] r3 = 0x00001234\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("r40")));
  EXPECT_THAT(r.err, HasSubstr("[call] f2 = 1.5 (bits 0x3FF8000000000000)\n"));
  EXPECT_THAT(r.err, HasSubstr("[call] calling 0x80230000 (lr sentinel 0x0BADF00C)\n"));
  EXPECT_THAT(r.out, HasSubstr("[run] starting execution at 0x80230000 (max 50000000 blocks)\n"
                               "[run] stopped: called function returned\n"
                               "[run] blocks executed : 1\n"
                               "[run] final pc         : 0x0BADF00C\n"
                               "[run] link register    : 0x0BADF00C\n"
                               "[run] stack (r1)       : 0x817FFF00\n"
                               "[run] exception        : none (0x00000000)\n"));
  const std::vector<uint8_t> mem = read_file_bytes("mem.bin");
  // The dump covers main memory from guest address 0x80000000, so a guest address minus that base
  // is the offset in the file: 0x80200000 is found at 0x200000.
  ASSERT_EQ(mem.size(), RAM_SIZE_DEFAULT);
  EXPECT_EQ(be_load32(mem.data() + 0x200000), 0x1234u);
  EXPECT_EQ(be_load32(mem.data() + 0x200004), 0x3FF80000u);  // both paired-single slots hold the value
  EXPECT_EQ(be_load32(mem.data() + 0x100000), 0x0708090Au);  // the DOL was loaded
}

TEST_F(ProgramMainTest, EntryMismatchWarnsAndGoesOn) {
  test_support::write_file_bytes("game.dol", small_dol(0x80003100));
  // The entry is the start of text 0 and not the recompiled one. That is only a warning, so the
  // run still goes through its one block and ends with code 0.
  const ProgramRun r = run({"game.dol", "--no-launcher", "--no-card", "--max-blocks", "1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.err, HasSubstr("warning: DOL entry 0x80003100 != recompiled entry 0x80005308 (DOL does not "
                               "match the recompiled build)\n"));
}

TEST_F(ProgramMainTest, RestoreFailuresEndWithCodeOne) {
  test_support::write_file_bytes("game.dol", small_dol());
  ProgramRun r = run({"game.dol", "--call", "0x80230000", "--restore", "missing.slod"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("[state] restore FAILED from missing.slod\n"));
  // A failed restore must stop the program before the call, as the function would otherwise run on
  // memory that was never restored.
  EXPECT_THAT(r.out, Not(HasSubstr("[run] starting")));
  r = run({"game.dol", "--call", "0x80230000", "--restore-mem", "missing.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("[call] FAILED to open MEM1 missing.bin\n"));
  // An image larger than main memory is of another run: refused with both sizes.
  test_support::write_file_bytes("large.bin", {1});
  // Growing the file by its size alone gives an image one byte above the limit without writing its
  // contents from the test.
  fs::resize_file("large.bin", uint64_t(RAM_SIZE_DEFAULT) + 1);
  r = run({"game.dol", "--call", "0x80230000", "--restore-mem", "large.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err,
              HasSubstr("[call] FAILED to load MEM1 large.bin: " + std::to_string(RAM_SIZE_DEFAULT + 1) +
                        " bytes; main memory is at most " + std::to_string(RAM_SIZE_DEFAULT) + "\n"));
  // Guest memory and the hardware's stores are gone, and the renderer no
  // longer holds a way into them.
  EXPECT_EQ(g_machine.ram, nullptr);
  EXPECT_EQ(aram_buffer(), nullptr);
  EXPECT_EQ(extra_regions.vmem, nullptr);
}

TEST_F(ProgramMainTest, RestoreMemLoadsGuestMemoryBeforeTheCall) {
  test_support::write_file_bytes("game.dol", small_dol());
  // Four bytes are far fewer than main memory holds. A shorter image is accepted; only a larger
  // one is refused, as the test above shows.
  test_support::write_file_bytes("image.bin", {0xDE, 0xAD, 0xBE, 0xEF});
  GuestScript script;
  script.at(kCalled, [](Machine* m) {
    m->cpu.gpr[3] = mem_read32(m, 0x80000000);
    m->cpu.pc = m->cpu.lr;
  });
  const ProgramRun r =
      run({"game.dol", "--call", "0x80230000", "--restore-mem", "image.bin", "--max-blocks", "7"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.err, HasSubstr("[call] loaded MEM1 image.bin (4 bytes)\n"));
  // An explicit --max-blocks replaces the limit of 50000000 that call mode otherwise prints.
  EXPECT_THAT(r.out, HasSubstr("(max 7 blocks)"));
  EXPECT_EQ(g_machine.ram, nullptr);  // released at shutdown
}

TEST_F(ProgramMainTest, CardPathsAndTheSramFileFollowSlotA) {
  test_support::write_file_bytes("game.dol", small_dol());
  fs::create_directories("saves");
  struct Case {
    std::vector<std::string> args;
    bool slot_b_file;
    const char* slot_a_line;
    const char* slot_b_line;  // null: no slot B attempt
    const char* sram;
  };
  // The other file names are derived from slot A's. Where the name contains "slot-a", slot B's
  // card and the SRAM file take its place in the same name: a-slot-a.dolcard gives
  // a-slot-b.dolcard and a-sram.bin. A name without it, such as my.card, has ".sram" added and
  // brings no slot B.
  const Case cases[] = {
      {{"--card", "saves/a-slot-a.dolcard"},
       false,
       "[card] slot A: saves/a-slot-a.dolcard (4 Mbit",
       nullptr,
       "saves/a-sram.bin"},
      // A damaged container beside slot A is refused and left alone.
      {{"--card", "saves/a-slot-a.dolcard"},
       true,
       "[card] slot A: saves/a-slot-a.dolcard (4 Mbit",
       "[card] slot B unavailable: saves/a-slot-b.dolcard\n",
       "saves/a-sram.bin"},
      {{"--card", "my.card"}, false, "[card] slot A: my.card (4 Mbit", nullptr, "my.card.sram"},
      {{"--card", "", "--card-b", "b.card"},
       false,
       "[card] slot A: kv-GKVP01-slot-a.dolcard (4 Mbit",
       "[card] slot B: b.card (4 Mbit",
       "kv-GKVP01-sram.bin"},
  };
  for (const Case& c : cases) {
    // Removed for each case, so that slot B's file exists only where the row asks for it. Slot A's
    // card is not removed, so the second row may find the one the first row left.
    fs::remove("saves/a-slot-b.dolcard");
    if (c.slot_b_file) test_support::write_file_bytes("saves/a-slot-b.dolcard", {0});
    // No scripted function is installed here, so nothing returns to the sentinel; the limit of one
    // block ends the run.
    std::vector<std::string> args = {"game.dol", "--call", "0x80230000", "--max-blocks", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.code, 0);
    // The streams are joined, so the test does not fix which of them the card lines use.
    const std::string printed = r.out + r.err;
    EXPECT_THAT(printed, HasSubstr(c.slot_a_line));
    if (c.slot_b_line != nullptr) {
      EXPECT_THAT(printed, HasSubstr(c.slot_b_line));
    } else {
      EXPECT_THAT(printed, Not(HasSubstr("slot B")));
    }
    if (c.slot_b_file) {
      // The one byte written above is still all there is: the refused card was neither formatted
      // nor replaced.
      EXPECT_EQ(fs::file_size("saves/a-slot-b.dolcard"), 1u);
    }
    EXPECT_STREQ(sram_state.path, c.sram);
  }
  // sram_state is global and keeps its path after a run. Without this the last case's path would
  // still be there, and the check after the --no-card run could not tell whether that run had set
  // it.
  sram_state.path[0] = '\0';
  const ProgramRun r = run({"game.dol", "--call", "0x80230000", "--max-blocks", "1", "--no-card"});
  EXPECT_THAT(r.err, Not(HasSubstr("[card]")));
  EXPECT_STREQ(sram_state.path, "");
}

TEST_F(ProgramMainTest, ExitReportNamesTheExceptionAndTheRecentPcs) {
  test_support::write_file_bytes("game.dol", small_dol());
  setenv("KV_PC_HIST", "", 1);
  // This must be the address the script uses for its record, a below; the dump reads the fields
  // from there at exit.
  setenv("KV_DUMP_CTX", "0x80300000", 1);
  GuestScript script;
  script.at(kCalled, [](Machine* m) {
    // Two exceptions are pending at once. The report names one of them, ALIGNMENT, but prints the
    // whole mask, 0x14, which has both bits set. The script does not return through the link
    // register, so the pending exception is what ends the run.
    m->cpu.pending |= PENDING_ALIGNMENT | PENDING_MACHINE_CHECK;
    // A guest OS context and thread record for the context dump.
    const uint32_t a = 0x80300000;
    // The expected [ctx] line shows the layout: srr0 at 0x198, lr at 0x84 and the general
    // registers 4 bytes apart from the start of the record, so r1 is at 0x04 and r3 at 0x0C. The
    // 42 stored in r3 is printed as 0x0000002A.
    mem_write32(m, a + 0x198, 0x80001234);
    mem_write32(m, a + 0x84, 0x80005678);
    mem_write32(m, a + 0x04, 0x817F0000);
    mem_write32(m, a + 0x0C, 42);
    // The thread state is a 16-bit field. A 32-bit write of 4 would leave the 4 in the two bytes
    // after it, and the state would read as 0.
    mem_write16(m, a + 0x2C8, 4);
    // All bits set must come out as suspend=-1, so the dump has to read this count as a signed
    // number.
    mem_write32(m, a + 0x2CC, 0xFFFFFFFF);
    mem_write32(m, a + 0x2D0, 16);
    mem_write32(m, a + 0x2DC, 0x80400000);
  });
  const ProgramRun r = run({"game.dol", "--call", "0x80230000"});
  unsetenv("KV_PC_HIST");
  unsetenv("KV_DUMP_CTX");
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("[run] stopped: cpu exception in called function\n"));
  EXPECT_THAT(r.out, HasSubstr("[run] exception        : ALIGNMENT (0x00000014)\n"));
  EXPECT_THAT(r.err, HasSubstr("[run] recent block entry PCs (oldest first):\n    0x"));
  EXPECT_THAT(r.err, HasSubstr("[ctx] 0x80300000 srr0=0x80001234 lr=0x80005678 r1=0x817F0000 r3=0x0000002A\n"
                               "[thread] 0x80300000 state=4 suspend=-1 priority=16 "
                               "waiting-on-queue=0x80400000\n"));
  // The diagnostics go to the error stream, the run summary to the output.
  EXPECT_THAT(r.out, Not(HasSubstr("[ctx]")));
  EXPECT_THAT(r.err, Not(HasSubstr("[run] stopped")));
}

}  // namespace
