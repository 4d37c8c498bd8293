// The dispatcher: replace and notify hooks and how a replace hook finishes,
// null-pointer and real-mode calls, the callback injection, the armed
// continuations, the traces, the call profile, the display-list check and
// the probe word; and a hooked call through the run loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/run_loop.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/os/completion_state.h"
#include "tests/support/hle_fixture.h"
#include "translated/regions.h"
#include "views/widescreen_book.h"

namespace {

using test_support::HookTestMachine;
using test_support::ScopedEnv;
using testing::HasSubstr;

// The three addresses differ so that the pc after a dispatch tells the endings apart: F means the
// guest function still has to run, CALLER means the call returned through lr, ELSEWHERE means the
// hook chose the pc itself.
constexpr uint32_t F = 0x80100000;       // a hooked guest function
constexpr uint32_t CALLER = 0x80010010;  // its caller's return point
constexpr uint32_t ELSEWHERE = 0x80123450;

// Hooks are plain function pointers that receive just the Machine, so they record their calls in
// this global. SetUp empties it, and tests that loop over cases empty it again for each case.
std::vector<std::string> calls;
// Leaves hook_flags alone, which is the ordinary ending: the dispatcher itself then moves the pc
// to lr. The 42 replaces the 0x1234 that SetUp put in r3.
void replace_returns(Machine* m) {
  calls.push_back("replace");
  m->cpu.gpr[3] = 42;
}
// With run_guest set the dispatcher returns false and leaves the pc on the function, so its own
// code runs after the hook.
void replace_runs_guest(Machine*) {
  calls.push_back("replace");
  hook_flags.run_guest = 1;
}
// Without pc_set the dispatcher would treat this as an ordinary return and overwrite ELSEWHERE
// with lr.
void replace_sets_pc(Machine* m) {
  calls.push_back("replace");
  m->cpu.pc = ELSEWHERE;
  hook_flags.pc_set = 1;
}
// The 7 in r4 lets a test see from the registers, or from a printed trace line, that the notify
// hook has already run.
void notify(Machine* m) {
  calls.push_back("notify");
  m->cpu.gpr[4] = 7;
}

// Hook slots, switches and continuation states are globals, so they are reset both before and
// after each test; otherwise a hook placed here would still fire in the next one. SetUp poses the
// machine as if CALLER had just called F with 0x1234 in r3.
class HleDispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_hook_layer();
    calls.clear();
    m_.cpu().lr = CALLER;
    m_.cpu().pc = F;
    m_.cpu().gpr[3] = 0x1234;
  }
  void TearDown() override { test_support::reset_hook_layer(); }

  bool dispatch(uint32_t pc) { return hle_dispatch(m_.get(), pc); }
  // Googletest permits one stderr capture at a time, so the capture is opened and closed around a
  // single dispatch. The dispatcher's answer goes through the optional pointer because the return
  // value is the text.
  std::string dispatch_logged(uint32_t pc, bool* result = nullptr) {
    testing::internal::CaptureStderr();
    bool r = dispatch(pc);
    if (result != nullptr) *result = r;
    return testing::internal::GetCapturedStderr();
  }

  HookTestMachine m_;
  ScopedEnv env_;
};

TEST_F(HleDispatchTest, HowAReplaceHookFinishes) {
  struct Case {
    const char* name;
    HookFn replace;
    bool result;
    uint32_t pc;
    std::vector<std::string> calls;
  };
  // A notify hook is installed in all three cases, but it is expected only where the guest
  // function goes on to run. A call that the replace hook finishes skips it.
  const Case cases[] = {
      {"returns to the caller", replace_returns, true, CALLER, {"replace"}},
      {"lets the guest function run", replace_runs_guest, false, F, {"replace", "notify"}},
      {"sets the pc", replace_sets_pc, true, ELSEWHERE, {"replace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    hook_slot_of(F)->replace = c.replace;
    hook_slot_of(F)->notify = notify;
    m_.cpu().pc = F;
    // If the dispatcher kept a stale run_guest, the first case would return false with the pc
    // still on F instead of going back to CALLER.
    hook_flags = {1, 1, 1};  // left over from a nested dispatch: cleared before the call
    if (c.replace == replace_returns) hook_flags.run_guest = 1;
    EXPECT_EQ(dispatch(F), c.result);
    EXPECT_EQ(m_.cpu().pc, c.pc);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(hook_flags.coop_guard, 1) << "the co-op mode's flag is not the dispatcher's to clear";
  }
  // The first case wrote 42, and neither the later hooks nor the dispatches after it may touch r3,
  // so the value must survive the whole loop.
  EXPECT_EQ(m_.cpu().gpr[3], 42u);
}

// A false result with the pc unchanged tells the run loop to execute the guest function. A notify
// hook may change registers, as r4 shows, without altering that answer.
TEST_F(HleDispatchTest, NotifyAloneNeverConsumesThePc) {
  hook_slot_of(F)->notify = notify;
  EXPECT_FALSE(dispatch(F));
  EXPECT_EQ(m_.cpu().pc, F);
  EXPECT_EQ(m_.cpu().gpr[4], 7u);
  EXPECT_FALSE(dispatch(F + 4));       // no hook
  EXPECT_FALSE(dispatch(0x80240000));  // no slot
}

// The pc starts at F while address 0 is dispatched, so finding CALLER afterwards proves it was
// taken from lr. r3 keeps its value, as after a callback that does nothing. Low addresses such as
// 0x100 share the same path and the same counter.
TEST_F(HleDispatchTest, NullPointerCalls) {
  bool result = false;
  std::string log = dispatch_logged(0, &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(m_.cpu().pc, CALLER);
  EXPECT_EQ(m_.cpu().gpr[3], 0x1234u);
  EXPECT_EQ(log,
            "[hle] null-pointer call to 0x00000000 from lr=0x80010010 (treating as no-op callback, #1)\n");
  for (int i = 2; i <= 8; ++i) EXPECT_THAT(dispatch_logged(0x100), HasSubstr("#" + std::to_string(i)));
  EXPECT_EQ(dispatch_logged(0x100), "");  // the ninth is quiet
  // The log switch lifts the limit of eight lines. The number is 10 rather than 9 because the
  // quiet ninth call was counted as well.
  hle_switches.hle_log = true;
  EXPECT_THAT(dispatch_logged(0x100), HasSubstr("#10)"));

  // An unarmed sentinel is such a call too.
  m_.cpu().pc = INJECT_RESUME;
  EXPECT_TRUE(dispatch(INJECT_RESUME));
  EXPECT_EQ(m_.cpu().pc, CALLER);

  // With no guest return address the run loop decides (no code: it stops).
  m_.cpu().lr = 0;
  m_.cpu().pc = 0;
  EXPECT_FALSE(dispatch(0));
  EXPECT_EQ(m_.cpu().pc, 0u);
}

TEST_F(HleDispatchTest, EveryUnarmedSentinelIsANullPointerCall) {
  // A resume address has its special meaning while its own state is armed; after the reset in
  // SetUp none is. A new sentinel has to be added to this list to be covered.
  for (uint32_t sentinel :
       {INJECT_RESUME, GX_DL_RESUME, GX_BEGIN_RESUME, BOOK_RELOAD_RESUME, CHAR_FILE_RESUME, BODY_LOAD_RESUME,
        ACTOR_TEST_RESUME, FORM_MOVES_RESUME, P2_SCRIPT_RESUME}) {
    SCOPED_TRACE(sentinel);
    hle_dispatch_reset();  // nine calls: keep every one within the first eight lines
    m_.cpu().pc = sentinel;
    m_.cpu().gpr[3] = 0x1234;
    bool result = false;
    EXPECT_THAT(dispatch_logged(sentinel, &result), HasSubstr("null-pointer call"));
    EXPECT_TRUE(result);
    EXPECT_EQ(m_.cpu().pc, CALLER);
    EXPECT_EQ(m_.cpu().gpr[3], 0x1234u);
  }
}

// The KV_HLE_LOG lines: a replaced call, and a guest function that runs
// (named by the known-address list and by the symbol table).
TEST_F(HleDispatchTest, HleLogLines) {
  // The text must not be longer than the width, because the unsigned subtraction would wrap to a
  // huge count. PADRead has 7 characters, so a width of 28 adds 21 spaces.
  auto padded = [](std::string text, size_t width) { return text + std::string(width - text.size(), ' '); };
  hle_switches.hle_log = true;
  const uint32_t pad_read = guest_symbol_address("PADRead");
  const uint32_t sleep = guest_symbol_address("OSSleepThread");
  // The known-address list is a global table whose addresses are filled in here from the symbol
  // table and set back to zero at the end. The checks in between are EXPECTs, which do not leave
  // the test early, so that cleanup is reached.
  for (KnownSdkAddress& row : known_sdk_addresses) row.address = guest_symbol_address(row.name);
  hook_slot_of(pad_read)->replace = replace_returns;
  hook_slot_of(F)->replace = replace_returns;
  hook_slot_of(sleep)->notify = notify;
  m_.cpu().gpr[5] = 5;

  char address[16];
  std::snprintf(address, sizeof address, "0x%08X", pad_read);
  EXPECT_EQ(dispatch_logged(pad_read), "[hle] " + padded("PADRead", 28) + " " + address + " -> host\n");
  EXPECT_EQ(dispatch_logged(F), "[hle] " + padded("(unnamed)", 28) + " 0x80100000 -> host\n");
  m_.cpu().lr = CALLER;
  // replace_returns has just left 42 in r3, and the trace line below prints r3, so the start value
  // is put back.
  m_.cpu().gpr[3] = 0x1234;
  std::snprintf(address, sizeof address, "0x%08X", sleep);
  // r4 was zero before this dispatch. The 7 in the trace line therefore shows that the notify hook
  // runs before the registers are printed.
  EXPECT_EQ(dispatch_logged(sleep), "[trace] " + padded("OSSleepThread", 22) +
                                        " lr=0x80010010 r3=0x00001234 r4=0x00000007 r5=0x00000005\n"
                                        "[hle] " +
                                        padded("OSSleepThread", 28) + " " + address + " (recompiled)\n");
  for (KnownSdkAddress& row : known_sdk_addresses) row.address = 0;
}

TEST_F(HleDispatchTest, RealModeMemoryConfigurationIsSkipped) {
  bool result = false;
  // Clearing the top bit turns the 0x8... address into the physical one used in real mode. The
  // dispatcher has to recognise that form by itself, since hook slots cover just the 0x8... code
  // range.
  std::string log = dispatch_logged(guest_symbol_address("Config48MB") & 0x7FFFFFFF, &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(log, "[hle] Config48MB (real-mode call) skipped\n");
  EXPECT_EQ(m_.cpu().pc, CALLER);
}

TEST_F(HleDispatchTest, CallbackInjectionRunsItsFourSteps) {
  constexpr uint32_t CALLBACK = 0x80150000, CONTEXT = 0x80400000;
  // Arms the injection for channel 1 with result -3. The test runs no guest code between steps; it
  // dispatches INJECT_RESUME again, which is what each called function does by returning through
  // lr.
  callback_injection = {1, CONTEXT, CALLBACK, 1, -3, 1};
  hle_switches.card_log = true;

  std::string log = dispatch_logged(INJECT_RESUME);
  EXPECT_EQ(log, "[card] dispatch callback=0x80150000 channel=1 result=-3\n");
  EXPECT_EQ(m_.cpu().pc, CALLBACK);
  // Pointing lr at the sentinel is what brings control back for the next step. With the
  // interrupted code's lr here, the callback would return there and the scheduler steps would be
  // lost.
  EXPECT_EQ(m_.cpu().lr, INJECT_RESUME);
  EXPECT_EQ(m_.cpu().gpr[3], 1u);
  EXPECT_EQ(m_.cpu().gpr[4], uint32_t(-3));

  EXPECT_TRUE(dispatch(INJECT_RESUME));
  EXPECT_EQ(m_.cpu().pc, guest_symbol_address("OSEnableScheduler"));
  EXPECT_EQ(callback_injection.in_progress, 1);

  EXPECT_TRUE(dispatch(INJECT_RESUME));
  EXPECT_EQ(m_.cpu().pc, guest_symbol_address("__OSReschedule"));
  EXPECT_EQ(m_.cpu().lr, INJECT_RESUME);
  // The flag has to be down before __OSReschedule gets control, while the scheduler is enabled one
  // step earlier with the flag still up. Changing this order breaks the sequence checked here.
  EXPECT_EQ(callback_injection.in_progress, 0);  // before the reschedule runs

  EXPECT_TRUE(dispatch(INJECT_RESUME));
  // The last step hands the saved context to OSLoadContext in r3 and puts the step back to 0,
  // which disarms the sentinel.
  EXPECT_EQ(m_.cpu().pc, guest_symbol_address("OSLoadContext"));
  EXPECT_EQ(m_.cpu().gpr[3], CONTEXT);
  EXPECT_EQ(callback_injection.step, 0u);
  EXPECT_EQ(callback_injection.in_progress, 0);
}

// Each continuation has its own pending flag and return address. Dispatching its sentinel moves
// the pc to the stored address and not to lr, and the display-list flag is cleared so that the
// return happens once.
TEST_F(HleDispatchTest, GxContinuationsRunOnlyWhileArmed) {
  hlgx_state.dl_pending = 1;
  hlgx_state.dl_return = 0x80012340;
  EXPECT_TRUE(dispatch(GX_DL_RESUME));
  EXPECT_EQ(m_.cpu().pc, 0x80012340u);
  EXPECT_EQ(hlgx_state.dl_pending, 0);
  m_.cpu().lr = CALLER;
  EXPECT_TRUE(dispatch(GX_DL_RESUME));  // unarmed now: a null-pointer call
  EXPECT_EQ(m_.cpu().pc, CALLER);
  hlgx_state.begin_pending = 1;
  hlgx_state.begin_return = 0x80012350;
  EXPECT_TRUE(dispatch(GX_BEGIN_RESUME));
  EXPECT_EQ(m_.cpu().pc, 0x80012350u);
}

TEST_F(HleDispatchTest, BookReloadLoadsTwiceWithTheMenuOpenThenRestores) {
  constexpr uint32_t LOADER = 0x80130000, SECOND = 0x80130100, RESUME = 0x80116480, R13 = 0x80500000;
  BookReload& r = book_reload;
  r = {};
  r.state = 1;
  r.resume_pc = RESUME;
  r.menu_open = 1;
  r.book_word_offset = -0x100;
  r.loader = LOADER;
  r.second = SECOND;
  r.loader_argument = 0x55;
  // Every saved register gets its own value, 0x100 plus its number, so the 0x103 found in r3 at
  // the end can come from saved.gpr[3] alone.
  for (int i = 0; i < 32; ++i) r.saved.gpr[i] = 0x100 + i;
  // The saved and the live r13 are equal, so the book word lies at 0x80500000 - 0x100 = 0x804FFF00
  // whichever of the two the dispatcher reads.
  r.saved.gpr[13] = R13;
  r.saved.lr = 0x80116490;
  m_.cpu().gpr[13] = R13;

  m_.cpu().gpr[3] = 0x80600000;  // the loaded book
  // The first return stores r3 in the book word. Because the menu is open it then goes to the
  // second routine, in state 2, with lr on the sentinel so that this routine comes back here too.
  EXPECT_TRUE(dispatch(BOOK_RELOAD_RESUME));
  EXPECT_EQ(m_.memory().get32(R13 - 0x100), 0x80600000u);
  EXPECT_EQ(r.state, 2u);
  EXPECT_EQ(m_.cpu().pc, SECOND);
  EXPECT_EQ(m_.cpu().lr, BOOK_RELOAD_RESUME);

  // The second return ends the reload: the saved registers come back and the pc takes resume_pc,
  // which is separate from the restored lr. State 0 disarms the sentinel.
  EXPECT_TRUE(dispatch(BOOK_RELOAD_RESUME));
  EXPECT_EQ(r.state, 0u);
  EXPECT_EQ(m_.cpu().pc, RESUME);
  EXPECT_EQ(m_.cpu().gpr[3], 0x103u);
  EXPECT_EQ(m_.cpu().lr, 0x80116490u);
}

TEST_F(HleDispatchTest, TraceLinesAndChainRecords) {
  hle_switches.trace_count = 1;
  hle_switches.trace_addresses[0] = guest_symbol_address("PADRead");
  m_.cpu().gpr[3] = 0x80400000;
  m_.cpu().ps0[1] = 1.5;
  m_.memory().u32(0x80400008, 0x3F800000);
  // Two offsets from r3 are asked for. Offset 8 reads the planted 0x3F800000, shown also as the
  // float 1; 0x80400000 + 0x2000000 = 0x82400000 lies beyond the console's 24 MB of main memory
  // and must add nothing to the line.
  env_.set("KV_TRACE_R3", "8,0x2000000");
  EXPECT_EQ(
      dispatch_logged(hle_switches.trace_addresses[0]),
      "[fn] PADRead lr=0x80010010 r3=0x80400000 r4=0x00000000 r5=0x00000000 r6=0x00000000 f1=1.5 f2=0 f3=0 "
      "msr.fp=0 [8]=0x3F800000(1)\n");

  hle_dispatch_reset();
  ScopedEnv env;
  env.set("KV_TRACE_CHAIN", "");
  // r1 -> frame 0x80F00100 (saved LR 0x80011110) -> 0x80F00200 (0x80022220) -> a frame below it: the end.
  m_.cpu().gpr[1] = 0x80F00000;
  // Each frame holds the address of the next one at +0 and a saved LR at +4. The walk prints the
  // live lr first, then the LRs of the second and third frames, and it stops when the next address
  // is lower than the current one.
  m_.memory().u32(0x80F00000, 0x80F00100).u32(0x80F00100, 0x80F00200).u32(0x80F00104, 0x80011110);
  m_.memory().u32(0x80F00200, 0x80F00010).u32(0x80F00204, 0x80022220);
  std::string first = dispatch_logged(hle_switches.trace_addresses[0]);
  EXPECT_EQ(first, "[chain] 0x8020D6EC r3=0x80400000 frame=0 <- 0x80010010 0x80011110 0x80022220\n");
  EXPECT_EQ(dispatch_logged(hle_switches.trace_addresses[0]), "");  // the same chain again
  // A chain counts as new when any address in it differs. Moving lr by 4 is enough to get another
  // line, although the frames on the stack are unchanged.
  m_.cpu().lr = CALLER + 4;
  EXPECT_THAT(dispatch_logged(hle_switches.trace_addresses[0]), HasSubstr("<- 0x80010014"));
}

TEST_F(HleDispatchTest, TracesWaitForTheirFrame) {
  hle_switches.trace_count = 1;
  hle_switches.trace_addresses[0] = F;
  env_.set("KV_TRACE_FROM", "2");
  // The frame number is the time base divided by the ticks per frame: one tick short of two frames
  // is still frame 1, and the next tick begins frame 2, where tracing starts. F needs no hook for
  // this and is printed as an address.
  m_.cpu().tb = TB_TICKS_PER_FRAME * 2 - 1;
  EXPECT_EQ(dispatch_logged(F), "");
  m_.cpu().tb += 1;
  EXPECT_THAT(dispatch_logged(F), HasSubstr("[fn] 0x80100000 lr="));
}

TEST_F(HleDispatchTest, CallProfileCountsCallSitesAndPrintsAtVIFlush) {
  hle_switches.call_profile_address = F;
  hle_switches.vi_flush_address = guest_symbol_address("VIFlush");
  // The profile is keyed by lr, the call site. Two calls share 0x80010004, hence the counts 2 and
  // 1. VIFlush prints them and clears the table, so the following line has a new number and no
  // entries.
  for (uint32_t lr : {0x80010004u, 0x80020008u, 0x80010004u}) {
    m_.cpu().lr = lr;
    dispatch(F);
  }
  EXPECT_EQ(dispatch_logged(hle_switches.vi_flush_address), "[callprof] 0: 80010004=2 80020008=1\n");
  EXPECT_EQ(dispatch_logged(hle_switches.vi_flush_address), "[callprof] 1:\n");
  // The table holds 64 sites. Index 63 gives 0x80030000 + 4 * 63 = 0x800300FC, the last one to
  // fit, and index 64 gives 0x80030100, which is dropped.
  for (uint32_t i = 0; i < 65; ++i) {
    m_.cpu().lr = 0x80030000 + 4 * i;
    dispatch(F);
  }
  std::string full = dispatch_logged(hle_switches.vi_flush_address);
  EXPECT_THAT(full, HasSubstr(" 800300FC=1\n"));           // the 64th site
  EXPECT_THAT(full, testing::Not(HasSubstr("80030100")));  // the 65th was not counted
}

TEST_F(HleDispatchTest, VIFlushPublishesTheSmallDataBase) {
  // The front end's frame tick reads the game's r13 from the main thread.
  hle_switches.vi_flush_address = guest_symbol_address("VIFlush");
  // Starting from zero separates the two dispatches: the one on F must leave the word alone, and
  // the one on VIFlush must copy r13 into it.
  game_frame_words.small_data_base.store(0);
  m_.cpu().gpr[13] = 0x80451230;
  dispatch(F);
  EXPECT_EQ(game_frame_words.small_data_base.load(), 0u) << "only at VIFlush";
  dispatch(hle_switches.vi_flush_address);
  EXPECT_EQ(game_frame_words.small_data_base.load(), 0x80451230u);
}

TEST_F(HleDispatchTest, DisplayListWalker) {
  struct Case {
    const char* name;
    std::vector<uint8_t> list;
    // 1 when the walk reaches a draw command, 0 when it ends or gives up before one. It is not a
    // position: two loads before the draw still give 1.
    uint32_t first_draw;
  };
  // The walker must step over each load by its exact length. A BP load takes 5 bytes and a CP load
  // 6. An XF load takes 5 plus 4 for each word, with the word count stored minus one, so a count
  // field of 1 skips 13 bytes. In the low-4-bits case the field 0x0010 therefore means one word,
  // and 0xA0 is the next command.
  const Case cases[] = {
      {"two BP loads then a draw", {0x61, 1, 2, 3, 4, 0x61, 5, 6, 7, 8, 0x98, 0, 3}, 1},
      {"only no-ops", std::vector<uint8_t>(32, 0), 0},
      {"CP load, XF load of two words, draw",
       {0x08, 0, 0, 0, 0, 0, 0x10, 0, 1, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0x80},
       1},
      {"XP load counts only the low 4 bits", {0x10, 0x00, 0x10, 0, 0, 9, 9, 9, 9, 0xA0}, 1},
      {"an unknown command", {0x00, 0x45, 0x98}, 0},
      {"a draw past the size", {0x61, 1, 2, 3, 4}, 0},
  };
  constexpr uint32_t LIST = 0x80300000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing 64 bytes first removes the tail of a longer list from an earlier case, which could
    // otherwise be read as commands.
    m_.memory().fill(LIST, 64, 0).bytes(LIST, c.list);
    uint32_t size = c.name == std::string("a draw past the size") ? 5 : uint32_t(c.list.size());
    // Puts a real draw command just past the 5 bytes that are announced, so a walker that reads
    // one byte too far would answer 1.
    if (c.name == std::string("a draw past the size")) m_.memory().u8(LIST + 5, 0x98);
    EXPECT_EQ(hle_display_list_first_draw(m_.get(), LIST, size), c.first_draw);
  }

  env_.set("KV_DL_CHECK", "");
  m_.memory().fill(LIST, 64, 0).bytes(LIST, cases[0].list);
  m_.cpu().gpr[3] = LIST;
  // The size of 16 takes in the 13 list bytes and three zero bytes, which are no-ops. One of the
  // 13 is zero too, hence nonzero=12 in the line below.
  m_.cpu().gpr[4] = 16;
  uint64_t hash = 0x14650FB0739D0383ull;
  // Repeats the dispatcher's hash: xor the byte in first, then multiply, with the 64-bit product
  // wrapping. All 16 announced bytes count, including the trailing zeros.
  for (uint32_t i = 0; i < 16; ++i) hash = (hash ^ m_.memory().get8(LIST + i)) * 0x100000001B3ull;
  char fnv[17];
  std::snprintf(fnv, sizeof fnv, "%016llx", static_cast<unsigned long long>(hash));
  EXPECT_EQ(dispatch_logged(guest_symbol_address("GXCallDisplayList")),
            "[dl] lr=0x80010010 addr=0x80300000 size=0x10 nonzero=12 first_draw=1 fnv=" + std::string(fnv) +
                " head=6101020304610506\n");
}

TEST_F(HleDispatchTest, ProbeWordReportsAHookThatChangedIt) {
  // The value is read as hex without a prefix and names the word at 0x80100010.
  env_.set("KV_PROBE_WORD", "100010");
  hook_slot_of(F)->replace = [](Machine* m) { mem_write32(m, 0x80100010, 1); };
  hook_slot_of(F)->notify = [](Machine* m) { mem_write32(m, 0x80100010, 2); };
  EXPECT_EQ(
      dispatch_logged(F),
      "[probe] 0x80100010 0x00000000 -> 0x00000001 in the intercept on 0x80100000 (lr 0x80010010, ram real, "
      "frame 0)\n");
  // This replace hook leaves the word alone and lets the guest function run, so the notify hook is
  // reached and is the one blamed for the change from 1 to 2. In the first dispatch the replace
  // hook finished the call, and notify did not run.
  hook_slot_of(F)->replace = replace_runs_guest;
  EXPECT_EQ(
      dispatch_logged(F),
      "[probe] 0x80100010 0x00000001 -> 0x00000002 in the notify on 0x80100000 (lr 0x80010010, ram real, "
      "frame 0)\n");
}

// Hand-written region code for the run-loop case: the caller's block calls
// F, F's own block sets r5 and returns, the return point ends the call.
void test_region(Machine* m) {
  // One function serves both regions, so the pc selects the block. Each case must move the pc on,
  // or the run loop would come back to the same block.
  switch (m->cpu.pc) {
    case CALLER - 4:
      m->cpu.lr = CALLER;
      m->cpu.pc = F;
      break;
    case F:
      m->cpu.gpr[5] = 99;
      m->cpu.pc = m->cpu.lr;
      break;
    case CALLER:
      m->cpu.pc = m->cpu.lr = CALL_MODE_SENTINEL;
      break;
    default:
      break;
  }
}

TEST_F(HleDispatchTest, HookedCallsThroughTheRunLoop) {
  // region_table is shared by the whole program, so the full table is copied and put back at the
  // end. The loop uses EXPECTs for this reason too: an ASSERT that failed there would leave before
  // the restore.
  RecompiledRegion* saved[REGION_COUNT];
  std::copy(std::begin(region_table), std::end(region_table), saved);
  region_table[(CALLER - REGION_BASE) >> REGION_SHIFT] = test_region;
  region_table[(F - REGION_BASE) >> REGION_SHIFT] = test_region;
  // The run loop reaches the hooks through this pointer. The other tests call hle_dispatch
  // directly and do not need it.
  m_.get()->dispatch_hook = hle_dispatch;

  for (HookFn replace : {replace_returns, replace_runs_guest}) {
    calls.clear();
    hook_slot_of(F)->replace = replace;
    m_.cpu().gpr[5] = 0;
    m_.cpu().pc = CALLER - 4;
    m_.cpu().lr = CALL_MODE_SENTINEL;
    RunRequest r{};
    r.machine = m_.get();
    // Bounds the run, so a call that does not come back ends with another stop reason instead of
    // hanging the test.
    r.max_blocks = 100;
    r.call_address = CALLER - 4;
    run_loop(&r);
    EXPECT_STREQ(r.stop_reason, STOP_CALL_RETURNED);
    // F's own code runs only when the hook asks for it.
    EXPECT_EQ(m_.cpu().gpr[5], replace == replace_returns ? 0u : 99u);
    EXPECT_EQ(calls, std::vector<std::string>{"replace"});
  }
  std::copy(std::begin(saved), std::end(saved), region_table);
}

}  // namespace
