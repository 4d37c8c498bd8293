// The SDK's disc functions, answered from the disc image inside the call:
// the guest's command block is marked finished and its completion callback
// queued, so that the game sees the usual asynchronous completion later.
#include "sdk/dvd/dvd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/boot/disc_image.h"
#include "machine/cpu/machine.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"
#include "sdk/dvd/dtk.h"
#include "sdk/os/completion_queue.h"
#include "sdk/upper_hooks.h"

// Answers the guest's disc calls by taking arguments from r3 upward, doing the work at once and
// putting the result back in r3. Opening a file resolves its path against dvd_current_dir and
// writes the disc start and length into the guest's file info, where later reads and stream calls
// find them. The calls with a callback first check for queue room, then do the transfer, mark the
// command block finished, queue the callback and answer 1. Stream calls hand over to the dtk
// functions, which keep their own state.
char dvd_current_dir[DVD_DIR_CAPACITY] = "/";
SkipIntroState skip_intro_state;
// Guest address of the file info of the movie opened last from /fmv/ with the ending .avi; 0 when
// there is none or it was closed.
uint32_t dvd_open_movie = 0;
// Stays 0 unless KV_TITLE_STATE is set when the opening ends; then it is the frame 120 after that
// point.
uint64_t dvd_title_state_frame = 0;

namespace {

// Byte offsets in guest memory. A file info begins with its command block, so one address serves
// both the BLOCK_ and the FILE_ offsets.
constexpr uint32_t BLOCK_STATE = 12;
constexpr uint32_t BLOCK_CURRENT_SIZE = 28;
constexpr uint32_t BLOCK_TRANSFERRED = 32;
constexpr uint32_t FILE_START = 48;
constexpr uint32_t FILE_LENGTH = 52;
constexpr uint32_t FILE_CALLBACK = 56;
constexpr uint32_t STATE_COVER_CLOSED = 3;  // reported as busy
constexpr uint32_t DISC_HEADER_ADDRESS = 0x80000000;
constexpr uint32_t PATH_MAX_LENGTH = DVD_DIR_CAPACITY - 1;
constexpr int CALLER_CHAIN_DEPTH = 10;

uint32_t arg(const Machine* m, int n) { return m->cpu.gpr[3 + n]; }
void answer(Machine* m, uint32_t value) { m->cpu.gpr[3] = value; }
uint64_t frame_of(const Machine* m) { return m->cpu.tb / TB_TICKS_PER_FRAME; }

// The buffer must hold DVD_DIR_CAPACITY bytes. A longer guest string is cut to leave room for the
// terminator, and a null address gives an empty path.
void read_guest_path(Machine* m, uint32_t address, char* out) {
  uint32_t n = 0;
  if (address != 0) {
    for (; n < PATH_MAX_LENGTH; ++n) {
      out[n] = char(mem_read8(m, address + n));
      if (out[n] == '\0') break;
    }
  }
  out[n] = '\0';
}

// Both size fields get the full count, since the transfer is already over when this runs. A null
// block is accepted and left alone.
void finish_block(Machine* m, uint32_t block, uint32_t n) {
  if (block == 0) return;
  mem_write32(m, block + BLOCK_STATE, 0);
  mem_write32(m, block + BLOCK_CURRENT_SIZE, n);
  mem_write32(m, block + BLOCK_TRANSFERRED, n);
}

void queue(Machine* m, uint32_t callback, uint32_t first, uint32_t second) {
  completion_enqueue(m, callback, int32_t(first), int32_t(second));
}

// Resolves the guest path at r3; the entry number or kDiscNoEntry.
uint32_t resolve(Machine* m, char* joined) {
  char path[DVD_DIR_CAPACITY];
  read_guest_path(m, arg(m, 0), path);
  dvd_join_path(path, joined);
  return disc_path_to_entry(joined);
}

// A disc callback must not be lost: with the queue full the call is made
// again once a delivery has made room.
bool must_wait(Machine* m, int callback_argument) {
  // Calls without a callback skip the wait, as they have nothing to lose.
  return arg(m, callback_argument) != 0 && completion_wait_for_room(m);
}

// The co-op log of the stream calls, read at the first one.
bool coop_log_on() {
  static const bool on = std::getenv("KV_COOP_LOG") != nullptr;
  return on;
}

void stream_line(const Machine* m, const char* what) {
  if (!coop_log_on()) return;
  // Bracket 2: the call comes from player 2's own room change in stay mode.
  log_topic("dtk", "%s from lr 0x%08X, bracket %d (frame %llu)", what, m->cpu.lr,
            sdk_own_room_change_in_stay() ? 2 : 0, static_cast<unsigned long long>(frame_of(m)));
}

// Eight bytes must fit, because the stack walk reads the word at the address and the one after it.
// The 64-bit sum keeps addresses near the top from wrapping.
bool in_ram(const Machine* m, uint32_t address) {
  return address >= 0x80000000u && uint64_t(address) + 8 <= 0x80000000ull + m->ram_size;
}

void print_caller_chain(Machine* m, const char* path) {
  LogLine line("dvd");
  line.add("open '%s' (frame %llu) calls: 0x%08X", path, static_cast<unsigned long long>(frame_of(m)),
           m->cpu.lr);
  // Each PowerPC stack frame starts with the address of its caller's frame, and the return address
  // is saved 4 bytes into that caller's frame.
  uint32_t frame = m->cpu.gpr[1];
  for (int i = 0; i < CALLER_CHAIN_DEPTH && in_ram(m, frame); ++i) {
    const uint32_t back = mem_read32(m, frame);
    // Callers' frames lie at higher addresses, so a link that does not rise ends the walk; a
    // damaged chain cannot loop.
    if (back <= frame || !in_ram(m, back)) break;
    line.add(" 0x%08X", mem_read32(m, back + 4));
    frame = back;
  }
  line.write();
}

// Decides from the opened paths when the opening is over. One way is fmv0001 followed by a file
// outside /fmv/; the other is two opens of UMemcardText.bin followed by UBookInv.tpl. Once
// opening_over is set, further opens change nothing here.
void watch_skip_intro(Machine* m, const char* path) {
  SkipIntroState& s = skip_intro_state;
  if (!hle_switches.skip_intro || s.opening_over) return;
  if (std::strstr(path, "/UMemcardText.bin") != nullptr) {
    ++s.counter;
  } else if (std::strstr(path, "/fmv/fmv0001.") != nullptr) {
    s.movie_opened = 1;
  } else if ((s.movie_opened && std::strstr(path, "/fmv/") == nullptr) ||
             (s.counter > 1 && std::strstr(path, "/UBookInv.tpl") != nullptr)) {
    s.opening_over = 1;
    log_topic("input", "opening movie over (%s) at frame %llu; skip-intro off", path,
              static_cast<unsigned long long>(frame_of(m)));
    if (std::getenv("KV_TITLE_STATE") != nullptr) dvd_title_state_frame = frame_of(m) + 120;
  }
}

// On a null file info or an unknown entry nothing is written and the result is false. Otherwise
// the stored start is what turns a later file offset into a disc offset.
bool fast_open(Machine* m, uint32_t entry, uint32_t file_info) {
  uint32_t offset = 0, length = 0;
  if (file_info == 0 || !disc_entry_info(entry, &offset, &length)) return false;
  mem_write32(m, file_info + FILE_START, offset);
  mem_write32(m, file_info + FILE_LENGTH, length);
  mem_write32(m, file_info + FILE_CALLBACK, 0);
  mem_write32(m, file_info + BLOCK_STATE, 0);
  return true;
}

void read_file_bytes(Machine* m, const char* who, uint32_t file_info, uint32_t address, uint32_t length,
                     uint32_t offset) {
  // With a null file info the start is 0, so the offset counts from the beginning of the image.
  const uint32_t start = file_info != 0 ? mem_read32(m, file_info + FILE_START) : 0;
  dma_write_watch(m, who, address, length);
  disc_read(m, address, start + offset, length);
}

}  // namespace

// A path without a leading slash goes after the current directory, with a slash between only if
// needed: "/a" and "b.bin" give "/a/b.bin", while "/" adds no second one. The result is cut to
// PATH_MAX_LENGTH, so joined must have room for DVD_DIR_CAPACITY bytes.
void dvd_join_path(const char* path, char* joined) {
  std::string out;
  if (path[0] != '/') {
    out = dvd_current_dir;
    if (out.empty() || out.back() != '/') out += '/';
  }
  out += path;
  if (out.size() > PATH_MAX_LENGTH) out.resize(PATH_MAX_LENGTH);
  std::memcpy(joined, out.c_str(), out.size() + 1);
}

void hle_dvd_convert_path_to_entrynum(Machine* m) {
  char joined[DVD_DIR_CAPACITY];
  const uint32_t entry = resolve(m, joined);
  if (hle_switches.dvd_log) log_topic("dvd", "entry '%s' -> %d", joined, int32_t(entry));
  answer(m, entry);
}

// Takes an entry number in r3 in place of a path, so neither the intro watch nor the movie
// tracking sees this open.
void hle_dvd_fast_open(Machine* m) { answer(m, fast_open(m, arg(m, 0), arg(m, 1)) ? 1 : 0); }

void hle_dvd_open(Machine* m) {
  char joined[DVD_DIR_CAPACITY];
  const uint32_t entry = resolve(m, joined);
  const uint32_t file_info = arg(m, 1);
  // Leaves before the intro watch, which therefore only sees files that exist on the disc.
  if (entry == kDiscNoEntry) {
    if (hle_switches.hle_log) log_topic("dvd", "open '%s' -> not found", joined);
    answer(m, 0);
    return;
  }
  if (hle_switches.dvd_log) print_caller_chain(m, joined);
  watch_skip_intro(m, joined);
  const size_t length = std::strlen(joined);
  // The length test keeps the pointer to the last four characters inside the string.
  if (length > 4 && std::strncmp(joined, "/fmv/", 5) == 0 && std::strcmp(joined + length - 4, ".avi") == 0)
    dvd_open_movie = file_info;
  answer(m, fast_open(m, entry, file_info) ? 1 : 0);
}

void hle_dvd_change_dir(Machine* m) {
  char joined[DVD_DIR_CAPACITY];
  const bool found = resolve(m, joined) != kDiscNoEntry;
  if (hle_switches.hle_log) log_topic("dvd", "chdir '%s' -> %s", joined, found ? "ok" : "not found");
  // The joined form is stored, so later relative paths build on the full directory; a failed
  // lookup keeps the old one.
  if (found) std::memcpy(dvd_current_dir, joined, DVD_DIR_CAPACITY);
  answer(m, found ? 1 : 0);
}

void hle_dvd_get_current_dir(Machine* m) {
  const uint32_t buffer = arg(m, 0), size = arg(m, 1);
  if (size != 0) {
    uint32_t n = 0;
    // Stops one short of the size to leave room for the terminator: size 4 with "/abc" gives
    // "/ab". The answer is 1 even when the name was cut.
    for (; n + 1 < size && dvd_current_dir[n] != '\0'; ++n)
      mem_write8(m, buffer + n, uint8_t(dvd_current_dir[n]));
    mem_write8(m, buffer + n, 0);
  }
  answer(m, 1);
}

void hle_dvd_close(Machine* m) {
  // Closing another file leaves the movie mark alone, and the null test keeps a null close from
  // matching the idle value 0.
  if (arg(m, 0) != 0 && arg(m, 0) == dvd_open_movie) dvd_open_movie = 0;
  answer(m, 1);
}

void hle_dvd_read_async_prio(Machine* m) {
  // Must stay ahead of all other work: when the queue is full the call runs again from the start,
  // so r3 and the guest's memory have to be untouched.
  if (must_wait(m, 4)) return;
  const uint32_t file_info = arg(m, 0), address = arg(m, 1), length = arg(m, 2), offset = arg(m, 3),
                 callback = arg(m, 4);
  if (hle_switches.dvd_log) {
    const uint32_t start = file_info != 0 ? mem_read32(m, file_info + FILE_START) : 0;
    const uint32_t file_length = file_info != 0 ? mem_read32(m, file_info + FILE_LENGTH) : 0;
    log_topic("dvd",
              "read fi=0x%08X disc=0x%08X+0x%X len=0x%X (file 0x%X) addr=0x%08X cb=0x%08X lr=0x%08X "
              "frame=%llu",
              file_info, start, offset, length, file_length, address, callback, m->cpu.lr,
              static_cast<unsigned long long>(frame_of(m)));
  }
  read_file_bytes(m, "DVDReadAsyncPrio", file_info, address, length, offset);
  if (file_info != 0) mem_write32(m, file_info + FILE_CALLBACK, callback);
  // The data and the block are complete before the callback is queued, so the callback finds a
  // finished read. It receives the length and then the file info.
  finish_block(m, file_info, length);
  queue(m, callback, length, file_info);
  answer(m, 1);
}

void hle_dvd_get_command_block_status(Machine* m) {
  const uint32_t block = arg(m, 0);
  if (block == 0) return answer(m, 0);
  const uint32_t state = mem_read32(m, block + BLOCK_STATE);
  // State 3 is turned into 1; other states pass through unchanged.
  answer(m, state == STATE_COVER_CLOSED ? 1 : state);
}

// The blocking form: no callback is queued and the byte count itself is the answer.
void hle_dvd_read_prio(Machine* m) {
  const uint32_t file_info = arg(m, 0), address = arg(m, 1), length = arg(m, 2), offset = arg(m, 3);
  if (hle_switches.hle_log) {
    const uint32_t start = file_info != 0 ? mem_read32(m, file_info + FILE_START) : 0;
    log_topic("dvd", "readprio addr=0x%08X len=%u disc=0x%08X lr=0x%08X", address, length, start + offset,
              m->cpu.lr);
  }
  read_file_bytes(m, "DVDReadPrio", file_info, address, length, offset);
  finish_block(m, file_info, length);
  answer(m, length);
}

void hle_dvd_read_abs_async_prio(Machine* m) {
  if (must_wait(m, 4)) return;
  // The disc position in r6 is used as it stands, with no file start added; the block only
  // receives the finished state and sizes.
  const uint32_t block = arg(m, 0), address = arg(m, 1), length = arg(m, 2), disc = arg(m, 3),
                 callback = arg(m, 4);
  if (hle_switches.hle_log)
    log_topic("dvd", "readabs addr=0x%08X len=%u disc=0x%08X cb=0x%08X", address, length, disc, callback);
  dma_write_watch(m, "DVDReadAbsAsyncPrio", address, length);
  disc_read(m, address, disc, length);
  finish_block(m, block, length);
  queue(m, callback, length, block);
  answer(m, 1);
}

void hle_dvd_read_disk_id(Machine* m) {
  if (must_wait(m, 2)) return;
  const uint32_t block = arg(m, 0), address = arg(m, 1), callback = arg(m, 2);
  // Copies the first 32 bytes of the image; the same count goes to the block and the callback.
  disc_read(m, address, 0, 32);
  finish_block(m, block, 32);
  queue(m, callback, 32, block);
  answer(m, 1);
}

void hle_dvd_inquiry_async(Machine* m) {
  if (must_wait(m, 2)) return;
  const uint32_t block = arg(m, 0), info = arg(m, 1), callback = arg(m, 2);
  // All 32 bytes are cleared first, so those after the first eight, which are filled below, read
  // as 0.
  for (uint32_t i = 0; i < 32; i += 4) mem_write32(m, info + i, 0);
  mem_write16(m, info + 0, 2);
  mem_write16(m, info + 2, 6);
  mem_write32(m, info + 4, 0x20020402);
  finish_block(m, block, 32);
  queue(m, callback, 32, block);
  answer(m, 1);
}

namespace {

// The shape of the calls that finish with no bytes and pass `value` to the
// callback in r4.
void finish_empty(Machine* m, uint32_t block, uint32_t callback, uint32_t value) {
  finish_block(m, block, 0);
  queue(m, callback, value, block);
  answer(m, 1);
}

}  // namespace

void hle_dvd_cancel_async(Machine* m) {
  if (must_wait(m, 1)) return;
  finish_empty(m, arg(m, 0), arg(m, 1), 0);
}

// Reads finish inside their own call, so there is no transfer to stop; the block is reset to 0
// bytes and no callback is queued.
void hle_dvd_cancel(Machine* m) {
  finish_block(m, arg(m, 0), 0);
  answer(m, 0);
}

void hle_dvd_check_disk(Machine* m) { answer(m, 1); }

// The answer is a fixed guest address; nothing is copied there by this call.
void hle_dvd_get_current_disk_id(Machine* m) { answer(m, DISC_HEADER_ADDRESS); }

void hle_dvd_prepare_stream_async(Machine* m) {
  if (must_wait(m, 3)) return;
  const uint32_t file_info = arg(m, 0), length = arg(m, 1), offset = arg(m, 2), callback = arg(m, 3);
  stream_line(m, "prepare");
  const uint32_t start = file_info != 0 ? mem_read32(m, file_info + FILE_START) : 0;
  const uint32_t file_length = file_info != 0 ? mem_read32(m, file_info + FILE_LENGTH) : 0;
  // A length of 0 means the rest of the file: offset 0x2000 in a file of 0x10000 bytes streams
  // 0xE000.
  dtk_prepare(start + offset, length != 0 ? length : file_length - offset);
  finish_empty(m, file_info, callback, 0);
}

void hle_dvd_prepare_stream_abs_async(Machine* m) {
  if (must_wait(m, 3)) return;
  // The guest passes the length in r4 and the disc offset in r5, the reverse of the order
  // dtk_prepare takes.
  dtk_prepare(arg(m, 2), arg(m, 1));
  finish_empty(m, arg(m, 0), arg(m, 3), 0);
}

void hle_dvd_cancel_stream_async(Machine* m) {
  if (must_wait(m, 1)) return;
  stream_line(m, "cancel");
  dtk_cancel();
  finish_empty(m, arg(m, 0), arg(m, 1), 0);
}

void hle_dvd_stop_stream_at_end_async(Machine* m) {
  if (must_wait(m, 1)) return;
  // Only sets the request and drops a queued stream; the callback is queued now, not when the
  // stream runs out.
  dtk_stop_at_end();
  finish_empty(m, arg(m, 0), arg(m, 1), 0);
}

void hle_dvd_get_stream_error_status_async(Machine* m) {
  if (must_wait(m, 1)) return;
  // The callback gets 1 while a stream is active and 0 otherwise; r3 is 1 in both cases.
  finish_empty(m, arg(m, 0), arg(m, 1), dtk_active() ? 1 : 0);
}

void hle_dvd_get_stream_play_addr_async(Machine* m) {
  if (must_wait(m, 1)) return;
  // The address is passed in units of 4 bytes, so 0x8000 arrives as 0x2000; with no active stream
  // it is 0.
  finish_empty(m, arg(m, 0), arg(m, 1), dtk_play_address() >> 2);
}
