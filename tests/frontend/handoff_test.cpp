// The start-up hand-off: the room variables across starts, the co-op mode of
// a quick state given at start, the title resume, the pick mailbox and the
// Windows argument quoting.
#include "frontend/handoff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/settings.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

using frontend_test::FrontendTest;
using testing::HasSubstr;

// Runs the start-up functions inside the test process, where one call stands for one start and the
// environment carries values from one to the next. The room functions keep what was asked for in
// the variables ending in _ASKED and set or remove the plain ones to suit the co-op setting. Tests
// therefore set variables and settings first, make the call, and then read the environment, the
// settings and the text written to stderr. A variable that is not set reads as a marker here,
// which tells it from an empty one.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "<unset>";
}

class HandoffTest : public FrontendTest {};

TEST_F(HandoffTest, RoomVariablesWithNothingGiven) {
  settings.mod_coop = true;
  testing::internal::CaptureStderr();
  // True reports that the plain variables were changed; a call that finds them as they should be
  // returns false, as at the end of this test.
  EXPECT_TRUE(handoff_room_env());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[rooms] separate rooms on for this run: co-op is on\n");
  EXPECT_EQ(env("KV_ROOM_SLOTS_ASKED"), "2");
  EXPECT_EQ(env("KV_COOP_STAY_ASKED"), "1");
  EXPECT_EQ(env("KV_ROOM_SLOTS"), "2");
  EXPECT_EQ(env("KV_COOP_STAY"), "1");
  EXPECT_TRUE(separate_rooms_wanted());
  // This run has separate rooms, which co-op agrees with and solo does not, so only solo needs a
  // new start.
  EXPECT_FALSE(rooms_need_restart(true));
  EXPECT_TRUE(rooms_need_restart(false));

  // The next start plays solo: both plain variables go, the asked ones stay.
  settings.mod_coop = false;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(handoff_room_env());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[rooms] separate rooms off for this run: co-op is off\n");
  EXPECT_EQ(env("KV_ROOM_SLOTS"), "<unset>");
  EXPECT_EQ(env("KV_COOP_STAY"), "<unset>");
  EXPECT_EQ(env("KV_ROOM_SLOTS_ASKED"), "2");
  // The variables are already gone, so a second solo start has nothing to change and writes no new
  // value.
  EXPECT_FALSE(handoff_room_env());
}

TEST_F(HandoffTest, SoloFirstStartRemovesThePlainVariables) {
  EXPECT_FALSE(handoff_room_env());
  EXPECT_EQ(env("KV_ROOM_SLOTS"), "<unset>");
  EXPECT_EQ(env("KV_COOP_STAY"), "<unset>");
  EXPECT_EQ(env("KV_ROOM_SLOTS_ASKED"), "2");
  // This tells what is wished for, not what is in effect: the asked value is 2 even while a solo
  // run has no rooms.
  EXPECT_TRUE(separate_rooms_wanted());
}

TEST_F(HandoffTest, AUsersZeroKeepsRoomsOffThroughRestarts) {
  ::setenv("KV_ROOM_SLOTS", "0", 1);
  settings.mod_coop = true;
  // The first start moves the 0 to the asked variable and removes the plain one. From the second
  // on, only the asked 0 tells this apart from a start with nothing given, which would turn rooms
  // on.
  for (int start = 0; start < 3; ++start) {
    handoff_room_env();
    EXPECT_EQ(env("KV_ROOM_SLOTS"), "<unset>") << start;
    EXPECT_EQ(env("KV_ROOM_SLOTS_ASKED"), "0") << start;
    EXPECT_FALSE(separate_rooms_wanted());
  }
  // The stay pair was never given once the user gave a room value.
  EXPECT_EQ(env("KV_COOP_STAY"), "<unset>");
  EXPECT_EQ(env("KV_COOP_STAY_ASKED"), "<unset>");
}

TEST_F(HandoffTest, QuickLoadOfARoomsStatePlaysCoopThisRunOnly) {
  write_quick_state("coop.state", MEMORY_SIZE_ROOMS);
  ::setenv("KV_QUICKLOAD", "coop.state", 1);
  write_text(ini(), "mod_coop = 0\n");
  load_settings();
  testing::internal::CaptureStderr();
  handoff_quickload_mode();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[rooms] coop.state is a co-op state (56 MB): this run plays co-op (settings.ini keeps mod_coop "
            "= 0)\n");
  EXPECT_TRUE(settings.mod_coop);
  // The switch to co-op holds for this run only, so saving the settings must not carry it into the
  // file.
  ASSERT_TRUE(save_settings());
  EXPECT_TRUE(read_text(ini()).starts_with("mod_coop = 0\n"));  // the file's own line
}

TEST_F(HandoffTest, QuickLoadOfASmallStateWhileCoop) {
  write_quick_state("solo.state", MEMORY_SIZE_SOLO);
  ::setenv("KV_QUICKLOAD", "solo.state", 1);
  settings.mod_coop = true;
  // Separate rooms not wanted: a co-op game of 48 MB, nothing changes.
  ::setenv("KV_ROOM_SLOTS_ASKED", "0", 1);
  handoff_quickload_mode();
  EXPECT_TRUE(settings.mod_coop);
  // Wanted: this run plays solo.
  ::setenv("KV_ROOM_SLOTS_ASKED", "2", 1);
  testing::internal::CaptureStderr();
  // Same state file and same setting as in the call above; only the asked value went from 0 to 2,
  // and that makes the state's size decide the mode.
  handoff_quickload_mode();
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[rooms] solo.state is a solo state (48 MB): this run plays solo (settings.ini keeps mod_coop = 1)\n");
  EXPECT_FALSE(settings.mod_coop);
}

TEST_F(HandoffTest, QuickLoadOfAnUnreadableStateKeepsTheSetting) {
  write_text("junk.state", "not a state");
  ::setenv("KV_QUICKLOAD", "junk.state", 1);
  testing::internal::CaptureStderr();
  handoff_quickload_mode();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[rooms] junk.state: no memory size read, co-op as settings.ini says (off)\n");
  EXPECT_FALSE(settings.mod_coop);
  // No value was put aside, since the mode was not changed for this run.
  EXPECT_EQ(settings.mod_coop_saved, -1);
}

struct TitleCase {
  const char* rooms;      // KV_ROOM_SLOTS, or null
  uint32_t state_size;    // of the title state; 0: none written
  const char* quickload;  // expected KV_QUICKLOAD
  const char* log;
};

TEST_F(HandoffTest, TitleResumeBootsTheKeptTitleOrMakesItFresh) {
  // A kept title is booted only if its memory size fits this start: the solo size for title.state,
  // the rooms size for title-rooms.state. A missing file or one of the other size leads to a fresh
  // title.
  const TitleCase cases[] = {
      {nullptr, 0, "<unset>",
       "[title] started again for load: saves/title.state is not there, so the title is made fresh (the "
       "start-up "
       "passed over)\n"},
      {nullptr, MEMORY_SIZE_SOLO, "saves/title.state",
       "[title] started again for load: the title from saves/title.state\n"},
      {nullptr, MEMORY_SIZE_ROOMS, "<unset>",
       "[title] started again for load: saves/title.state is from a larger memory, so the title is made "
       "fresh (the "
       "start-up passed over)\n"},
      {"2", MEMORY_SIZE_SOLO, "<unset>",
       "[title] started again for load: saves/title-rooms.state is from a smaller memory, so the title is "
       "made fresh "
       "(the start-up passed over)\n"},
      {"2", MEMORY_SIZE_ROOMS, "saves/title-rooms.state",
       "[title] started again for load: the title from saves/title-rooms.state\n"},
  };
  for (const TitleCase& c : cases) {
    std::filesystem::remove_all("saves");
    // The call under test sets some of these itself: the first case leaves KV_SKIP_INTRO at 1,
    // which would spoil the check of the second.
    for (const char* name : {"KV_QUICKLOAD", "KV_SKIP_INTRO", "KV_TITLE_STATE", "KV_ROOM_SLOTS"})
      ::unsetenv(name);
    if (c.rooms != nullptr) ::setenv("KV_ROOM_SLOTS", c.rooms, 1);
    const char* path = c.rooms != nullptr ? "saves/title-rooms.state" : "saves/title.state";
    if (c.state_size != 0) write_quick_state(path, c.state_size);
    ::setenv("KV_TITLE_RESUME", "load", 1);
    testing::internal::CaptureStderr();
    handoff_title_resume();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(env("KV_QUICKLOAD"), c.quickload) << c.log;
    // The two outcomes exclude each other: either the state is given for quick loading, or the
    // intro is skipped and KV_TITLE_STATE names the path.
    const bool fresh = std::string(c.quickload) == "<unset>";
    EXPECT_EQ(env("KV_SKIP_INTRO"), fresh ? "1" : "<unset>") << c.log;
    EXPECT_EQ(env("KV_TITLE_STATE"), fresh ? path : "<unset>") << c.log;
  }
}

TEST_F(HandoffTest, TitleResumeWithAGivenStateOrNothingToDo) {
  // Without KV_TITLE_RESUME the call leaves the environment alone.
  handoff_title_resume();
  EXPECT_EQ(env("KV_SKIP_INTRO"), "<unset>");
  ::setenv("KV_TITLE_RESUME", "start", 1);
  ::setenv("KV_QUICKLOAD", "mine.state", 1);
  testing::internal::CaptureStderr();
  handoff_title_resume();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[title] started again for start, from the given state mine.state\n");
  // A state given by the user takes precedence over the kept title, and the intro variable is not
  // set for it.
  EXPECT_EQ(env("KV_SKIP_INTRO"), "<unset>");
}

TEST_F(HandoffTest, PickAnswerIsTakenOnce) {
  EXPECT_EQ(take_pick_answer(), -1);
  post_pick_answer(3);  // co-op, for Load Game
  EXPECT_EQ(take_pick_answer(), 3);
  // Taking the answer emptied the mailbox, which reads as -1 again.
  EXPECT_EQ(take_pick_answer(), -1);
}

TEST(WindowsQuoting, ArgumentsSurviveTheCommandLineRules) {
  // A backslash is literal unless a quote follows, so paths without blanks pass unchanged. Before
  // a quote, backslashes are doubled and the quote gets one more: one backslash and a quote become
  // three and a quote. A trailing backslash is doubled too, or it would escape the closing quote.
  // An empty argument needs its quotes, or it would vanish from the line.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"C:\\games\\disc.iso", "C:\\games\\disc.iso"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"dir with blank\\", "\"dir with blank\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"back\\slash mid", "\"back\\slash mid\""},
  };
  for (const auto& [argument, quoted] : cases)
    EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
}

}  // namespace
