// KV_PAD_SCRIPT: the entries kept and those dropped with a message, and the
// virtual gamepad's axes and buttons frame by frame.
#include "sdk/pad/read/pad_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Checks the script's three stages without a device: names become kind numbers, text becomes
// entries of first frame, end frame and kind, and entries plus a frame number become axis and
// button values. The feed is worked out from its two arguments, so frames can be asked for in any
// order. The last test passes stored seed files to the fuzzing entry.
TEST(PadScript, NamesAreTheBindingButtonsThenTheSticks) {
  EXPECT_EQ(pad_script_kind("south"), 0);
  EXPECT_EQ(pad_script_kind("dright"), 14);
  EXPECT_EQ(pad_script_kind("lup"), 15);
  EXPECT_EQ(pad_script_kind("rright"), 22);
  // Names match in exact case and in full; a prefix is not enough.
  EXPECT_EQ(pad_script_kind("South"), -1);
  EXPECT_EQ(pad_script_kind("sout"), -1);
  EXPECT_EQ(pad_script_button_kind("start"), 10);
  EXPECT_EQ(pad_script_button_kind("lup"), -1);
}

TEST(PadScript, MalformedEntriesAreDroppedAndSaidTheRestKept) {
  testing::internal::CaptureStderr();
  // The empty fourth entry is skipped without a message but still counted, so "5,6" is reported as
  // entry 6.
  auto entries = pad_script_parse("10,20,south;10,20,jump;x,20,east;;30,40,rdown;5,6");
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[controls] KV_PAD_SCRIPT entry 2 \"10,20,jump\" is not first,end,name with a known name: dropped\n"
      "[controls] KV_PAD_SCRIPT entry 3 \"x,20,east\" is not first,end,name with a known name: dropped\n"
      "[controls] KV_PAD_SCRIPT entry 6 \"5,6\" is not first,end,name with a known name: dropped\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, 0);
  EXPECT_EQ(entries[1].first_frame, 30u);
  EXPECT_EQ(entries[1].end_frame, 40u);
  EXPECT_EQ(entries[1].kind, 20);
  // A name past 15 characters is cut there and so not known.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(pad_script_parse("1,2,southsouthsouthsouth").empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dropped"), std::string::npos);
}

TEST(PadScript, FeedSticksButtonsAndTriggersByFrame) {
  const auto entries = pad_script_parse(
      "10,20,south;10,12,lup;10,12,ldown;11,12,lright;11,12,lleft;15,16,rt;"
      "15,16,rdown;5,5,start;15,16,lb;15,16,l3");
  PadScriptFeed f = pad_script_feed(entries, 9);
  EXPECT_FALSE(f.buttons[0]);
  // Triggers rest at the bottom of the joystick's full range, whereas sticks rest at 0.
  EXPECT_EQ(f.axes[4], -32768);
  EXPECT_EQ(f.axes[5], -32768);
  f = pad_script_feed(entries, 10);
  EXPECT_TRUE(f.buttons[0]);
  EXPECT_EQ(f.axes[1], -32768);  // up wins over down
  EXPECT_EQ(f.axes[0], 0);
  f = pad_script_feed(entries, 11);
  EXPECT_EQ(f.axes[0], -32768);  // left wins over right
  f = pad_script_feed(entries, 15);
  EXPECT_EQ(f.axes[1], 0);
  EXPECT_EQ(f.axes[5], 32767);
  // Down is the positive direction, so rdown gives the right stick's Y axis its maximum.
  EXPECT_EQ(f.axes[3], 32767);
  // The slots follow SDL's button numbers, not the script's kinds: lb is 9 and l3 is 7, and start,
  // whose kind is 10, is slot 6.
  EXPECT_TRUE(f.buttons[9]);
  EXPECT_TRUE(f.buttons[7]);
  f = pad_script_feed(entries, 20);  // the end frame is not included
  EXPECT_FALSE(f.buttons[0]);
  f = pad_script_feed(entries, 5);  // an entry ending where it starts never acts
  EXPECT_FALSE(f.buttons[6]);
}

TEST(PadScript, FuzzSeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  // Stops here when the variable is unset, since a path cannot be built from a null pointer.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "pad_script";
  int count = 0;
  testing::internal::CaptureStderr();
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pad_script_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  testing::internal::GetCapturedStderr();
  // An emptied seed folder would otherwise pass without running anything.
  EXPECT_GE(count, 3);
  EXPECT_EQ(pad_script_fuzz_one(nullptr, 0), 0);
}

}  // namespace
