// The disc functions on a synthetic disc image: path resolution against the
// current directory, opens and reads with their command blocks and
// callbacks, the movie that plays, the drive queries, the stream calls, and
// a full callback queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/boot/disc_image.h"
#include "machine/boot/guest_symbols.h"
#include "machine/hle/hooks.h"
#include "sdk/dvd/dtk.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/completion_state.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::DiscImageBuilder;
using test_support::SDK_TEST_RETURN;
using test_support::SdkTestMachine;

// Guest addresses, spaced so that the buffers do not overlap: each file info here takes 60 bytes
// and has 0x100 to itself. CALLBACK is only compared as a value, since a call queues it without
// running it.
constexpr uint32_t PATH = 0x80500000, INFO = 0x80500100, INFO_2 = 0x80500200, BLOCK = 0x80500300;
constexpr uint32_t BUFFER = 0x80501000, CALLBACK = 0x80160000;

// Byte i is (7 * i + 1) mod 256, giving 1, 8, 15 and so on. Neighbouring bytes differ and the
// first is not zero, so a copied block can be told from the 0xEE fill and from zeros.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 1);
  return bytes;
}

// The disc, the current directory, the open movie and the stream are process-wide state, not
// members. TearDown therefore puts them back, or one test's state would reach the next.
class DvdTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from writing or deleting each
    // other's image.
    folder_ = std::filesystem::temp_directory_path() / ("kv-dvd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    builder_.add_file("data/file.bin", counting(0x300));
    builder_.add_file("fmv/fmv0001.avi", counting(0x40));
    builder_.add_file("fmv/fmv0002.avi", counting(0x40));
    builder_.add_file("abc/x.bin", counting(4));
    // Any disc still open is dropped first, so the functions under test see the image just built.
    disc_close();
    ASSERT_TRUE(disc_open(builder_.write((folder_ / "disc.iso").string()).c_str()));
  }
  void TearDown() override {
    disc_close();
    dtk_open(nullptr);
    std::strcpy(dvd_current_dir, "/");
    dvd_open_movie = 0;
    std::filesystem::remove_all(folder_);
  }
  uint32_t call(const char* name, std::initializer_list<uint32_t> args) { return m_.call(name, args).r3; }
  // Puts the path into guest memory and passes its address as the first argument. Each call
  // overwrites PATH, so a path does not outlast the next call.
  uint32_t with_path(const char* function, const char* path, uint32_t second = 0) {
    m_.memory().c_string(PATH, path);
    return call(function, {PATH, second});
  }
  // The queue is a ring, so its newest entry lies count - 1 places after head, wrapped at the
  // queue's size. With head 0 and count 1 that is entry 0. The queue must not be empty.
  const CompletionCallback& last_queued() const {
    return completion_queue
        .entries[(completion_queue.head + completion_queue.count - 1) % COMPLETION_QUEUE_SIZE];
  }
  std::filesystem::path folder_;
  DiscImageBuilder builder_;
  SdkTestMachine m_;
};

TEST_F(DvdTest, PathsResolveAgainstTheCurrentDirectory) {
  const uint32_t entry = with_path("DVDConvertPathToEntrynum", "/data/file.bin");
  ASSERT_NE(entry, kDiscNoEntry);
  // The directory is tried with and without its trailing slash, as joining must give
  // /data/file.bin for both. A path that starts with a slash ignores the directory.
  for (const char* dir : {"/data", "/data/"}) {
    std::strcpy(dvd_current_dir, dir);
    EXPECT_EQ(with_path("DVDConvertPathToEntrynum", "file.bin"), entry) << dir;
    EXPECT_EQ(with_path("DVDConvertPathToEntrynum", "/data/file.bin"), entry) << dir;
  }
  EXPECT_EQ(with_path("DVDConvertPathToEntrynum", "nothing.bin"), kDiscNoEntry);

  std::strcpy(dvd_current_dir, "/");
  // A failed change returns 0 and must leave the old directory in place, which the relative change
  // to abc then starts from.
  EXPECT_EQ(with_path("DVDChangeDir", "/missing"), 0u);
  EXPECT_STREQ(dvd_current_dir, "/");
  EXPECT_EQ(with_path("DVDChangeDir", "abc"), 1u);
  EXPECT_STREQ(dvd_current_dir, "/abc");

  std::strcpy(dvd_current_dir, "/abc/");

  // The fill shows where writing stops. A size of 4 leaves room for three characters of /abc/ and
  // the terminator, and the fifth byte must still be 0xEE. The shortened copy still returns 1.
  m_.memory().fill(PATH, 8, 0xEE);
  EXPECT_EQ(call("DVDGetCurrentDir", {PATH, 4}), 1u);
  EXPECT_EQ(std::memcmp(m_.memory().host(PATH, 5), "/ab\0\xEE", 5), 0);
  m_.memory().fill(PATH, 8, 0xEE);
  // With a size of 0 there is no room even for a terminator, so the first byte stays as filled.
  EXPECT_EQ(call("DVDGetCurrentDir", {PATH, 0}), 1u);
  EXPECT_EQ(m_.memory().get8(PATH), 0xEEu);
}

TEST_F(DvdTest, OpenAndReadFinishTheBlockAndQueueTheCallback) {
  // Filling all 60 bytes first means that the zeros expected at +12 and +56 must have been written
  // by the open, not left over from fresh memory.
  m_.memory().fill(INFO, 60, 0xEE);
  ASSERT_EQ(with_path("DVDOpen", "/data/file.bin", INFO), 1u);
  const uint32_t start = builder_.file_offset("data/file.bin");
  // The info keeps the file's start on the disc at +48, its length at +52 and the callback at +56.
  // The word at +12 is the command block's state.
  EXPECT_EQ(m_.memory().get32(INFO + 48), start);
  EXPECT_EQ(m_.memory().get32(INFO + 52), 0x300u);
  EXPECT_EQ(m_.memory().get32(INFO + 56), 0u);
  EXPECT_EQ(m_.memory().get32(INFO + 12), 0u);
  EXPECT_EQ(with_path("DVDOpen", "/data/none.bin", INFO), 0u);
  EXPECT_EQ(with_path("DVDOpen", "/data", INFO), 0u);  // a directory
  EXPECT_EQ(with_path("DVDOpen", "/data/file.bin", 0), 0u);

  // Reads 0x20 bytes from offset 0x100 of the file. The bytes are in place and the state is back
  // to 0 when the call returns; only the callback waits in the queue.
  EXPECT_EQ(call("DVDReadAsyncPrio", {INFO, BUFFER, 0x20, 0x100, CALLBACK, 2}), 1u);
  const std::vector<uint8_t> want = counting(0x300);
  EXPECT_EQ(std::memcmp(m_.memory().host(BUFFER, 0x20), want.data() + 0x100, 0x20), 0);
  EXPECT_EQ(m_.memory().get32(INFO + 12), 0u);
  EXPECT_EQ(m_.memory().get32(INFO + 28), 0x20u);
  EXPECT_EQ(m_.memory().get32(INFO + 32), 0x20u);
  EXPECT_EQ(m_.memory().get32(INFO + 56), CALLBACK);
  ASSERT_EQ(completion_queue.count, 1u);
  EXPECT_EQ(last_queued().function, CALLBACK);
  // For a disc callback the entry's channel field carries the byte count and its result field the
  // address of the block, so the names do not match the contents.
  EXPECT_EQ(last_queued().channel, 0x20);
  EXPECT_EQ(last_queued().result, int32_t(INFO));

  // A null callback queues nothing, and the synchronous read returns its byte count instead. Its
  // range, 0x2F0 + 0x10, ends exactly at the file's 0x300 bytes.
  EXPECT_EQ(call("DVDReadAsyncPrio", {INFO, BUFFER, 0x20, 0, 0, 2}), 1u);
  EXPECT_EQ(call("DVDReadPrio", {INFO, BUFFER, 0x10, 0x2F0, 2}), 0x10u);
  EXPECT_EQ(completion_queue.count, 1u);  // neither queued anything
  // The file's length is not consulted: past the image's end come zeros.
  EXPECT_EQ(call("DVDReadPrio", {INFO, BUFFER, 0x8, 0x7FFFFF00, 2}), 0x8u);
  EXPECT_EQ(m_.memory().get64(BUFFER), 0u);
}

TEST_F(DvdTest, CommandBlocksAndDriveQueries) {
  struct Case {
    uint32_t state, want;
  };
  // The status is not always the raw state: a stored 3 is reported as 1, while 0 and 2 come back
  // unchanged. A null block reads as 0.
  for (const Case& c : {Case{3, 1}, Case{0, 0}, Case{2, 2}}) {
    m_.memory().u32(BLOCK + 12, c.state);
    EXPECT_EQ(call("DVDGetCommandBlockStatus", {BLOCK}), c.want) << c.state;
  }
  EXPECT_EQ(call("DVDGetCommandBlockStatus", {0}), 0u);

  // The inquiry answers with 32 bytes, and the fill shows that its last word is really cleared.
  // The same 32 appears at +32 of the block and in the queued callback.
  m_.memory().fill(BUFFER, 32, 0xEE);
  EXPECT_EQ(call("DVDInquiryAsync", {BLOCK, BUFFER, CALLBACK}), 1u);
  EXPECT_EQ(m_.memory().get16(BUFFER), 2u);
  EXPECT_EQ(m_.memory().get16(BUFFER + 2), 6u);
  EXPECT_EQ(m_.memory().get32(BUFFER + 4), 0x20020402u);
  EXPECT_EQ(m_.memory().get32(BUFFER + 28), 0u);
  EXPECT_EQ(m_.memory().get32(BLOCK + 32), 32u);
  EXPECT_EQ(last_queued().channel, 32);

  EXPECT_EQ(call("DVDReadDiskID", {BLOCK, BUFFER, 0}), 1u);
  EXPECT_EQ(std::memcmp(m_.memory().host(BUFFER, 6), "GKVP01", 6), 0);
  // A state of 1 is set by hand so that the cancel has something to clear. It zeroes both the
  // state and the count at +32.
  m_.memory().u32(BLOCK + 12, 1);
  EXPECT_EQ(call("DVDCancel", {BLOCK}), 0u);
  EXPECT_EQ(m_.memory().get32(BLOCK + 12), 0u);
  EXPECT_EQ(m_.memory().get32(BLOCK + 32), 0u);
  EXPECT_EQ(call("DVDCancelAsync", {0, CALLBACK}), 1u);  // no block: nothing written
  EXPECT_EQ(call("DVDCheckDisk", {}), 1u);
  EXPECT_EQ(call("DVDGetCurrentDiskID", {}), 0x80000000u);
}

TEST_F(DvdTest, TheOpenMovieIsTheLastOpenedUntilItsClose) {
  ASSERT_EQ(with_path("DVDOpen", "/fmv/fmv0001.avi", INFO), 1u);
  ASSERT_EQ(with_path("DVDOpen", "/fmv/fmv0002.avi", INFO_2), 1u);
  EXPECT_EQ(dvd_open_movie, INFO_2);
  // Closing the first movie changes nothing, because dvd_open_movie already holds INFO_2. Only
  // closing the info it holds sets it to 0.
  EXPECT_EQ(call("DVDClose", {INFO}), 1u);
  EXPECT_EQ(dvd_open_movie, INFO_2);
  EXPECT_EQ(call("DVDClose", {INFO_2}), 1u);
  EXPECT_EQ(dvd_open_movie, 0u);
}

TEST_F(DvdTest, TheOpeningMovieEndsTheSkipIntroAtTheNextOtherFile) {
  hle_switches.skip_intro = true;
  // The state is cleared so that movie_opened and opening_over can only come from the opens below.
  // A second movie does not end the opening; the first file that is not a movie does, and it is
  // named in the log.
  skip_intro_state = {};
  ASSERT_EQ(with_path("DVDOpen", "/fmv/fmv0001.avi", INFO), 1u);
  EXPECT_EQ(skip_intro_state.movie_opened, 1u);
  ASSERT_EQ(with_path("DVDOpen", "/fmv/fmv0002.avi", INFO), 1u);  // still a movie
  EXPECT_EQ(skip_intro_state.opening_over, 0u);
  testing::internal::CaptureStderr();
  ASSERT_EQ(with_path("DVDOpen", "/data/file.bin", INFO), 1u);
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("[input] opening movie over (/data/file.bin) at frame "),
      std::string::npos);
  EXPECT_EQ(skip_intro_state.opening_over, 1u);
  // The fixture does not reset the switch or this state, so the test does it itself.
  hle_switches.skip_intro = false;
  skip_intro_state = {};
}

TEST_F(DvdTest, StreamCallsDriveTheDiscStream) {
  EXPECT_EQ(call("DVDPrepareStreamAbsAsync", {BLOCK, 0x8000, 0x12340, CALLBACK}), 1u);
  EXPECT_TRUE(dtk_active());
  EXPECT_EQ(call("DVDGetStreamPlayAddrAsync", {BLOCK, CALLBACK}), 1u);
  // The play address counts in units of four bytes: 0x12340 / 4 = 0x48D0.
  EXPECT_EQ(last_queued().channel, 0x48D0);
  EXPECT_EQ(call("DVDGetStreamErrorStatusAsync", {BLOCK, CALLBACK}), 1u);
  EXPECT_EQ(last_queued().channel, 1);
  EXPECT_EQ(last_queued().result, int32_t(BLOCK));
  EXPECT_EQ(call("DVDCancelStreamAsync", {BLOCK, 0}), 1u);
  EXPECT_FALSE(dtk_active());

  // A file's stream of length 0 runs to the file's end.
  ASSERT_EQ(with_path("DVDOpen", "/data/file.bin", INFO), 1u);
  EXPECT_EQ(call("DVDPrepareStreamAsync", {INFO, 0, 0x100, 0}), 1u);
  // Here the offset is relative to the file, so the file's start on the disc is added. The length
  // becomes 0x300 - 0x100 = 0x200.
  EXPECT_EQ(dtk_state.current_offset, builder_.file_offset("data/file.bin") + 0x100);
  EXPECT_EQ(dtk_state.current_length, 0x200u);
  EXPECT_EQ(call("DVDStopStreamAtEndAsync", {BLOCK, 0}), 1u);
  EXPECT_EQ(dtk_state.stop_at_end, 1u);
}

TEST_F(DvdTest, AFullQueueHoldsAReadUntilThereIsRoom) {
  ASSERT_EQ(with_path("DVDOpen", "/data/file.bin", INFO), 1u);
  // Only the count makes the queue full; the entries themselves are not filled in.
  completion_queue.head = 0;
  completion_queue.count = COMPLETION_QUEUE_SIZE;
  m_.memory().fill(BUFFER, 8, 0xEE);
  const auto held = m_.call("DVDReadAsyncPrio", {INFO, BUFFER, 8, 0, CALLBACK, 2});
  // The pc still at the function means that the guest calls it again at its next dispatch. Nothing
  // may be copied before there is room, or the buffer would change ahead of its callback.
  EXPECT_EQ(held.pc, guest_symbol_address("DVDReadAsyncPrio"));
  EXPECT_EQ(m_.memory().get32(BUFFER), 0xEEEEEEEEu);
  // Emptying the queue lets the same call go through: it copies, queues one callback and returns
  // to the caller.
  completion_queue.count = 0;
  const auto done = m_.call("DVDReadAsyncPrio", {INFO, BUFFER, 8, 0, CALLBACK, 2});
  EXPECT_EQ(done.pc, SDK_TEST_RETURN);
  EXPECT_EQ(m_.memory().get8(BUFFER), counting(1)[0]);
  EXPECT_EQ(completion_queue.count, 1u);
}

}  // namespace
