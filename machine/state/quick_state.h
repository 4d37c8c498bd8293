// Quick states: files that hold the whole guest machine at one moment (the
// CpuState, the four guest memories as sparse pages, every subsystem's
// guest-visible host state as a StateBlock, and the GX decoder's state).
// Saves, loads and restarts from the boot state are queued as requests by the
// menus, the problem report, the guest's reset hooks, the pad scripts and the
// developer triggers (hotkeys, trigger files, block counts); the run loop
// serves the queue between blocks on the game thread.
//
// The queue is filled from any thread under one lock inside quick_state.cpp;
// everything else runs on the game thread.
//
// The file, all integers little-endian:
//
//   0   "KVQSTATE"
//   8   u32 version, 1
//   12  u32 section count, at most 32
//   16  "GKVP01" and two zero bytes
//   24  sections: {tag (4 characters), u32 0, u64 data size} then the data,
//       in the order "CPU ", "MEM1", "ARAM", "LCKC", "VMEM", one per state
//       block of non-zero size in table order, and "GXFI" when the GX decoder
//       has a state.
//
// A memory section's data: u32 length, u32 page size 4096, then for each page
// holding a non-zero byte in increasing order u32 page index and the page's
// bytes (what remains of the length for the last page), then u32 0xFFFFFFFF.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/cpu/machine.h"

class HookCensus;

inline constexpr size_t QUICK_STATE_PATH_SIZE = 1024;
inline constexpr uint32_t QUICK_STATE_QUEUE_SIZE = 4;

enum QuickStateKind : int32_t {
  QUICK_STATE_SAVE = 0,
  QUICK_STATE_LOAD = 1,
  QUICK_STATE_RESTART = 2,  // from the boot state
};

struct QuickStateRequest {
  int32_t kind;
  char path[QUICK_STATE_PATH_SIZE];  // zero-terminated
};
static_assert(sizeof(QuickStateRequest) == 1028);
static_assert(offsetof(QuickStateRequest, path) == 4);

inline constexpr const char* BOOT_STATE_PATH = "saves/boot.state";
inline constexpr const char* QUICK_STATE_DEFAULT_PATH = "build/runs/quick.state";
inline constexpr const char* RECORD_STATE_PATH = "build/runs/record.state";
inline constexpr const char* RECORD_PAD_PATH = "build/runs/record.pad";

inline constexpr uint32_t QUICK_STATE_VERSION = 1;
inline constexpr uint32_t QUICK_STATE_MAX_SECTIONS = 32;
inline constexpr uint32_t QUICK_STATE_PAGE_SIZE = 4096;
inline constexpr uint32_t QUICK_STATE_END_MARKER = 0xFFFFFFFF;
// A GX stream that stays inside a command is waited for this many services,
// then a request is served anyway.
inline constexpr uint64_t QUICK_STATE_GX_RETRIES = 50'000'000;

struct QuickStateHeader {
  char magic[8];  // "KVQSTATE"
  uint32_t version;
  uint32_t section_count;
  char game_id[8];  // "GKVP01", two zero bytes
};
static_assert(sizeof(QuickStateHeader) == 24);
static_assert(offsetof(QuickStateHeader, version) == 8);
static_assert(offsetof(QuickStateHeader, section_count) == 12);
static_assert(offsetof(QuickStateHeader, game_id) == 16);

struct QuickStateSectionHeader {
  char tag[4];
  uint32_t zero;
  uint64_t size;
};
static_assert(sizeof(QuickStateSectionHeader) == 16);
static_assert(offsetof(QuickStateSectionHeader, zero) == 4);
static_assert(offsetof(QuickStateSectionHeader, size) == 8);

// One row of the block table: a subsystem's guest-visible host state, opaque
// to quick states. A size of 0 skips the row. `save` fills a zeroed buffer of
// that size; `load` gets the section's bytes, or null when an optional block
// is absent from the file (its owner then resets that state).
//
// The table's rows, tags and order are fixed here (they are the file
// format); the machine fills its own rows, and each upper subsystem
// registers the operations of its rows at start-up. A row nobody registered
// has size 0 and is skipped.
struct StateBlock {
  const char* tag;  // exactly 4 characters
  size_t (*size)();
  void (*save)(uint8_t* destination);
  void (*load)(const uint8_t* source);
  uint64_t required;
};

inline constexpr size_t STATE_BLOCK_COUNT = 14;
// The table, in file order: INTR, MMIO, AUDI, DTK, HLE, HLGX, VANT and the
// seven co-op blocks.
extern StateBlock state_blocks[STATE_BLOCK_COUNT];

// Gives the row with `tag` its operations (its required flag stays); false,
// changing nothing, for a tag not in the table or a missing operation.
// Main thread, before the run.
bool quick_state_register_block(const char* tag, size_t (*size)(), void (*save)(uint8_t* destination),
                                void (*load)(const uint8_t* source));

// What quick states call of the layers above the machine, filled by program
// entry at start-up. Each empty slot does nothing or answers false.
struct QuickStateHooks {
  void (*camera_restore_held_list)(Machine* m);  // before a save
  void (*pad_record_start)(const char* path);    // after the recording's save
  void (*pad_record_stop)();
  bool (*pad_recording)();
  bool (*page_holds_input)();             // a front-end page or the game menu takes the keys
  void (*state_load_fixups)(Machine* m);  // after the blocks are loaded
  void (*gx_state_loaded)();              // after the GX state is loaded
  bool (*coop_block_has_player2)(const uint8_t* coop_block);
  bool (*page_open)();  // a front-end page is open over the game (any thread)
};
// Copies every slot of `table` into the live table, or empties it for null.
void quick_state_hooks_install(const QuickStateHooks* table);
// The live hooks, the installed services and each block row's operations
// ("StateBlocks.<tag>") by name, for the census of program entry.
void quick_state_census(HookCensus& census);

// Set whenever a request is queued, cleared when the queue is found empty or
// its last request is taken. Written under the queue lock from any thread;
// read by the run loop before every block.
extern std::atomic<bool> quick_state_pending;

// Creates the missing folders of the path, then queues a save; true when it
// was queued. A request that finds the queue full (four waiting) is refused;
// so is a path that does not fit the request. A save to a slot file tells
// the player how it went in a notice once it has been written (or failed).
bool quick_state_request_save(const char* path);
void quick_state_request_load(const char* path);
// Queues a restart from the boot state, keeping the main-memory bytes from
// `start` to `end` (guest addresses) across it and, with flag 1, marking the
// restart for the game's OS. False, with nothing queued, when there is no
// boot state yet, a restart is already waiting or the queue is full.
bool quick_state_request_reboot(Machine* m, uint32_t start, uint32_t end, uint8_t flag);

// The numbered save slots: slot n (1 to QUICK_STATE_SLOT_COUNT) is the file
// "saves/slot<n>.state".
inline constexpr int32_t QUICK_STATE_SLOT_COUNT = 100;
std::string slot_path(int32_t slot);
// The slot whose file was written last, 0 when no slot file exists; on equal
// write times the higher slot. Any thread (it only looks at the files).
int32_t latest_slot();

// "saves/boot.state" once a save to it succeeded in this run, else null.
const char* boot_state_path();

// Once, by program_main, after the hooks are installed and before the run:
// the default path (KV_QUICKSTATE), the block triggers, the boot-state save
// (unless KV_NO_BOOT_STATE) and a requested quick load (KV_QUICKLOAD).
void quick_state_startup();

// Trigger files and block triggers; the run loop calls it once every 4096
// counted blocks (0 included), in run mode only.
void quick_state_poll_triggers(uint64_t block_count);

// The keys, seen as the window's events arrive rather than as key states at
// a poll, so that a tap between two polls still counts: each key-down of 1,
// 2 or F1 to F12 that is not a repeat is queued here (on the thread that
// pumps the window's events) unless a page over the game takes the keys, and
// the run loop serves the queued presses in order before its next dispatch,
// each once. Presses before quick_state_startup (the launcher's) are not
// the game's and are dropped.
inline constexpr uint32_t QUICK_STATE_KEY_QUEUE_SIZE = 256;
void quick_state_key_pressed(int scancode);
// Set while presses wait; read by the run loop before every block.
extern std::atomic<bool> quick_state_keys_waiting;
// Turns the waiting presses into requests, oldest first, for as long as the
// request queue has room; the rest wait for the next dispatch. Game thread,
// with the count of blocks run so far (for the messages).
void quick_state_serve_keys(uint64_t block_count);

// Serves the oldest request when the save and GX conditions allow. True when
// a state was loaded or the machine was restarted from the boot state, so the
// run loop begins its iteration again at the new PC.
bool quick_state_service(Machine* m);

// Loads a file: checks all of it first, and changes nothing when it refuses.
bool quick_state_read(Machine* m, const char* path);

// Cheap probes of a file's header and section headers: the length of main
// memory it was made with (0 when unknown), and whether it was made with
// player 2 in the game (1, 0, or -1 when it cannot tell).
uint32_t quick_state_memory_size(const char* path);
int quick_state_is_coop(const char* path);

// The services quick states use of other subsystems, replaceable for tests.
// An empty slot answers: no wait, GX idle, no GX state; a notice goes
// nowhere.
struct QuickStateHost {
  bool (*save_must_wait)();
  bool (*gx_idle)();
  uint64_t (*gx_state_save)(uint8_t* destination, uint64_t capacity);
  bool (*gx_state_load)(const uint8_t* bytes, uint64_t size);
  void (*notice)(const char* text);
};
// The real services, installed by program entry at start-up.
void quick_state_install_host(const QuickStateHost* host);
// Null puts the installed services back.
void quick_state_set_host(const QuickStateHost* host);
// Forgets all run state (queue, boot state, kept range, triggers, presses); for
// tests, which run many starts in one process.
void quick_state_reset();
// The requests waiting, oldest first; returns their count. For tests.
uint32_t quick_state_queued(QuickStateRequest* out, uint32_t capacity);
