// The save-slot pages over a temporary saves/ folder of real quick-state
// files (48 and 56 MB headers) whose write times the tests set, with the
// wall clock fixed at noon on 3 February 2026 UTC.
#include "frontend/pages/slot_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "platform/files.h"
#include "tests/frontend/pages/pages_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using pages_test::PagesTest;
using pages_test::world;

// The fixture sets the wall clock to this same second and the time zone to UTC before each test,
// so the labels can be written out in full. The other times are offsets from it.
constexpr int64_t kNoon = 1770120000;          // 3 Feb 2026 12:00 UTC
// 7500 s is 2 h 5 min. This lies after the fixture's clock, so a test that uses it moves the clock
// on as well.
constexpr int64_t k1405 = kNoon + 7500;        // 14:05 the same day
// 9000 s is 2 h 30 min.
constexpr int64_t kEarlier = kNoon - 9000;     // 09:30 the same day
constexpr int64_t kYesterday = kNoon - 86400;  // 2 Feb 12:00

TEST_F(PagesTest, TheTimeLabelSaysTodayOrTheDayAndMonth) {
  write_slot(1, k1405);
  world.now_seconds = k1405 + 3600;
  EXPECT_EQ(slot_time_label(1), "Today 14:05");
  // Noon on 6 February: the file is unchanged, only the day of the clock differs, and the label
  // turns from "Today" to the date.
  world.now_seconds = kNoon + 86400 * 3;
  EXPECT_EQ(slot_time_label(1), "03 Feb 14:05");
  // 2 h 30 min before noon on 2 February, which gives 09:30.
  write_slot(2, kYesterday - 2 * 3600 - 1800);
  EXPECT_EQ(slot_time_label(2), "02 Feb 09:30");
  // Slot 3 was never written, so it has no time to tell.
  EXPECT_EQ(slot_time_label(3), "");
}

TEST_F(PagesTest, TheListsTellThePageOfTheSelectedRow) {
  // built() returns the menu's own row list, not a copy. The second call below rebuilds that same
  // list, so what is read through states must be read before it.
  std::vector<Row>& states = built(Screen::SaveStates, 36);
  // One row for each of the 100 slots, and Back. Row 36 is slot 37, on page 36 / 10 + 1 = 4.
  ASSERT_EQ(states.size(), 101u);
  EXPECT_EQ(states[36].note, "Page 4 of 10: 31 to 40 of 100. LB and RB change page.");
  EXPECT_EQ(states[36].value, "empty");
  // Writes slots 4, 8 and so on up to 92. Load Game lists only slots that exist, so row 20 is the
  // 21st of them, slot 84, on the last and shorter page of three.
  for (int32_t slot = 1; slot <= 23; ++slot) write_slot(slot * 4, kEarlier);
  std::vector<Row>& play = built(Screen::LoadGame, 20);
  ASSERT_EQ(play.size(), 24u);
  EXPECT_EQ(play[20].label, "Slot 84");
  EXPECT_EQ(play[20].value, "Today 09:30");
  EXPECT_EQ(play[20].note, "Page 3 of 3: 21 to 23 of 23. LB and RB change page.");
  EXPECT_EQ(play.back().label, "Back");
}

TEST_F(PagesTest, DuplicateCopiesIntoTheLowestFreeSlot) {
  for (int32_t slot = 1; slot <= 6; ++slot) write_slot(slot, kEarlier + slot);
  menu_state().slot_number = 3;
  // Decides which list the slot's page returns to: Save States when true, Load Game when false.
  menu_state().slot_from_states = true;
  built(Screen::Slot);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Save here", "Load", "Duplicate", "Delete", "Back"}));
  EXPECT_EQ(row_labelled("Duplicate")->value, "to slot 7");
  accept("Duplicate");
  EXPECT_EQ(menu_state().screen, Screen::SaveStates);
  // Save States lists empty slots too, so a slot's row is its number less one: slot 7 is row 6.
  EXPECT_EQ(menu_state().row, 6);
  EXPECT_EQ(read_file_bytes(slot_path(7)), read_file_bytes(slot_path(3)));

  // Leaves a gap below the used slots. The next copy must fill slot 2 and not go on to slot 8.
  ASSERT_TRUE(file_remove(slot_path(2).c_str()));
  menu_state().slot_from_states = false;
  built(Screen::Slot);
  accept("Duplicate");
  EXPECT_TRUE(fs::exists(slot_path(2)));
  EXPECT_EQ(menu_state().screen, Screen::LoadGame);
  EXPECT_EQ(menu_state().row, 1);  // slot 2's row among the slots there
}

TEST_F(PagesTest, AFailedCopyMakesNoSlotAndSaysSoAndAFullSetHasNoFreeSlot) {
  write_slot(1, kEarlier);
  menu_state().slot_number = 1;
  built(Screen::Slot);
  files_fail_writes_after(4);
  testing::internal::CaptureStderr();
  accept("Duplicate");
  const std::string log = testing::internal::GetCapturedStderr();
  // Ends the forced failure before the remaining slots are written below.
  files_fail_writes_after(-1);
  EXPECT_NE(log.find("[frontend] slot 1 duplicated to slot 2 (failed)"), std::string::npos) << log;
  // The copy is written under a .tmp name first. After a failure neither name may be left, or a
  // half-written file could be listed as a slot.
  EXPECT_FALSE(fs::exists(slot_path(2)));
  EXPECT_FALSE(fs::exists(slot_path(2) + ".tmp"));
  // The slot's page stays, saying why, and nothing new is selected.
  EXPECT_EQ(menu_state().screen, Screen::Slot);
  // rfind with position 0 matches only at the start of the note, so this checks the beginning and
  // leaves the reason after it open.
  EXPECT_EQ(row_labelled("Duplicate")->note.rfind("Not copied to slot 2: writing saves/slot2.state.tmp", 0),
            0u)
      << row_labelled("Duplicate")->note;
  EXPECT_EQ(world.notices, (std::vector<std::string>{"Slot 1 was not copied"}));

  // Back to the list and into the slot again: a fresh look at it.
  for (int32_t slot = 2; slot <= 100; ++slot) write_slot(slot, kEarlier);
  // accept() works on the rows as last built, and those date from before slots 2 to 100 were
  // written. Leaving and entering again builds them anew.
  accept("Back");
  accept("Slot 1");
  const Row* duplicate = row_labelled("Duplicate");
  EXPECT_EQ(duplicate->value, "no free slot");
  EXPECT_FALSE(duplicate->enabled);
  EXPECT_EQ(duplicate->note, "All slots are used.");
}

TEST_F(PagesTest, DeletingTheLastSlotFromLoadGameReturnsToALauncherWithoutSlots) {
  write_slot(5, kEarlier);
  built(Screen::LoadGame);
  accept("Slot 5");
  ASSERT_EQ(menu_state().screen, Screen::Slot);
  // This only opens the question; the file goes when "Delete slot 5" is accepted.
  accept("Delete");
  ASSERT_EQ(menu_state().screen, Screen::SlotDelete);
  EXPECT_EQ(menu_state().rows[0].note, "Slot 5 \u00B7 Today 09:30 stays.");
  accept("Delete slot 5");
  EXPECT_FALSE(fs::exists(slot_path(5)));
  // Load Game would have no slot left to list, so the way back leads past it to the launcher.
  EXPECT_EQ(menu_state().screen, Screen::Launcher);
  for (const char* gone : {"Continue", "Load game"}) EXPECT_EQ(row_labelled(gone), nullptr) << gone;
  // Starting at the title needs no slot, so this row outlives the last one.
  EXPECT_NE(row_labelled("Main menu"), nullptr);
}

TEST_F(PagesTest, SavingQueuesOrRefusesAndThePageSaysWhich) {
  menu_state().in_game = true;
  built(Screen::SaveStates, 4);
  testing::internal::CaptureStderr();
  accept("Slot 5");
  EXPECT_TRUE(menu_state().page_done);
  QuickStateRequest queued[QUICK_STATE_QUEUE_SIZE];
  ASSERT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 1u);
  EXPECT_STREQ(queued[0].path, "saves/slot5.state");
  // Together with slot 5 these make four waiting requests, and with four the next save is refused.
  // The count at the end is still 4.
  for (const char* other : {"a.state", "b.state", "c.state"}) ASSERT_TRUE(quick_state_request_save(other));

  // The first save set this. It is cleared so that the check below can tell that the refused save
  // did not close the page.
  menu_state().page_done = false;
  built(Screen::SaveStates, 5);
  accept("Slot 6");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[frontend] save to slot 5 queued"), std::string::npos) << log;
  EXPECT_NE(log.find("[frontend] save to slot 6 refused"), std::string::npos) << log;
  EXPECT_FALSE(menu_state().page_done);
  EXPECT_EQ(menu_state().screen, Screen::SaveStates);
  EXPECT_EQ(menu_state().rows[5].note,
            "Not saved: other saves are still being written. Try again in a moment.");
  EXPECT_EQ(world.notices, (std::vector<std::string>{"Slot 6 was not saved: the saves are busy"}));
  EXPECT_EQ(quick_state_queued(queued, QUICK_STATE_QUEUE_SIZE), 4u);
}

// What the Load row says of a state's mode, before and over the running
// game, with and without separate rooms in this run.
TEST_F(PagesTest, TheLoadRowTellsTheModeAStatePlaysIn) {
  struct Case {
    uint32_t memory;
    bool in_game;
    bool coop;
    const char* rooms;  // KV_ROOM_SLOTS, null unset
    const char* note;
  };
  // Before the game runs, the co-op setting is compared with the state's mode. Over the running
  // game KV_ROOM_SLOTS counts as well: in the fourth case the setting is off, yet "2" makes the
  // run co-op, so a solo state needs a restart. Where the modes agree the note is empty.
  const Case cases[] = {
      {0x3800000, false, false, nullptr, "Made in co-op: it plays in co-op."},
      {0x3000000, false, true, nullptr, "Made in solo: it plays in solo."},
      {0x3000000, false, false, nullptr, ""},
      {0x3000000, true, false, "2", "Made in solo: the game starts again in solo to load it."},
      {0x3800000, true, true, "2", ""},
      {0x3800000, true, false, nullptr, "Made in co-op: the game starts again in co-op to load it."},
  };
  disc_list() = {DiscInfo{"dump/GKVP01.iso", "GKVP01", "Kaelvane"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.memory << " in game " << c.in_game << " coop "
                                    << c.coop);
    // The environment outlives a case, so each one sets or clears the variable. The last case
    // clears it, which leaves it unset for later tests.
    if (c.rooms != nullptr) {
      ::setenv("KV_ROOM_SLOTS", c.rooms, 1);
    } else {
      ::unsetenv("KV_ROOM_SLOTS");
    }
    settings.mod_coop = c.coop;
    write_slot(1, kEarlier, c.memory);
    menu_state().slot_number = 1;
    menu_state().in_game = c.in_game;
    built(Screen::Slot);
    EXPECT_EQ(row_labelled("Load")->note, c.note);
    // A state of the other mode changes the note only; it can still be loaded.
    EXPECT_TRUE(row_labelled("Load")->enabled);
  }
  // Started past the launcher, the running game has no disc list: its
  // slots still load; before the game runs nothing starts without a disc.
  disc_list().clear();
  // in_game is still true from the last case, so this is the running game without a disc list.
  built(Screen::Slot);
  EXPECT_TRUE(row_labelled("Load")->enabled);
  menu_state().in_game = false;
  built(Screen::Slot);
  EXPECT_FALSE(row_labelled("Load")->enabled);
}

}  // namespace
