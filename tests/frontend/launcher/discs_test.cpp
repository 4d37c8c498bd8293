// Disc discovery: headers, the folder scan's order and filter, the choice of
// the launcher's disc and of the disc past the launcher, the given disc
// accepted, and the latest save slot.
#include "frontend/launcher/discs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/settings.h"
#include "machine/state/quick_state.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/support/disc_image_builder.h"

namespace {

namespace fs = std::filesystem;
using frontend_test::FrontendTest;
using test_support::DiscImageBuilder;

// Fixture for tests that write small disc images and check what the launcher makes of them. The
// image paths are relative, so the files land under the working folder, where the scan looks too.
// The disc list and the chosen path outlive a single test, so both are emptied before each one.
class DiscsTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    discs_reset();
    chosen_disc_path().clear();
  }
  static void disc(const std::string& path, const std::string& id = "GKVP01") {
    // A bare name such as c.iso has an empty parent path, which create_directories cannot take, so
    // "." stands in for it.
    fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
    DiscImageBuilder(id).write(path);
  }
  static std::vector<std::string> paths(const std::vector<DiscInfo>& list) {
    std::vector<std::string> out;
    for (const DiscInfo& d : list) out.push_back(d.path);
    return out;
  }
};

TEST_F(DiscsTest, HeadersAreReadOrRefusedWhole) {
  // All zeros at first, so the title copied to 0x20 below ends at a NUL without one being written.
  std::vector<uint8_t> header(kDiscInfoHeaderBytes, 0);
  test_support::put_be32(header, 0x1C, 0xC2339F3D);
  // The bound of 6 leaves out the literal's own NUL; the ID field has no terminator.
  for (size_t i = 0; i < 6; ++i) header[i] = uint8_t("GKVP01"[i]);
  const std::string title = "The Chapter";
  std::copy(title.begin(), title.end(), header.begin() + 0x20);

  // The path is filled in beforehand because the parser gets only bytes: it must set the ID and
  // the title and leave the path alone.
  DiscInfo info{"kept.iso", "", ""};
  ASSERT_TRUE(parse_disc_header(header.data(), header.size(), &info));
  EXPECT_EQ(info.path, "kept.iso");
  EXPECT_EQ(info.game_id, "GKVP01");
  EXPECT_EQ(info.title, title);

  // A title field without a NUL is all of its 992 bytes.
  std::fill(header.begin() + 0x20, header.end(), uint8_t('x'));
  ASSERT_TRUE(parse_disc_header(header.data(), header.size(), &info));
  EXPECT_EQ(info.title, std::string(992, 'x'));

  // Short, another magic, or no file: refused, the record as it was.
  const DiscInfo before = info;
  // The magic is still right here, so only the missing byte can cause the refusal; the next check
  // has the full size and only the magic wrong.
  EXPECT_FALSE(parse_disc_header(header.data(), header.size() - 1, &info));
  test_support::put_be32(header, 0x1C, 0xC2339F3E);
  EXPECT_FALSE(parse_disc_header(header.data(), header.size(), &info));
  EXPECT_FALSE(read_disc_header("missing.iso", &info));
  // One byte less than a whole header: 0x20 bytes before the title and 992 of title make 1024.
  DiscImageBuilder::write_bytes("short.iso", std::vector<uint8_t>(1023, 0));
  EXPECT_FALSE(read_disc_header("short.iso", &info));
  EXPECT_EQ(info.title, before.title);
  EXPECT_EQ(info.game_id, before.game_id);
}

TEST_F(DiscsTest, TheScanListsThePreferredThenDumpThenTheWorkingFolderInByteOrder) {
  disc("dump/GAME.ISO");
  // Only the last extension counts, so this one is .bak and stays out of the list.
  disc("dump/game.iso.bak");
  disc("dump/b.iso");
  disc("dump/a.gcm");
  disc("dump/other.iso", "GXXE01");  // the magic, another game
  disc("z.Gcm");
  disc("c.iso");
  // A folder with a disc's extension must not be listed as a disc.
  fs::create_directories("dump/folder.iso");
  // Neither the chosen folder nor .img turns up in the scan without a preferred path, so this
  // image is listed only when it is named.
  disc("chosen/mine.img");

  // The stale entry shows that a scan replaces the list instead of adding to it.
  std::vector<DiscInfo> list{{"stale", "GKVP01", ""}};
  scan_disc_images(list, "chosen/mine.img");
  // Extensions match in any case, but names sort by byte: G (0x47) comes before a (0x61), so
  // GAME.ISO leads a.gcm. Folder order goes first, which is why c.iso follows everything in dump.
  EXPECT_EQ(paths(list), (std::vector<std::string>{"chosen/mine.img", "dump/GAME.ISO", "dump/a.gcm",
                                                   "dump/b.iso", "c.iso", "z.Gcm"}));
  // Reached twice by the same path text, listed once; no preferred, no entry.
  scan_disc_images(list, "dump/b.iso");
  // The preferred disc moves to the front and its second sighting in dump is dropped, giving 5
  // entries and not 6.
  EXPECT_EQ(paths(list).front(), "dump/b.iso");
  EXPECT_EQ(list.size(), 5u);
  scan_disc_images(list, "");
  EXPECT_EQ(list.size(), 5u);
}

TEST_F(DiscsTest, TheDiscSettingDecidesTheSelectionAndTheDiscRow) {
  disc("dump/a.iso");
  disc("dump/b.iso");
  struct Case {
    const char* setting;
    const char* selected;
    bool row;
  };
  // The row is hidden only while the setting names a disc that is there. For dump/gone.iso the
  // selection falls back to the first of the list, a.iso, and the row comes back.
  for (const Case& c : {Case{"", "dump/a.iso", true}, Case{"dump/b.iso", "dump/b.iso", false},
                        Case{"dump/gone.iso", "dump/a.iso", true}}) {
    SCOPED_TRACE(c.setting);
    set_settings_text(settings.disc, c.setting);
    // The preferred path does not exist, so it adds no entry and the setting alone decides.
    refresh_disc_list("dump/nothing.iso");
    ASSERT_NE(selected_disc_info(), nullptr);
    EXPECT_EQ(selected_disc_info()->path, c.selected);
    EXPECT_EQ(disc_row_shown(), c.row);
  }
  fs::remove_all("dump");
  // The preferred file is now gone as well: a path that cannot be read is not listed, and an empty
  // list has no selection but still shows the row.
  refresh_disc_list("dump/a.iso");
  EXPECT_TRUE(disc_list().empty());
  EXPECT_EQ(selected_disc_info(), nullptr);
  EXPECT_TRUE(disc_row_shown());
}

TEST_F(DiscsTest, PastTheLauncherTheGivenDiscWinsThenTheSettingThenTheFirst) {
  disc("dump/a.iso");
  disc("dump/b.iso");
  disc("dump/c.iso");
  struct Case {
    const char* given;
    const char* setting;
    const char* launched;
    bool row;
  };
  // In the first case both discs exist and the given one wins; the row shows because c.iso is not
  // what the setting names. A given path without a file falls through to the setting, then to the
  // first disc found.
  for (const Case& c : {Case{"dump/c.iso", "dump/b.iso", "dump/c.iso", true},
                        Case{"dump/none.iso", "dump/b.iso", "dump/b.iso", false},
                        Case{"dump/none.iso", "", "dump/a.iso", true}}) {
    SCOPED_TRACE(c.given);
    set_settings_text(settings.disc, c.setting);
    // No refresh_disc_list comes before this, so the launcher's own functions have to find the
    // discs.
    choose_disc_past_launcher(c.given);
    EXPECT_EQ(launch_disc_path(), c.launched);
    EXPECT_EQ(selected_disc_info()->path, c.launched);
    EXPECT_EQ(disc_row_shown(), c.row);
  }
  fs::remove_all("dump");
  // With no disc anywhere and the setting empty from the last case, the given path is handed on as
  // it is, although it has no file.
  choose_disc_past_launcher("dump/none.iso");
  EXPECT_EQ(launch_disc_path(), "dump/none.iso");
}

TEST_F(DiscsTest, OnlyADiscOfTheGameIsAccepted) {
  disc("foreign.iso", "GXXE01");
  disc("mine.iso");
  accept_given_disc("foreign.iso");
  EXPECT_EQ(chosen_disc_path(), "");
  accept_given_disc("missing.iso");
  accept_given_disc(nullptr);
  EXPECT_EQ(chosen_disc_path(), "");
  accept_given_disc("mine.iso");
  EXPECT_EQ(chosen_disc_path(), "mine.iso");  // what start_again hands on in KV_ISO
  // A refusal keeps the earlier choice; it does not clear it.
  accept_given_disc("foreign.iso");
  EXPECT_EQ(chosen_disc_path(), "mine.iso");
}

TEST_F(DiscsTest, TheLatestSlotIsTheNewestFileTheHigherOnATie) {
  // 0 means no slot: the saves folder does not exist yet.
  EXPECT_EQ(latest_slot(), 0);
  fs::create_directories("saves");
  // Read once and reused, so the tie set up below is exact.
  const auto now = fs::file_time_type::clock::now();
  for (int slot : {3, 7, 12})
    DiscImageBuilder::write_bytes("saves/slot" + std::to_string(slot) + ".state", {1});
  // The ages run against the slot numbers, so the highest number cannot win by accident: slot 3 is
  // newest and slot 12 oldest.
  fs::last_write_time("saves/slot3.state", now);
  fs::last_write_time("saves/slot7.state", now - std::chrono::hours(1));
  fs::last_write_time("saves/slot12.state", now - std::chrono::hours(2));
  EXPECT_EQ(latest_slot(), 3);
  // Slots 3 and 12 now tie. They compare as numbers; as text, "12" would sort before "3".
  fs::last_write_time("saves/slot12.state", now);
  EXPECT_EQ(latest_slot(), 12);
}

}  // namespace
