// Quick states: the request queue, the developer triggers, the service the
// run loop calls between blocks, and the KVQSTATE writer and reader.
//
// The reader loads the whole file into one buffer and checks every byte of
// its structure before it changes anything: a refused file leaves the
// running machine exactly as it was.
#include "machine/state/quick_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "machine/hw/interrupts.h"
#include "machine/hw/mmio.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"

// Queues save, load and restart requests from keys, trigger files, the environment and other
// callers, and serves them one at a time on the game thread. One lock guards the request queue
// with its kept memory range, another the key presses; the two atomics tell the run loop that
// something waits. A save streams the CPU, the memories, the registered blocks and the GX state
// into a temporary file and renames it. A load checks the complete file against this run before
// applying it. Startup must run before key presses are accepted.
std::atomic<bool> quick_state_pending{false};
// Changed under press_lock together with the list of presses, so a press arriving while the list
// is found empty cannot have its flag cleared.
std::atomic<bool> quick_state_keys_waiting{false};

namespace {

// A row nobody registered: nothing to save or load.
size_t unregistered_size() { return 0; }
void unregistered_save(uint8_t*) {}
void unregistered_load(const uint8_t*) {}

constexpr StateBlock unregistered(const char* tag, uint64_t required) {
  return {tag, unregistered_size, unregistered_save, unregistered_load, required};
}

}  // namespace

// Blocks are saved and loaded in this order. Tags are exactly four characters, padded with a space
// where needed. The last value says whether a state without the block is refused (1) or loaded
// with a null source (0).
StateBlock state_blocks[STATE_BLOCK_COUNT] = {
    {"INTR", [] { return static_cast<size_t>(intr_block_size()); }, intr_block_save, intr_block_load, 1},
    {"MMIO", mmio_block_size, mmio_block_save, mmio_block_load, 1},
    unregistered("AUDI", 1),
    unregistered("DTK ", 1),
    unregistered("HLE ", 1),
    unregistered("HLGX", 0),
    unregistered("VANT", 0),
    unregistered("COOP", 0),
    unregistered("COMG", 0),
    unregistered("COSP", 0),
    unregistered("COKN", 0),
    unregistered("COPR", 0),
    unregistered("COTT", 0),
    unregistered("COFM", 0),
};

// Swaps in the functions of an existing row and leaves its tag and required value alone. Rows
// cannot be added: an unknown tag or a missing function gives false and changes nothing.
bool quick_state_register_block(const char* tag, size_t (*size)(), void (*save)(uint8_t* destination),
                                void (*load)(const uint8_t* source)) {
  if (tag == nullptr || size == nullptr || save == nullptr || load == nullptr) return false;
  for (StateBlock& block : state_blocks) {
    // The length test turns away longer tags that share the first four characters: "AUDIO" passes
    // the comparison with "AUDI" but has five characters.
    if (std::strncmp(block.tag, tag, 4) != 0 || std::strlen(tag) != 4) continue;
    block.size = size;
    block.save = save;
    block.load = load;
    return true;
  }
  return false;
}

namespace {

constexpr const char kGameId[] = "GKVP01";
// The header's game-id field as a save writes it: the id and two zero bytes.
constexpr char kGameIdField[8] = {'G', 'K', 'V', 'P', '0', '1', '\0', '\0'};
// The reader looks at the ID and its terminator; the field's last byte is
// padding no build reads.
constexpr size_t kGameIdChecked = 7;
constexpr const char kMagic[8] = {'K', 'V', 'Q', 'S', 'T', 'A', 'T', 'E'};
constexpr const char* kSaveTriggerDefault = "saves/save-now";
constexpr const char* kRecordNowTrigger = "saves/record-now";
constexpr const char* kRecordStopTrigger = "saves/record-stop";
constexpr uint64_t kTriggerFilePeriodMs = 250;
constexpr uint32_t kRebootFlagAddress = 0x800030E2;

// The hotkeys as SDL scancodes.
constexpr int kScancode1 = 30;
constexpr int kScancode2 = 31;
constexpr int kScancodeF1 = 58;  // F1..F10 are 58..67
constexpr int kScancodeF10 = 67;
constexpr int kScancodeF11 = 68;
constexpr int kScancodeF12 = 69;

bool is_hotkey(int scancode) {
  return scancode == kScancode1 || scancode == kScancode2 ||
         (scancode >= kScancodeF1 && scancode <= kScancodeF12);
}

// Expects a code that is_hotkey accepted, since the table index is not checked. F5 is 58 + 4 = 62
// and gives index 4.
const char* hotkey_name(int scancode) {
  static constexpr const char* kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                  "F7", "F8", "F9", "F10", "F11", "F12"};
  if (scancode == kScancode1) return "1";
  if (scancode == kScancode2) return "2";
  return kFunctionKeys[scancode - kScancodeF1];
}

// Installed by program entry before the run; the live one is set by tests on
// the game thread before any run and read on the game thread.
QuickStateHost installed_host{};
const QuickStateHost* host = &installed_host;
QuickStateHooks hooks{};

// Without the matching callback a save does not wait, GX counts as idle and there is no GX state,
// so the queue also works with no host installed.
bool host_save_must_wait() { return host->save_must_wait != nullptr && host->save_must_wait(); }
bool host_gx_idle() { return host->gx_idle == nullptr || host->gx_idle(); }
// Called twice by save_state: with a null destination to learn the size, then with a buffer of
// that size. 0 means there is no state to save.
uint64_t host_gx_state_save(uint8_t* destination, uint64_t capacity) {
  return host->gx_state_save != nullptr ? host->gx_state_save(destination, capacity) : 0;
}
void host_gx_state_load(const uint8_t* bytes, uint64_t size) {
  if (host->gx_state_load != nullptr) host->gx_state_load(bytes, size);
}
void host_notice(const char* text) {
  if (host->notice != nullptr) host->notice(text);
}

bool pad_recording_on() { return hooks.pad_recording != nullptr && hooks.pad_recording(); }
bool page_holds_input() { return hooks.page_holds_input != nullptr && hooks.page_holds_input(); }

// The key presses: queued by the thread that pumps the window's events,
// taken by the game thread, under press_lock. Presses are taken only from
// quick_state_startup on.
std::mutex press_lock;
std::deque<int> presses;
bool presses_accepted = false;

// The queue and the kept range: any thread, under queue_lock.
std::mutex queue_lock;
// Entry 0 is the oldest. Taking it shifts the others down, so requests are served in the order
// they were queued.
QuickStateRequest queue[QUICK_STATE_QUEUE_SIZE];
uint32_t queue_count = 0;
// True from the queueing of a restart until it is taken. It admits one restart at a time, because
// there is only one kept range to go with it.
bool restart_waiting = false;

// Guest RAM that must survive a restart, as a malloc'd copy. Whoever holds the struct frees it:
// the service moves it out of `kept` and releases it after the load. Null bytes mean no range, but
// the flag still counts.
struct KeptRange {
  uint8_t* bytes = nullptr;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint8_t flag = 0;
};
KeptRange kept;

// Written under queue_lock when a boot-state save succeeds (game thread);
// read by the reboot request on any thread.
bool boot_state_exists = false;

// Game thread only from here on.
char default_path[QUICK_STATE_PATH_SIZE] = {};
struct BlockTrigger {
  bool armed = false;
  uint64_t block = 0;
};
BlockTrigger save_at_block;
BlockTrigger load_at_block;
std::string quickload_path;
uint64_t next_trigger_check_ms = 0;
// True between queueing the state a recording starts from and the end of its successful save,
// which is when the pad recording begins.
bool recording_pending = false;
// The block count of the latest key or trigger call, used for the log lines of saves and loads.
uint64_t remembered_blocks = 0;
// Calls in a row that were put off because GX was not idle.
uint64_t gx_retries = 0;
bool wait_message_printed = false;

bool set_and_nonempty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Base 0 accepts "4096" and "0x1000" alike, and reads a leading 0 as octal. Text without a number
// gives 0, which is reached at the first poll.
uint64_t parse_block_number(const char* text) { return std::strtoull(text, nullptr, 0); }

uint64_t now_ms() { return monotonic_ns() / 1'000'000; }

double elapsed_ms(uint64_t start_ns) { return static_cast<double>(monotonic_ns() - start_ns) / 1e6; }

// Every prefix that ends before a '/', from the second character on, so an
// absolute path does not try to make "/".
void make_parent_folders(const char* path) {
  // For "saves/a/x.state" this makes "saves" and then "saves/a"; the last part is taken as the
  // file name. Results are ignored because a folder that exists already is the usual case, and a
  // real failure shows when the file is opened.
  std::string prefix(path);
  for (size_t i = 1; i < prefix.size(); ++i) {
    if (prefix[i] != '/') continue;
    const std::string folder = prefix.substr(0, i);
    ::mkdir(folder.c_str(), 0777);
  }
}

// Queues under the lock; false (dropped without a message) when full or the
// path does not fit.
bool enqueue_locked(int32_t kind, const char* path) {
  if (queue_count >= QUICK_STATE_QUEUE_SIZE) return false;
  const size_t length = std::strlen(path);
  // A path as long as the buffer is refused too, since the terminator needs a byte. The copy below
  // leaves the terminator out and relies on the zeroed buffer for it.
  if (length >= QUICK_STATE_PATH_SIZE) return false;
  QuickStateRequest& request = queue[queue_count++];
  request.kind = kind;
  std::memset(request.path, 0, sizeof request.path);
  std::memcpy(request.path, path, length);
  // Relaxed order is enough: the flag is only a hint, and the service takes queue_lock before it
  // looks at the entries.
  quick_state_pending.store(true, std::memory_order_relaxed);
  return true;
}

bool enqueue(int32_t kind, const char* path) {
  std::lock_guard<std::mutex> lock(queue_lock);
  return enqueue_locked(kind, path);
}

// The caller holds queue_lock. Taking a restart allows the next one to be requested, so its kept
// range must be moved out under the same hold of the lock.
void take_oldest_locked() {
  if (queue_count == 0) return;
  if (queue[0].kind == QUICK_STATE_RESTART) restart_waiting = false;
  for (uint32_t i = 1; i < queue_count; ++i) queue[i - 1] = queue[i];
  --queue_count;
  quick_state_pending.store(queue_count != 0, std::memory_order_relaxed);
}

// The caller holds queue_lock. Resetting the struct after the free prevents a second free of the
// same bytes.
void free_kept_locked() {
  std::free(kept.bytes);
  kept = KeptRange{};
}

// ---- Little-endian helpers over byte buffers ----

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_le64(uint8_t* p, uint64_t v) {
  put_le32(p, static_cast<uint32_t>(v));
  put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// ---- The four memories ----

struct MemoryRegion {
  // Doubles as the section's tag in the file, and as the key by which the reader finds it.
  const char* tag;
  uint8_t* bytes;   // null when this run has no such memory
  uint32_t length;  // 0 when absent
};

constexpr int kMemoryRegions = 4;

// Asks for the buffers and sizes anew at each call. The order is that of the sections in a save,
// and state_file_limit relies on main memory being entry 0. An absent memory still gets an entry,
// of length 0, and so an empty section in the file.
void memory_regions(Machine* m, MemoryRegion out[kMemoryRegions]) {
  out[0] = {"MEM1", m->ram, m->ram != nullptr ? m->ram_size : 0};
  uint8_t* aram = aram_buffer();
  out[1] = {"ARAM", aram, aram != nullptr ? ARAM_SIZE : 0};
  uint32_t size = 0;
  uint8_t* lc = locked_cache_region(&size);
  out[2] = {"LCKC", lc, lc != nullptr ? size : 0};
  size = 0;
  uint8_t* vmem = vmem_region(&size);
  out[3] = {"VMEM", vmem, vmem != nullptr ? size : 0};
}

// Rounds up, so a partial last page counts. A memory of two pages and 10 bytes has 3 pages.
uint32_t page_count(uint32_t length) { return (length + QUICK_STATE_PAGE_SIZE - 1) / QUICK_STATE_PAGE_SIZE; }

// The index must be below page_count, or the subtraction wraps. In a memory of two pages and 10
// bytes, indexes 0 and 1 give a full page and index 2 gives 10.
uint32_t page_bytes(uint32_t length, uint32_t index) {
  const uint64_t start = static_cast<uint64_t>(index) * QUICK_STATE_PAGE_SIZE;
  const uint64_t rest = length - start;
  return static_cast<uint32_t>(rest < QUICK_STATE_PAGE_SIZE ? rest : QUICK_STATE_PAGE_SIZE);
}

bool page_is_zero(const uint8_t* page, uint32_t size) {
  static const uint8_t zero_page[QUICK_STATE_PAGE_SIZE] = {};
  return std::memcmp(page, zero_page, size) == 0;
}

// ---- Writer ----

class StateWriter {
 public:
  explicit StateWriter(FILE* file) : file_(file) {}
  // The first failed write sticks: later calls do nothing, and save_state asks ok() once at the
  // end instead of after each piece. The file is borrowed; save_state closes it.
  void bytes(const void* data, size_t size) {
    if (size == 0 || !ok_) return;
    if (std::fwrite(data, 1, size, file_) != size) ok_ = false;
    written_ += size;
  }
  void u32(uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    bytes(b, 4);
  }
  // Puts the tag at byte 0 and the size at byte 8, with zeros between. The caller must follow it
  // with exactly `size` bytes, because the reader finds the next header by that number.
  void section(const char* tag, uint64_t size) {
    uint8_t header[sizeof(QuickStateSectionHeader)] = {};
    std::memcpy(header, tag, 4);
    put_le64(header + 8, size);
    bytes(header, sizeof header);
  }
  bool ok() const { return ok_; }
  uint64_t written() const { return written_; }

 private:
  FILE* file_;
  bool ok_ = true;
  uint64_t written_ = 0;
};

// The size goes out ahead of the data, so it is worked out in a first pass. The 12 bytes are the
// memory's length, the page size and the end marker; each page that is not zero adds its index and
// its bytes. If three full pages include one zero page, the size is 12 + 2 * (4 + page size).
uint64_t memory_section_size(const MemoryRegion& region) {
  uint64_t size = 12;
  const uint32_t pages = page_count(region.length);
  for (uint32_t i = 0; i < pages; ++i) {
    const uint32_t n = page_bytes(region.length, i);
    if (!page_is_zero(region.bytes + static_cast<uint64_t>(i) * QUICK_STATE_PAGE_SIZE, n)) size += 4 + n;
  }
  return size;
}

// Must choose pages by the same test as memory_section_size, with the memory unchanged between the
// two passes, or the announced size would not match what follows.
void write_memory_section(StateWriter& out, const MemoryRegion& region) {
  out.section(region.tag, memory_section_size(region));
  out.u32(region.length);
  out.u32(QUICK_STATE_PAGE_SIZE);
  const uint32_t pages = page_count(region.length);
  for (uint32_t i = 0; i < pages; ++i) {
    const uint8_t* page = region.bytes + static_cast<uint64_t>(i) * QUICK_STATE_PAGE_SIZE;
    const uint32_t n = page_bytes(region.length, i);
    // A zero page is left out of the file. The reader clears the memory before it copies pages in,
    // so the page comes back as zeros.
    if (page_is_zero(page, n)) continue;
    out.u32(i);
    out.bytes(page, n);
  }
  // Written even when no page was, so an absent memory's section is exactly the 12 bytes the
  // reader requires as a minimum.
  out.u32(QUICK_STATE_END_MARKER);
}

bool is_slot_file(const char* path, int* slot) {
  char extension[8] = {};
  // "saves/slot3.state" gives slot 3 and "state". The width of 7 keeps the extension inside its 8
  // bytes, and a longer one such as "state.tmp" is read as "state.t" and does not match.
  return std::sscanf(path, "saves/slot%d.%7s", slot, extension) == 2 && std::strcmp(extension, "state") == 0;
}

// A slot save's end as the player sees it. A slot key saves without asking
// first, so the notice says when the slot's old save is gone.
void slot_save_notice(const char* path, bool saved, bool replaced = false) {
  int slot = 0;
  // Saves to other paths end without a notice to the player.
  if (!is_slot_file(path, &slot)) return;
  char notice[80];
  if (!saved) {
    std::snprintf(notice, sizeof notice, "Could not save to slot %d", slot);
  } else if (replaced) {
    std::snprintf(notice, sizeof notice, "Saved to slot %d, replacing its old save", slot);
  } else {
    std::snprintf(notice, sizeof notice, "Saved to slot %d", slot);
  }
  host_notice(notice);
}

// False, with nothing started, when the request queue is full.
bool start_recording() {
  // Only queues the starting state. Recording of the pad begins in save_state once that file is in
  // place, so the input starts from the saved moment.
  if (!enqueue(QUICK_STATE_SAVE, RECORD_STATE_PATH)) return false;
  recording_pending = true;
  log_topic("record", "saving the moment to start from");
  return true;
}

void stop_recording() {
  // Cleared first, so that a starting state still in the queue is saved without beginning a
  // recording afterwards.
  recording_pending = false;
  if (hooks.pad_record_stop != nullptr) hooks.pad_record_stop();
}

// Builds the new file next to the old one and renames it at the end, so a failure on the way
// leaves the earlier save in place. Failures are logged, and shown to the player for a slot; the
// caller gets no result.
void save_state(Machine* m, const char* path) {
  if (hooks.camera_restore_held_list != nullptr) hooks.camera_restore_held_list(m);
  const uint64_t start = monotonic_ns();
  make_parent_folders(path);
  const std::string temporary = std::string(path) + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    log_topic("quick", "save FAILED: cannot write %s", temporary.c_str());
    slot_save_notice(path, false);
    return;
  }

  std::vector<uint8_t> gx_state;
  bool have_gx = false;
  // Missing GX state, a short answer or no memory for it does not stop the save. The section is
  // left out, the section count is one lower, and a warning is logged.
  const uint64_t gx_size = host_gx_state_save(nullptr, 0);
  if (gx_size != 0) {
    try {
      gx_state.resize(gx_size);
      have_gx = host_gx_state_save(gx_state.data(), gx_size) == gx_size;
    } catch (const std::bad_alloc&) {
      have_gx = false;
    }
  }
  if (!have_gx) {
    log_topic("quick",
              "warning: the GX decoder has no state to save; loading this state may "
              "draw wrongly");
  }

  MemoryRegion regions[kMemoryRegions];
  memory_regions(m, regions);
  size_t block_sizes[STATE_BLOCK_COUNT];
  // The reader walks exactly this many sections and refuses bytes after them, so the count must be
  // exact. The CPU and four memories make 5; with GX state and two blocks it is 8. The block sizes
  // are kept so that the writing loop below skips the same rows as this count.
  uint32_t sections = 1 + kMemoryRegions + (have_gx ? 1 : 0);
  for (size_t i = 0; i < STATE_BLOCK_COUNT; ++i) {
    block_sizes[i] = state_blocks[i].size();
    if (block_sizes[i] != 0) ++sections;
  }

  StateWriter out(file);
  uint8_t header[sizeof(QuickStateHeader)] = {};
  std::memcpy(header, kMagic, 8);
  put_le32(header + 8, QUICK_STATE_VERSION);
  put_le32(header + 12, sections);
  // Copies the six characters without the terminator; the rest of the field is already zero, as
  // the reader's check expects.
  std::memcpy(header + 16, kGameId, 6);
  out.bytes(header, sizeof header);
  out.section("CPU ", sizeof(CpuState));
  out.bytes(&m->cpu, sizeof(CpuState));
  for (const MemoryRegion& region : regions) write_memory_section(out, region);
  bool allocated = true;
  for (size_t i = 0; i < STATE_BLOCK_COUNT && allocated; ++i) {
    if (block_sizes[i] == 0) continue;
    std::vector<uint8_t> block;
    try {
      // Starts from zeros, so any byte the block's save function leaves alone has a fixed value in
      // the file.
      block.assign(block_sizes[i], 0);
    } catch (const std::bad_alloc&) {
      // The file now has fewer sections than its header says, which does no harm because the
      // temporary file is removed below.
      allocated = false;
      break;
    }
    state_blocks[i].save(block.data());
    out.section(state_blocks[i].tag, block.size());
    out.bytes(block.data(), block.size());
  }
  if (have_gx) {
    out.section("GXFI", gx_state.size());
    out.bytes(gx_state.data(), gx_state.size());
  }
  const bool closed = std::fclose(file) == 0;
  // Asked before the rename, after which a file at this path would exist in either case.
  const bool replaced = file_stat(path).exists;
  // The rename comes last in the condition and so happens only when each section was written and
  // the close, which flushes buffered data, succeeded.
  if (!allocated || !out.ok() || !closed || rename_replace(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    log_topic("quick", "save FAILED: error writing %s", path);
    slot_save_notice(path, false);
    return;
  }

  log_topic("quick", "saved %s (block %llu, pc=0x%08X, %.1f MB, %.0f ms)", path,
            static_cast<unsigned long long>(remembered_blocks), m->cpu.pc,
            static_cast<double>(out.written()) / 1048576.0, elapsed_ms(start));
  if (std::strcmp(path, BOOT_STATE_PATH) == 0) {
    // From here on quick_state_request_reboot accepts restarts. It may be asking on another
    // thread, hence the lock.
    std::lock_guard<std::mutex> lock(queue_lock);
    boot_state_exists = true;
  } else {
    slot_save_notice(path, true, replaced);
  }
  // The flag is tested as well because the recording may have been stopped while this save was
  // still waiting in the queue.
  if (recording_pending && std::strcmp(path, RECORD_STATE_PATH) == 0) {
    recording_pending = false;
    if (hooks.pad_record_start != nullptr) hooks.pad_record_start(RECORD_PAD_PATH);
  }
}

// ---- Reader ----

struct Section {
  char tag[4];
  // Points into the buffer holding the loaded file, so that buffer must outlive the section list.
  const uint8_t* data;
  uint64_t size;
};

// Returns the first match, which is the only one because check_state refuses repeated tags. The
// pointer is into the vector and does not survive a later push_back.
const Section* find_section(const std::vector<Section>& sections, const char* tag) {
  for (const Section& s : sections) {
    if (std::memcmp(s.tag, tag, 4) == 0) return &s;
  }
  return nullptr;
}

// Checks one memory section against this run's memory; null when it is
// sound, else the refusal's reason.
const char* check_memory_section(const Section* section, const MemoryRegion& region) {
  if (section == nullptr) return "memory section missing";
  if (section->size < 12) return "memory section truncated";
  const uint8_t* p = section->data;
  const uint8_t* end = section->data + section->size;
  const uint32_t length = le32(p);
  if (length != region.length) {
    // Main memory may come from a run with less of it, at 32 MiB or 40 MiB; the part beyond the
    // file's length ends up zero. Any other difference in length is refused, as is each difference
    // in the other three memories.
    const bool smaller_main = std::strcmp(region.tag, "MEM1") == 0 && length < region.length &&
                              (length == 0x2000000 || length == 0x2800000);
    if (!smaller_main) return "memory size differs from this build";
    if (std::getenv("KV_ROOM_SLOTS") != nullptr) {
      return "made without the two room slots (KV_ROOM_SLOTS): a state for a run without the switch";
    }
  }
  if (le32(p + 4) != QUICK_STATE_PAGE_SIZE) return "unknown memory page size";
  p += 8;
  const uint32_t pages = page_count(length);
  // Indexes must rise strictly, which also rules out a page given twice: 0, 4, 4 is refused at the
  // second 4. Starting from -1 lets page 0 through.
  int64_t previous = -1;
  for (;;) {
    if (end - p < 4) return "memory section damaged";
    const uint32_t index = le32(p);
    p += 4;
    if (index == QUICK_STATE_END_MARKER) break;
    if (index >= pages || static_cast<int64_t>(index) <= previous) return "memory section damaged";
    const uint32_t n = page_bytes(length, index);
    // Compares with the bytes left instead of advancing the pointer first, so it does not move
    // past the end of the section.
    if (static_cast<uint64_t>(end - p) < n) return "memory section truncated";
    p += n;
    previous = index;
  }
  // The end marker must be the section's last word; bytes after it mean the size and the contents
  // disagree.
  if (p != end) return "memory section damaged";
  return nullptr;
}

// Zeroes the whole memory, then copies the checked section's pages in.
void apply_memory_section(const Section& section, const MemoryRegion& region) {
  if (region.bytes == nullptr) return;
  // Pages absent from the file stand for zeros, so what the running game had there must go. For a
  // smaller main memory this also clears the part the file does not cover.
  std::memset(region.bytes, 0, region.length);
  // Reads without bounds checks and depends on check_memory_section having accepted these same
  // bytes.
  const uint8_t* p = section.data;
  const uint32_t length = le32(p);
  p += 8;
  for (;;) {
    const uint32_t index = le32(p);
    p += 4;
    if (index == QUICK_STATE_END_MARKER) break;
    const uint32_t n = page_bytes(length, index);
    const uint64_t offset = static_cast<uint64_t>(index) * QUICK_STATE_PAGE_SIZE;
    // The page size on each side can differ at the end of a smaller file. The copy takes the
    // lesser, while the read position moves by the file's own size so that the next index is read
    // from the right place.
    const uint32_t fits = page_bytes(region.length, index);
    std::memcpy(region.bytes + offset, p, n < fits ? n : fits);
    p += n;
  }
}

// "made by GKVP02, this build is GKVP01 (byte 21: 0x32, not 0x31)": the
// field as text (a byte that is not printable as \xNN) and every checked byte
// that differs, since two IDs can read alike.
void game_id_reason(const uint8_t* field, char* out, size_t size) {
  std::string game;
  for (size_t i = 0; i < sizeof kGameIdField && field[i] != 0; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", field[i]);
    game += field[i] >= 0x20 && field[i] < 0x7F ? std::string(1, char(field[i])) : std::string(hex);
  }
  std::string places, theirs, ours;
  int differing = 0;
  for (size_t i = 0; i < kGameIdChecked; ++i) {
    if (field[i] == uint8_t(kGameIdField[i])) continue;
    char text[16];
    // The ID field starts at byte 16 of the file, so a difference in its sixth character (i = 5)
    // is reported as byte 21.
    std::snprintf(text, sizeof text, "%s%zu", differing == 0 ? "" : ", ", 16 + i);
    places += text;
    std::snprintf(text, sizeof text, "%s0x%02X", differing == 0 ? "" : " ", field[i]);
    theirs += text;
    std::snprintf(text, sizeof text, "%s0x%02X", differing == 0 ? "" : " ", uint8_t(kGameIdField[i]));
    ours += text;
    ++differing;
  }
  // The message is cut to the caller's buffer if it does not fit.
  std::snprintf(out, size, "made by %s, this build is %s (byte%s %s: %s, not %s)", game.c_str(), kGameId,
                differing == 1 ? "" : "s", places.c_str(), theirs.c_str(), ours.c_str());
}

// The whole structural check; fills `sections` and returns null when the file
// may be applied, else the reason (in `reason_buffer` when it is formatted).
const char* check_state(const std::vector<uint8_t>& file, Machine* m, std::vector<Section>& sections,
                        char* reason_buffer, size_t reason_size) {
  const uint8_t* data = file.data();
  const size_t size = file.size();
  // The size is tested first, so the header fields read below lie inside the buffer.
  if (size < sizeof(QuickStateHeader) || std::memcmp(data, kMagic, 8) != 0) return "not a quick state";
  if (le32(data + 8) != QUICK_STATE_VERSION) return "made by a different version of the quick state format";
  if (std::memcmp(data + 16, kGameIdField, kGameIdChecked) != 0) {
    game_id_reason(data + 16, reason_buffer, reason_size);
    return reason_buffer;
  }
  const uint32_t count = le32(data + 12);
  if (count > QUICK_STATE_MAX_SECTIONS) return "file damaged";
  if (count == 0) {
    return size == sizeof(QuickStateHeader) ? "CPU state missing or from a different build" : "file damaged";
  }
  size_t offset = sizeof(QuickStateHeader);
  for (uint32_t i = 0; i < count; ++i) {
    // The offset never passes the size, so the subtraction cannot wrap. Comparing the section's
    // size with what is left also avoids adding an untested 64-bit number to the offset.
    if (size - offset < sizeof(QuickStateSectionHeader)) return "file truncated";
    const uint8_t* header = data + offset;
    const uint64_t section_size = le64(header + 8);
    offset += sizeof(QuickStateSectionHeader);
    if (section_size > size - offset) return "file truncated";
    Section section;
    std::memcpy(section.tag, header, 4);
    section.data = data + offset;
    section.size = section_size;
    // A repeated tag is refused because find_section would use the first copy and silently ignore
    // the other.
    for (const Section& earlier : sections) {
      if (std::memcmp(earlier.tag, section.tag, 4) == 0) return "file damaged";
    }
    sections.push_back(section);
    offset += section_size;
  }
  // The last section must end exactly at the end of the file; extra bytes are refused.
  if (offset != size) return "file damaged";

  const Section* cpu = find_section(sections, "CPU ");
  // The CPU block is copied as raw memory, so its size must equal this build's structure.
  if (cpu == nullptr || cpu->size != sizeof(CpuState)) return "CPU state missing or from a different build";

  MemoryRegion regions[kMemoryRegions];
  memory_regions(m, regions);
  // The four memories are looked up by tag, so their order in the file does not matter. All of
  // them must be present, even those of length 0.
  for (const MemoryRegion& region : regions) {
    if (const char* reason = check_memory_section(find_section(sections, region.tag), region)) return reason;
  }

  for (const StateBlock& block : state_blocks) {
    const Section* section = find_section(sections, block.tag);
    const size_t block_size = block.size();
    const char* problem = nullptr;
    // A block's load function receives a pointer and no size, so a section of another length must
    // be refused here. If this run has no such block, the section is ignored.
    if (section != nullptr && block_size != 0 && block_size != section->size) problem = "has another size";
    // A row of size 0 (nobody registered it) is never written, so never required.
    if (section == nullptr && block.required != 0 && block_size != 0) problem = "missing";
    if (problem != nullptr) {
      std::snprintf(reason_buffer, reason_size, "%.4s state %s (the host changed since it was saved)",
                    block.tag, problem);
      return reason_buffer;
    }
  }
  return nullptr;
}

// Room for the GX decoder's state: its registers, transform and texture
// memory as GX commands, a few hundred KB.
constexpr uint64_t kGxStateLimit = 16u << 20;

// The largest file this run can take: each memory full (every page with its
// index word; main memory at its larger, two-room-slot size), the CPU, the
// blocks at their sizes and the GX decoder's state. A longer file cannot
// pass the check, so it is refused before it is read.
uint64_t state_file_limit(Machine* m) {
  MemoryRegion regions[kMemoryRegions];
  memory_regions(m, regions);
  // Counts main memory at its larger size even in a run with less, so a state from a larger run is
  // still read and is refused with the reason about its memory size.
  regions[0].length = std::max(regions[0].length, RAM_SIZE_ROOM_SLOTS);
  uint64_t limit = sizeof(QuickStateHeader) +
                   uint64_t(QUICK_STATE_MAX_SECTIONS) * sizeof(QuickStateSectionHeader) + sizeof(CpuState) +
                   kGxStateLimit;
  for (const MemoryRegion& region : regions)
    limit += 12 + uint64_t(region.length) + 4ull * page_count(region.length);
  // A block that nobody registered adds nothing here.
  for (const StateBlock& block : state_blocks) limit += block.size();
  return limit;
}

// ---- Probes ----

// Walks the section headers of a file without reading their data; calls
// `visit` with the file positioned at each section's data until it returns
// true (found) and returns that section's size, else -1.
template <typename Visit>
int64_t probe_sections(FILE* file, Visit visit) {
  uint8_t header[sizeof(QuickStateHeader)];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return -1;
  if (std::memcmp(header, kMagic, 8) != 0 || le32(header + 8) != QUICK_STATE_VERSION) return -1;
  const uint32_t count = le32(header + 12);
  if (count == 0 || count > QUICK_STATE_MAX_SECTIONS) return -1;
  if (std::memcmp(header + 16, kGameIdField, kGameIdChecked) != 0) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t section[sizeof(QuickStateSectionHeader)];
    if (std::fread(section, 1, sizeof section, file) != sizeof section) return -1;
    const uint64_t size = le64(section + 8);
    // Keeps the conversion to long below in range even where long has 32 bits.
    if (size > 0x7FFFFFFF) return -1;
    const long data_at = std::ftell(file);
    if (data_at < 0) return -1;
    // The visitor may read part of the data. The seek below starts from the recorded position and
    // not the current one, so it need not restore anything.
    if (visit(section, size)) return static_cast<int64_t>(size);
    if (std::fseek(file, data_at + static_cast<long>(size), SEEK_SET) != 0) return -1;
  }
  return -1;
}

}  // namespace

// True means queued, not saved: the write happens later on the game thread and reports its own
// failure in the log. A null or empty path gives false.
bool quick_state_request_save(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  make_parent_folders(path);
  return enqueue(QUICK_STATE_SAVE, path);
}

// A null or empty path does nothing, and a request that finds the queue full is dropped without a
// message.
void quick_state_request_load(const char* path) {
  if (path == nullptr || *path == '\0') return;
  enqueue(QUICK_STATE_LOAD, path);
}

// Copies the range at once, because the guest may change it before the request is served and the
// load then overwrites it. Gives false, with nothing queued, when no boot state was saved, a
// restart already waits, the queue is full or the copy cannot be allocated.
bool quick_state_request_reboot(Machine* m, uint32_t start, uint32_t end, uint8_t flag) {
  std::lock_guard<std::mutex> lock(queue_lock);
  if (!boot_state_exists || restart_waiting || queue_count >= QUICK_STATE_QUEUE_SIZE) return false;
  // Dropping the top two bits turns a guest address into an offset into RAM. For 0x80001000 to
  // 0x80003000 the offset is 0x1000 and the length 0x2000; 0xC0001000 gives the same offset.
  const uint32_t s = start & 0x3FFFFFFF;
  const uint32_t e = end & 0x3FFFFFFF;
  KeptRange range;
  // A range that is empty, reversed or beyond RAM is not an error: the restart goes ahead and
  // keeps nothing. The start is compared with 0 before masking, so 0x80000000 is still a valid
  // start at offset 0.
  if (s < e && start != 0 && e <= m->ram_size) {
    range.bytes = static_cast<uint8_t*>(std::malloc(e - s));
    if (range.bytes == nullptr) return false;
    std::memcpy(range.bytes, m->ram + s, e - s);
    range.offset = s;
    range.length = e - s;
  }
  range.flag = flag;
  // Comes after the last check that can fail, so a refused request leaves the stored range alone.
  free_kept_locked();
  kept = range;
  // The mutex is already held and is not recursive, so this must be the variant that does not
  // lock. Room in the queue was checked above.
  enqueue_locked(QUICK_STATE_RESTART, BOOT_STATE_PATH);
  restart_waiting = true;
  return true;
}

// Slot 3 gives "saves/slot3.state", the form is_slot_file recognises when it picks the notice for
// the player.
std::string slot_path(int32_t slot) {
  char path[32];
  std::snprintf(path, sizeof path, "saves/slot%d.state", slot);
  return path;
}

int32_t latest_slot() {
  int32_t newest = 0;
  int64_t newest_time = 0;
  for (int32_t slot = 1; slot <= QUICK_STATE_SLOT_COUNT; ++slot) {
    const FileStat file = file_stat(slot_path(slot).c_str());
    // Equal times: the higher slot, which the loop reaches later, wins.
    if (file.exists && (newest == 0 || file.write_time >= newest_time)) {
      newest = slot;
      newest_time = file.write_time;
    }
  }
  return newest;
}

// Null until a boot-state save has succeeded in this run; a file left by an earlier run does not
// count.
const char* boot_state_path() {
  std::lock_guard<std::mutex> lock(queue_lock);
  return boot_state_exists ? BOOT_STATE_PATH : nullptr;
}

// Prepares the queue, the default path and the developer triggers. The queue is emptied before
// anything is added, and key presses are accepted from here on.
void quick_state_startup() {
  const char* path = std::getenv("KV_QUICKSTATE");
  std::snprintf(default_path, sizeof default_path, "%s",
                (path != nullptr && *path != '\0') ? path : QUICK_STATE_DEFAULT_PATH);
  {
    std::lock_guard<std::mutex> lock(queue_lock);
    queue_count = 0;
    restart_waiting = false;
    quick_state_pending.store(false, std::memory_order_relaxed);
  }
  if (set_and_nonempty("KV_QUICKSAVE_AT_BLOCK")) {
    save_at_block = {true, parse_block_number(std::getenv("KV_QUICKSAVE_AT_BLOCK"))};
  }
  {
    std::lock_guard<std::mutex> lock(press_lock);
    presses.clear();
    presses_accepted = true;
    quick_state_keys_waiting.store(false, std::memory_order_relaxed);
  }
  // Queued ahead of any load, so it captures the machine as started and not the loaded state. The
  // variable's presence is enough to turn it off, even with an empty value; restarts are then
  // refused.
  if (std::getenv("KV_NO_BOOT_STATE") == nullptr) enqueue(QUICK_STATE_SAVE, BOOT_STATE_PATH);
  if (set_and_nonempty("KV_QUICKLOAD")) {
    quickload_path = std::getenv("KV_QUICKLOAD");
    // The block number is looked at only when there is a state to load. Without it the load is
    // queued now, behind the boot-state save.
    if (set_and_nonempty("KV_QUICKLOAD_AT_BLOCK")) {
      load_at_block = {true, parse_block_number(std::getenv("KV_QUICKLOAD_AT_BLOCK"))};
    } else {
      enqueue(QUICK_STATE_LOAD, quickload_path.c_str());
    }
  }
}

namespace {

// One press's request; false, with nothing done, when the request queue has
// no room for it (the press then waits for the next dispatch).
bool serve_press(int scancode) {
  // Keys 1 and 2 must be handled before the range test below, which has no lower bound and would
  // take their codes for slots.
  if (scancode == kScancode2) return enqueue(QUICK_STATE_SAVE, default_path);
  if (scancode == kScancode1) return enqueue(QUICK_STATE_LOAD, default_path);
  if (scancode == kScancodeF12) {
    // F12 toggles. A recording whose starting state is still waiting to be saved counts as on, so
    // a second press cancels it.
    if (!pad_recording_on() && !recording_pending) return start_recording();
    stop_recording();
    return true;
  }
  if (scancode <= kScancodeF10)
    return quick_state_request_save(slot_path(scancode - kScancodeF1 + 1).c_str());
  // F11 is what remains here: it loads the slot file written last.
  const int32_t newest = latest_slot();
  if (newest == 0) {
    log_topic("quick", "no save state to load");
    // Counts as served although nothing was queued; otherwise the press would stay at the front
    // and hold back those behind it.
    return true;
  }
  return enqueue(QUICK_STATE_LOAD, slot_path(newest).c_str());
}

}  // namespace

void quick_state_key_pressed(int scancode) {
  // Other keys are dropped here, which is what lets hotkey_name and serve_press work without range
  // checks.
  if (!is_hotkey(scancode)) return;
  // A page over the game takes its keys as they come; asked at the press,
  // since the game may stand still under the page and serve the press only
  // once it has closed.
  if (hooks.page_open != nullptr && hooks.page_open()) return;
  std::lock_guard<std::mutex> lock(press_lock);
  // Presses from before quick_state_startup, or after a reset, are dropped and not kept for later.
  if (!presses_accepted) return;
  if (presses.size() >= QUICK_STATE_KEY_QUEUE_SIZE) {
    log_topic("quick", "the key %s is dropped: %u presses wait already", hotkey_name(scancode),
              QUICK_STATE_KEY_QUEUE_SIZE);
    return;
  }
  presses.push_back(scancode);
  quick_state_keys_waiting.store(true, std::memory_order_relaxed);
}

void quick_state_serve_keys(uint64_t block_count) {
  remembered_blocks = block_count;
  for (;;) {
    int scancode;
    {
      std::lock_guard<std::mutex> lock(press_lock);
      if (presses.empty()) {
        quick_state_keys_waiting.store(false, std::memory_order_relaxed);
        return;
      }
      // The press is only looked at here and removed after it was served, so one that finds the
      // request queue full is tried again at the next call. press_lock is released meanwhile, so
      // the thread that pumps events is not held up by file checks. New presses join at the back
      // and leave this one in front.
      scancode = presses.front();
    }
    // The game's own menu may hold the pad now; its keys are its own.
    if (!page_holds_input() && !serve_press(scancode)) return;
    // Also reached when the game's own menu holds the input: the press is then removed without
    // being served.
    std::lock_guard<std::mutex> lock(press_lock);
    presses.pop_front();
  }
}

void quick_state_poll_triggers(uint64_t block_count) {
  remembered_blocks = block_count;
  const uint64_t now = now_ms();
  // Opening files costs time, so they are tried at most once per 250 ms. The block triggers below
  // are compared at each call.
  if (now >= next_trigger_check_ms) {
    next_trigger_check_ms = now + kTriggerFilePeriodMs;
    // The file's existence is the signal and its contents are not read. Removing it makes one file
    // cause one action.
    auto take_trigger = [](const char* path) {
      FILE* file = std::fopen(path, "rb");
      if (file == nullptr) return false;
      std::fclose(file);
      std::remove(path);
      return true;
    };
    const char* save_trigger =
        set_and_nonempty("KV_SAVE_TRIGGER") ? std::getenv("KV_SAVE_TRIGGER") : kSaveTriggerDefault;
    if (take_trigger(save_trigger)) enqueue(QUICK_STATE_SAVE, default_path);
    // The file is taken before the recording state is tested, so one dropped during a recording is
    // used up and does not start another one later.
    if (take_trigger(kRecordNowTrigger) && !pad_recording_on() && !recording_pending) start_recording();
    if (take_trigger(kRecordStopTrigger) && (pad_recording_on() || recording_pending)) stop_recording();
  }

  // Calls do not come at every block, so the number may be stepped over: with calls at 4096 and
  // 8192, a trigger for 5000 acts at 8192. Disarming makes it act once.
  if (save_at_block.armed && block_count >= save_at_block.block) {
    save_at_block.armed = false;
    enqueue(QUICK_STATE_SAVE, default_path);
  }
  if (load_at_block.armed && block_count >= load_at_block.block) {
    load_at_block.armed = false;
    enqueue(QUICK_STATE_LOAD, quickload_path.c_str());
  }
}

// Serves at most one request per call. While it puts one off it returns false and leaves the
// request queued and quick_state_pending set, so a later call tries again.
bool quick_state_service(Machine* m) {
  // The services below may wait for the GX runtime's thread, which may itself
  // be queueing a request: the queue lock is never held across them.
  for (;;) {
    int32_t oldest_kind;
    bool load_behind = false;
    {
      std::lock_guard<std::mutex> lock(queue_lock);
      if (queue_count == 0) {
        quick_state_pending.store(false, std::memory_order_relaxed);
        return false;
      }
      oldest_kind = queue[0].kind;
      for (uint32_t i = 1; i < queue_count; ++i) {
        // A restart counts as well as a load, since both replace the moment the waiting save is
        // meant to capture.
        if (queue[i].kind != QUICK_STATE_SAVE) load_behind = true;
      }
    }
    // Loads and restarts do not wait here; this condition only holds back saves.
    if (oldest_kind != QUICK_STATE_SAVE || !host_save_must_wait()) break;
    // Only the game thread takes requests, so the oldest is still the one
    // looked at above.
    std::lock_guard<std::mutex> lock(queue_lock);
    if (load_behind) {
      // The load would replace the moment this save waits to take, so the
      // save cannot be served after it; waiting longer would hold the load
      // back for as long as player 2 stays busy.
      log_topic("quick", "the save of %s is given up: a load queued behind it goes first", queue[0].path);
      take_oldest_locked();
      // Looks at the queue again, since the new oldest request may be another save that has to
      // wait.
      continue;
    }
    // Printed once until quick_state_reset, as a waiting save comes through here at each call.
    if (!wait_message_printed) {
      wait_message_printed = true;
      log_topic("quick",
                "the save of %s waits for player 2's Tome, words, close-up, find or a use's "
                "script to end",
                queue[0].path);
    }
    return false;
  }

  // Applies to every kind of request. If the limit were 3, two calls in a row would be put off and
  // the third would go ahead with the warning.
  if (!host_gx_idle()) {
    ++gx_retries;
    if (gx_retries < QUICK_STATE_GX_RETRIES) return false;
    log_topic("quick", "GX FIFO stayed mid-command; going ahead anyway");
  }
  gx_retries = 0;

  QuickStateRequest request;
  KeptRange restart_keep;
  {
    std::lock_guard<std::mutex> lock(queue_lock);
    request = queue[0];
    take_oldest_locked();
    // Ownership moves in the same locked step that takes the request. Once it is taken, another
    // thread may queue a new restart, which frees and replaces whatever `kept` holds.
    if (request.kind == QUICK_STATE_RESTART) {
      restart_keep = kept;
      kept = KeptRange{};
    }
  }

  switch (request.kind) {
    case QUICK_STATE_RESTART: {
      const bool loaded = quick_state_read(m, BOOT_STATE_PATH);
      if (loaded) {
        // The sum is 64-bit so that it cannot wrap before it is compared with the RAM size.
        const uint64_t keep_end = static_cast<uint64_t>(restart_keep.offset) + restart_keep.length;
        if (restart_keep.bytes != nullptr && keep_end <= m->ram_size) {
          // Must follow the load, which clears main memory and fills it from the boot state.
          std::memcpy(m->ram + restart_keep.offset, restart_keep.bytes, restart_keep.length);
        }
        if (restart_keep.flag == 1) mem_write8(m, kRebootFlagAddress, 1);
        if (restart_keep.bytes != nullptr) {
          // Setting the top bit shows the offsets as guest addresses: 0x1000 is logged as
          // 0x80001000.
          log_topic("reset", "restarted from %s, kept 0x%08X..0x%08X", BOOT_STATE_PATH,
                    restart_keep.offset | 0x80000000u, static_cast<uint32_t>(keep_end) | 0x80000000u);
        } else {
          log_topic("reset", "restarted from %s", BOOT_STATE_PATH);
        }
      }
      // Also runs after a failed load, since this function is now the copy's only owner. Freeing
      // null is harmless when no range was kept.
      std::free(restart_keep.bytes);
      return loaded;
    }
    case QUICK_STATE_LOAD:
      return quick_state_read(m, request.path);
    default:
      save_state(m, request.path);
      // Saving does not replace the machine, so the run loop has no reason to begin its iteration
      // again.
      return false;
  }
}

// Reads, checks and then applies, in that order. Each refusal returns before the first write to
// the machine, and the log gives the reason.
bool quick_state_read(Machine* m, const char* path) {
  const uint64_t start = monotonic_ns();
  std::vector<uint8_t> file;
  const uint64_t limit = state_file_limit(m);
  const FileRead read = file_read_bounded(path, limit, file);
  if (read.status == FileReadStatus::missing) {
    log_topic("quick", "load: no state at %s", path);
    return false;
  }
  // Something is there that is not a state: said as what it is.
  if (read.status != FileReadStatus::ok || file.empty()) {
    const std::string problem = read.status == FileReadStatus::ok
                                    ? "an empty file"
                                    : file_read_problem(read, limit, "a quick state of this run");
    log_topic("quick", "load REFUSED: %s (%s); game left as it was", path, problem.c_str());
    return false;
  }
  std::vector<Section> sections;
  char reason_buffer[256];
  if (const char* reason = check_state(file, m, sections, reason_buffer, sizeof reason_buffer)) {
    log_topic("quick", "load REFUSED: %s (%s); game left as it was", path, reason);
    return false;
  }

  // No step from here on can refuse the file. The CPU and memory sections are used without null
  // tests because check_state has confirmed that they exist and fit.
  std::memcpy(&m->cpu, find_section(sections, "CPU ")->data, sizeof(CpuState));
  reservation_sync(m);
  MemoryRegion regions[kMemoryRegions];
  memory_regions(m, regions);
  for (const MemoryRegion& region : regions) {
    apply_memory_section(*find_section(sections, region.tag), region);
  }
  for (const StateBlock& block : state_blocks) {
    if (block.size() == 0) continue;
    const Section* section = find_section(sections, block.tag);
    // An optional block absent from the file gets null, so a registered load function for such a
    // row has to accept null as having no saved data.
    block.load(section != nullptr ? section->data : nullptr);
  }
  // Runs with memory and blocks restored but before the GX state is loaded. The last hook runs
  // after that state, and also when the file has none.
  if (hooks.state_load_fixups != nullptr) hooks.state_load_fixups(m);
  if (const Section* gx = find_section(sections, "GXFI")) host_gx_state_load(gx->data, gx->size);
  if (hooks.gx_state_loaded != nullptr) hooks.gx_state_loaded();
  log_topic("quick", "loaded %s (block %llu, pc=0x%08X, %.0f ms)", path,
            static_cast<unsigned long long>(remembered_blocks), m->cpu.pc, elapsed_ms(start));
  return true;
}

// Reads only section headers and the first word of the MEM1 section, so it is cheap even for a
// large file. 0 means the file cannot be opened, is not a state of this game and format, or has no
// readable MEM1 section.
uint32_t quick_state_memory_size(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  uint32_t length = 0;
  const int64_t found = probe_sections(file, [&](const uint8_t* header, uint64_t size) {
    if (std::memcmp(header, "MEM1", 4) != 0 || size < 4) return false;
    uint8_t bytes[4];
    // A failed read reports the section as not found; the walk then goes on and normally ends with
    // -1.
    if (std::fread(bytes, 1, 4, file) != 4) return false;
    length = le32(bytes);
    return true;
  });
  std::fclose(file);
  return found >= 0 ? length : 0;
}

// Gives 1 when the hook finds a second player in the COOP section and 0 when it does not or is not
// installed. -1 means undecided: no usable state file, no such section, or one whose size differs
// from the block registered in this run.
int quick_state_is_coop(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  int answer = -1;
  size_t coop_size = 0;
  for (const StateBlock& block : state_blocks) {
    if (std::memcmp(block.tag, "COOP", 4) == 0) coop_size = block.size();
  }
  probe_sections(file, [&](const uint8_t* header, uint64_t size) {
    if (std::memcmp(header, "COOP", 4) != 0) return false;
    // The hook receives no length, so it is given a block of exactly the registered size or
    // nothing.
    if (coop_size != 0 && size == coop_size) {
      std::vector<uint8_t> block(size);
      if (std::fread(block.data(), 1, size, file) == size) {
        answer =
            hooks.coop_block_has_player2 != nullptr && hooks.coop_block_has_player2(block.data()) ? 1 : 0;
      }
    }
    // Ends the walk at the COOP section whether or not it could be judged, since a valid file has
    // only one.
    return true;
  });
  std::fclose(file);
  return answer;
}

// Copies the table, so the caller's own need not stay alive. Null returns to the empty table, for
// which the host_ wrappers have defaults.
void quick_state_install_host(const QuickStateHost* installed) {
  installed_host = installed != nullptr ? *installed : QuickStateHost{};
}

// Stores the pointer without copying, so the replacement must live until it is replaced in turn.
// Null goes back to the installed table.
void quick_state_set_host(const QuickStateHost* replacement) {
  host = replacement != nullptr ? replacement : &installed_host;
}

// Copies the table as a whole: hooks from an earlier call that the new table leaves null are gone.
void quick_state_hooks_install(const QuickStateHooks* table) {
  hooks = table != nullptr ? *table : QuickStateHooks{};
}

void quick_state_census(HookCensus& census) {
  static constexpr HookSlotName hook_slots[] = {
      HOOK_SLOT(QuickStateHooks, camera_restore_held_list),
      HOOK_SLOT(QuickStateHooks, pad_record_start),
      HOOK_SLOT(QuickStateHooks, pad_record_stop),
      HOOK_SLOT(QuickStateHooks, pad_recording),
      HOOK_SLOT(QuickStateHooks, page_holds_input),
      HOOK_SLOT(QuickStateHooks, state_load_fixups),
      HOOK_SLOT(QuickStateHooks, gx_state_loaded),
      HOOK_SLOT(QuickStateHooks, coop_block_has_player2),
      HOOK_SLOT(QuickStateHooks, page_open),
  };
  static_assert(hook_slots_cover<QuickStateHooks>(hook_slots));
  census.add("QuickStateHooks", hooks, hook_slots);
  static constexpr HookSlotName host_slots[] = {
      HOOK_SLOT(QuickStateHost, save_must_wait), HOOK_SLOT(QuickStateHost, gx_idle),
      HOOK_SLOT(QuickStateHost, gx_state_save),  HOOK_SLOT(QuickStateHost, gx_state_load),
      HOOK_SLOT(QuickStateHost, notice),
  };
  static_assert(hook_slots_cover<QuickStateHost>(host_slots));
  // Reports the installed host, not one put in its place by quick_state_set_host.
  census.add("QuickStateHost", installed_host, host_slots);
  for (const StateBlock& block : state_blocks) {
    census.add_filled("StateBlocks", block.tag,
                      block.size != nullptr && block.save != nullptr && block.load != nullptr);
  }
}

// Drops queued work, armed triggers and the knowledge of a boot state, and refuses key presses
// until quick_state_startup runs again. Registered blocks, the host and the hooks stay. The two
// locks are taken one after the other and never together.
void quick_state_reset() {
  {
    std::lock_guard<std::mutex> lock(queue_lock);
    queue_count = 0;
    restart_waiting = false;
    boot_state_exists = false;
    free_kept_locked();
    quick_state_pending.store(false, std::memory_order_relaxed);
  }
  std::snprintf(default_path, sizeof default_path, "%s", QUICK_STATE_DEFAULT_PATH);
  save_at_block = {};
  load_at_block = {};
  quickload_path.clear();
  {
    std::lock_guard<std::mutex> lock(press_lock);
    presses.clear();
    presses_accepted = false;
    quick_state_keys_waiting.store(false, std::memory_order_relaxed);
  }
  next_trigger_check_ms = 0;
  recording_pending = false;
  remembered_blocks = 0;
  gx_retries = 0;
  wait_message_printed = false;
}

uint32_t quick_state_queued(QuickStateRequest* out, uint32_t capacity) {
  std::lock_guard<std::mutex> lock(queue_lock);
  for (uint32_t i = 0; i < queue_count && i < capacity; ++i) out[i] = queue[i];
  // The full count even when fewer entries were copied, so a caller can see that its array was too
  // small. A capacity of 0 asks for the count alone. Nothing is removed from the queue.
  return queue_count;
}
