// Program entry's machine side: the tables through which the machine, the
// hook layer and quick states reach the layers above them, the memory cards,
// the command line's machine options, the exit report and the shutdown.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coop/coop_continuations.h"
#include "coop/coop_install.h"
#include "coop/coop_quick_state.h"
#include "frontend/frontend_host.h"
#include "frontend/game_frame_tick.h"
#include "frontend/live_page.h"
#include "frontend/message_page.h"
#include "gx_runtime/entry/gx_quick_state.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/fifo_stream.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/xfb_sync.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "machine/boot/disc_image.h"
#include "machine/boot/dol_extract.h"
#include "machine/diag/diag_hooks.h"
#include "machine/diag/gap_registry.h"
#include "machine/hle/hle_services.h"
#include "machine/hw/device_hooks.h"
#include "machine/hw/serial/sram.h"
#include "machine/memory/guest_memory.h"
#include "machine/state/machine_state.h"
#include "machine/state/quick_state.h"
#include "platform/log_line.h"
#include "program/start.h"
#include "sdk/audio/audio.h"
#include "sdk/audio/audio_state.h"
#include "sdk/card/card_mount.h"
#include "sdk/dvd/dtk.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/gx/gx_hle_state.h"
#include "sdk/hle_services.h"
#include "sdk/hle_state.h"
#include "sdk/hle_tables.h"
#include "sdk/os/completion_queue.h"
#include "sdk/os/os.h"
#include "sdk/pad/pad_record.h"
#include "textures/fonts/game_fonts.h"
#include "textures/lightmaps/lightmap_smoothing.h"
#include "textures/texture_packs.h"
#include "views/camera/camera.h"
#include "views/widescreen_book.h"

namespace {

// Longest slot A path for which mount_cards looks for a slot B file beside it. With a longer one,
// slot B is mounted only when its option or variable names it.
constexpr size_t kSlotBPathMax = 1023;
// This ending ties the card files together: mount_cards swaps it for the slot B ending and cuts it
// off to name the SRAM file. A slot A path without it gets no automatic slot B.
constexpr const char* kSlotA = "-slot-a.dolcard";

// Base 0 lets the prefix pick the base, so "0x80" gives 128 and "80" gives 80. Text that is no
// number gives 0, with no error.
uint64_t parse_number(const char* text) { return std::strtoull(text, nullptr, 0); }

// The rows are tested in order and the first set bit gives the name: with DSI and ALIGNMENT both
// pending the answer is "DSI". exit_report prints the raw bits beside the name, where the others
// still show.
const char* exception_name(uint32_t kinds) {
  static const struct {
    uint32_t bit;
    const char* name;
  } names[] = {{PENDING_PROGRAM, "PROGRAM"},
               {PENDING_DSI, "DSI"},
               {PENDING_ALIGNMENT, "ALIGNMENT"},
               {PENDING_SYSTEM_CALL, "SYSTEM_CALL"},
               {PENDING_MACHINE_CHECK, "MACHINE_CHECK"}};
  for (const auto& row : names) {
    if ((kinds & row.bit) != 0) return row.name;
  }
  return "none";
}

}  // namespace

// A variable set to an empty string counts as set here, unlike in env_nonempty, so a switch such
// as KV_PC_HIST only has to exist.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Folds unset and empty into null, so that callers need a single test. The text belongs to the
// environment: never free it, and copy it before anything changes the variable.
const char* env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

// The disc is examined first and the DOL only when the disc raised no problem, so the log names
// the first obstacle alone. False means the run must not go on.
bool check_boot_dol(const ProgramOptions& options, const std::string& disc_path, bool disc_named) {
  // Taken before boot_dol_problem runs, so the message below speaks of the DOL as it stood when
  // the check began.
  const bool dol_there = file_exists(options.dol_path);
  std::string problem;
  // A disc the user named, or one that is there, must be this game's and
  // readable; only the default disc may be missing, when the DOL is at hand
  // (the run then goes on without a disc, and disc_open says so).
  struct stat info{};
  // A named disc skips the stat, so even a missing one goes to boot_disc_problem. An unnamed
  // default that is absent is passed over.
  if (disc_named || ::stat(disc_path.c_str(), &info) == 0) {
    if (std::string why = boot_disc_problem(disc_path.c_str()); !why.empty())
      problem = disc_path + ": " + why;
  }
  if (problem.empty()) problem = boot_dol_problem(options.dol_path, disc_path.c_str());
  if (problem.empty()) return true;
  if (!dol_there) {
    log_topic("dol", "no %s, and none could be read from %s", options.dol_path, disc_path.c_str());
  }
  log_topic("boot", "%s; the game cannot start", problem.c_str());
  return false;
}

// Tests by opening the file for reading, so one that exists but may not be read counts as missing.
bool file_exists(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The machine, the hook layer and the renderer core never include the layers
// above them; they call through tables of function pointers, filled here with
// the upper layers' bodies.
void install_machine_tables() {
  // The entries are matched to the fields by position alone. Two neighbours with the same
  // signature would still compile if swapped, so keep this order in step with the declaration of
  // DeviceHooks.
  const DeviceHooks devices{
      audio_init,
      audio_mmio_claims,
      audio_mmio_read,
      audio_mmio_write,
      audio_clock_by_blocks,
      audio_clock_by_wall_time,
      audio_dma_blocks_per_second,
      audio_pump_dma_chunk,
      ai_interrupt_pending,
      dsp_interrupt_pending,
      audio_set_fast_forward,
      [](uint8_t* ram, uint32_t size) { dol_vantor_set_guest_ram(ram, size); },
      dol_vantor_set_fast_forward,
      dol_vantor_set_efb_readback_callback,
      dol_vantor_set_efb_depth_callback,
      dol_vantor_note_efb_peek,
      retrace_clock_tick,
      retrace_pump_events,
      gx_threads_running,
      gx_fifo_write,
  };
  device_hooks_install(&devices);

  const DiagHooks diagnostics{gx_decode_failures, show_message_page, dol_vantor_request_quit};
  diag_hooks_install(&diagnostics);

  // Quick states: the upper subsystems' blocks in the table's order, the
  // services and the hooks.
  struct BlockRow {
    // Four characters, padded with a blank where the name is shorter, as in "DTK ".
    const char* tag;
    size_t (*size)();
    void (*save)(uint8_t* destination);
    void (*load)(const uint8_t* source);
  };
  static constexpr BlockRow blocks[] = {
      {"AUDI", audio_state_size, audio_state_save, audio_state_load},
      {"DTK ", dtk_state_size, dtk_state_save, dtk_state_load},
      {"HLE ", hle_state_size, hle_state_save, hle_state_load},
      {"HLGX", hle_gx_state_size, hle_gx_state_save, hle_gx_state_load},
      // The renderer-side block shares its size operation with "HLGX".
      {"VANT", hle_gx_state_size, dol_vantor_state_save, dol_vantor_state_load},
  };
  // These blocks are registered before the co-op ones, in the order of the table, so a new row
  // also moves the place of what follows it.
  for (const BlockRow& row : blocks) quick_state_register_block(row.tag, row.size, row.save, row.load);
  for (const CoopBlockRow& row : coop_block_rows)
    quick_state_register_block(row.tag, row.size, row.save, row.load);
  const QuickStateHost quick_host{
      coop_save_must_wait,      dol_vantor_gx_idle, dol_vantor_gx_state_save,
      dol_vantor_gx_state_load, post_notice,
  };
  quick_state_install_host(&quick_host);
  const QuickStateHooks quick_hooks{
      camera_restore_held_list,
      pad_record_start,
      pad_record_stop,
      pad_recording,
      [] { return live_page_open() || game_menu_page_holds_pad(); },
      [](Machine* m) {
        // The fixups run first and the two resets after them, so a menu book reload or a queued
        // restart cannot outlast the load even if the fixups touch them.
        state_load_fixups(m);
        // A reload of the menu's book does not survive the load; the next
        // menu entry loads the book again.
        book_reload_state_loaded();
        // Whatever was loaded, the guest's reboot call that queued a restart
        // is gone with the old state.
        os_restarting = 0;
      },
      dol_vantor_state_loaded,
      coop_block_has_player2,
      live_page_open,
  };
  quick_state_hooks_install(&quick_hooks);

  // The hook layer and the run loop.
  const HleServices services{
      hle_table_a,
      hle_table_b,
      hle_notify_table,
      sdk_hle_reset_run_state,
      sdk_hle_resolve_names,
      sdk_input_script_reset,
      gx_emulation_reset_run_state,
      coop_install,
      hle_deliver_callback,
      sdk_callback_injection_resume,
      sdk_gx_continuation,
      book_reload_continue,
      hle_coop_continuation,
      game_frame_tick,
      [](void (*hook)(Machine*)) { return coop_tome_copy_turn != 0 && coop_tome_copy_stand_aside(hook); },
      [](uint32_t address) { dol_vantor_xfb_ram_sync(address); },
      dol_vantor_xfb_texture,
  };
  // The lambdas in this table capture nothing, which is what lets them become plain function
  // pointers. The co-op one answers false, without calling coop_tome_copy_stand_aside, while
  // coop_tome_copy_turn is 0.
  hle_services_install(&services);
}

// Slot A from the option, the variable or the default; slot B from its
// option or variable, else beside slot A when that file exists; then the SRAM
// file named after slot A.
void mount_cards(const ProgramOptions& options) {
  std::string slot_a = DEFAULT_CARD_PATH;
  // An empty --card keeps the default path and also shuts out KV_CARD, since the variable is read
  // only when the option is absent. Slot B differs: an empty --card-b falls through to KV_CARD_B.
  if (options.card != nullptr) {
    if (*options.card != '\0') slot_a = options.card;
  } else if (const char* env = env_nonempty("KV_CARD")) {
    slot_a = env;
  }
  // A failed mount is only logged. The path is still used below to find slot B and to name the
  // SRAM file.
  if (!card_mount_slot_a(slot_a.c_str())) {
    log_topic("card", "slot A unavailable; continuing with no card");
  }

  const size_t slot_a_at = slot_a.find(kSlotA);
  std::string slot_b;
  if (options.card_b != nullptr && *options.card_b != '\0') {
    slot_b = options.card_b;
  } else if (const char* env = env_nonempty("KV_CARD_B")) {
    slot_b = env;
  } else if (slot_a_at != std::string::npos && slot_a.size() <= kSlotBPathMax) {
    // For example "kv-GKVP01-slot-a.dolcard" becomes "kv-GKVP01-slot-b.dolcard". The result is
    // used only if that file exists, so no slot B card is asked for merely because slot A has the
    // usual name.
    std::string beside = slot_a;
    beside.replace(slot_a_at, std::strlen(kSlotA), "-slot-b.dolcard");
    if (file_exists(beside.c_str())) slot_b = beside;
  }
  if (!slot_b.empty() && !card_mount_slot_b(slot_b.c_str())) {
    log_topic("card", "slot B unavailable: %s", slot_b.c_str());
  }

  char sram_path[2048];
  if (slot_a_at != std::string::npos) {
    // The precision prints only the part before the ending: in "kv-GKVP01-slot-a.dolcard" it
    // starts at 9, which gives "kv-GKVP01-sram.bin". Any other name, say "my.card", takes the
    // branch below and gives "my.card.sram".
    std::snprintf(sram_path, sizeof sram_path, "%.*s-sram.bin", static_cast<int>(slot_a_at), slot_a.c_str());
  } else {
    std::snprintf(sram_path, sizeof sram_path, "%s.sram", slot_a.c_str());
  }
  sram_load(sram_path);
}

// Reads the machine's registers and memory, so it has to run before shutdown releases them. The
// optional dumps come first, then the fixed summary, then the files asked for on the command line.
void exit_report(const ProgramOptions& options, const RunRequest& request, Machine* m) {
  if (env_set("KV_PC_HIST")) log_recent_block_pcs(request.recent_pcs, request.recent_index);
  if (env_set("KV_BACKCHAIN")) dump_backchain(m);
  if (const char* text = std::getenv("KV_DUMP_CTX")) {
    const uint32_t a = static_cast<uint32_t>(parse_number(text));
    // General registers lie four bytes apart from the start of the context, so r1 is at 0x04 and
    // r3 at 0x0C. The thread line below reads on from the same address, at 0x2C8 and up.
    log_topic("ctx", "0x%08X srr0=0x%08X lr=0x%08X r1=0x%08X r3=0x%08X", a, mem_read32(m, a + 0x198),
              mem_read32(m, a + 0x84), mem_read32(m, a + 0x04), mem_read32(m, a + 0x0C));
    log_topic("thread", "0x%08X state=%u suspend=%d priority=%u waiting-on-queue=0x%08X", a,
              mem_read16(m, a + 0x2C8), static_cast<int32_t>(mem_read32(m, a + 0x2CC)),
              mem_read32(m, a + 0x2D0), mem_read32(m, a + 0x2DC));
  }
  if (env_set("KV_DUMP_THREADS")) dump_guest_threads(stderr, m);

  // The mask drops the pending bits that are not exception kinds, so they appear neither in the
  // name nor in the printed value.
  const uint32_t kinds = static_cast<uint32_t>(m->cpu.pending & PENDING_KIND_MASK);
  log_topic_out("run", "stopped: %s", request.stop_reason != nullptr ? request.stop_reason : "(none)");
  log_topic_out("run", "blocks executed : %llu", static_cast<unsigned long long>(request.blocks_executed));
  log_topic_out("run", "final pc         : 0x%08X", m->cpu.pc);
  log_topic_out("run", "link register    : 0x%08X", m->cpu.lr);
  log_topic_out("run", "stack (r1)       : 0x%08X", m->cpu.gpr[1]);
  log_topic_out("run", "exception        : %s (0x%08X)", exception_name(kinds), kinds);

  if (options.dump_mem != nullptr) dump_mem1(options.dump_mem, m);

  // Called before the totals are read, so that whatever it adds to the registry is in both the
  // counts and the written report.
  gx_report_gaps();
  log_topic_out(
      "gap-report", "%zu distinct / %llu total  (acceptance: %zu / %llu after policy+diagnostic filter)",
      static_cast<size_t>(gap_entry_count()), static_cast<unsigned long long>(gap_total_count()),
      static_cast<size_t>(gap_real_entry_count()), static_cast<unsigned long long>(gap_real_total_count()));
  if (options.gap_report != nullptr) gap_report_write_all(options.gap_report);
}

// The audio report is made while audio is still up, and the machine is released last, after the
// subsystems have been stopped. Nothing may use m after this returns.
void shutdown(Machine* m) {
  audio_api_report();
  disc_close();
  card_unmount_slots();
  audio_shutdown();
  texpack_shutdown();
  lightmap_shutdown();
  game_fonts_shutdown();
  memory_shutdown();
  gx_runtime_shutdown();
  machine_release(m);
}

// The order decides which option wins: the snapshot, then raw memory over the snapshot's, then
// single registers over the restored ones. False means a restore failed, and the registers have
// then not been set.
bool apply_machine_options(const ProgramOptions& options, Machine* m) {
  if (options.restore != nullptr) {
    MachineStateSection memory = {"MEM1", m->ram, m->ram_size};
    // A size that differs does not fail the restore by itself; it only adds a note to the log
    // line.
    bool mismatch = false;
    if (!machine_state_read(options.restore, &m->cpu, &memory, 1, &mismatch)) {
      log_topic("state", "restore FAILED from %s", options.restore);
      return false;
    }
    log_topic("state", "restored from %s (pc=0x%08X)%s; resuming", options.restore, m->cpu.pc,
              mismatch ? " [size mismatch]" : "");
  }
  if (options.restore_mem != nullptr && !main_memory_restore(m, options.restore_mem)) return false;
  for (uint32_t i = 0; i < options.set_reg_count; ++i) {
    const RegisterItem& item = options.set_reg[i];
    // The parser accepts any index, so "40=1" arrives here and is dropped without a message. The
    // check keeps the write inside the 32 registers.
    if (item.index > 31) continue;
    // Only the low 32 bits are kept: 0x180003000 sets 0x80003000. When a register is given twice,
    // the later item stands.
    m->cpu.gpr[item.index] = static_cast<uint32_t>(item.value);
    log_topic("call", "r%u = 0x%08X", static_cast<unsigned>(item.index), m->cpu.gpr[item.index]);
  }
  for (uint32_t i = 0; i < options.set_fpr_count; ++i) {
    const RegisterItem& item = options.set_fpr[i];
    if (item.index > 31) continue;
    double value;
    // The item holds the bit pattern of a double, not a number to convert: 0x3FF0000000000000
    // becomes 1.0. Copying the bytes keeps the pattern as given.
    std::memcpy(&value, &item.value, sizeof value);
    m->cpu.ps0[item.index] = value;
    m->cpu.ps1[item.index] = value;
    log_topic("call", "f%u = %g (bits 0x%016llX)", static_cast<unsigned>(item.index), value,
              static_cast<unsigned long long>(item.value));
  }
  return true;
}
