// Program entry: the command line, the start-up steps in their fixed order,
// the run, the exit report and the shutdown. The order matters throughout:
// the settings come before the renderer (they size its MSAA and anisotropy),
// the restart hand-off before the machine (it may set KV_ROOM_SLOTS, which
// sizes guest memory), the DOL and the boot block before the hardware
// registers, the hardware before the SRAM file and the hooks, and the hooks
// before the quick-state start-up queues the boot state.
#include "machine/program_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "art/hd_pictures.h"
#include "coop/coop_accessors.h"
#include "coop/coop_continuations.h"
#include "coop/coop_install.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/world_effect_hooks.h"
#include "frontend/frontend_host.h"
#include "frontend/game_frame_tick.h"
#include "frontend/handoff.h"
#include "frontend/live_page.h"
#include "frontend/message_page.h"
#include "frontend/renderer_hooks_install.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "gfx/frame/runtime_bridge.h"
#include "gfx/frame/texture_ref.h"
#include "gfx/gpu.h"
#include "gx_runtime/entry/gx_quick_state.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/entry/scene_entry_hooks.h"
#include "gx_runtime/entry/texture_entry.h"
#include "gx_runtime/fifo_stream.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/plan/run/plan_install.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/threads/xfb_sync.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gx_runtime/trace/frame_marks.h"
#include "gxcore/copies/copy_install.h"
#include "gxcore/pipeline/draw_execute.h"
#include "gxcore/pipeline/pipeline_create.h"
#include "gxcore/scene/aspect.h"
#include "gxcore/scene/room_lights.h"
#include "gxcore/scene/scene_copy_hooks.h"
#include "gxcore/shaders/shader_source.h"
#include "gxcore/submit/draw_submit.h"
#include "gxcore/textures/texture_cache.h"
#include "machine/boot/disc_image.h"
#include "machine/boot/dol.h"
#include "machine/boot/dol_extract.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/diag/diag_hooks.h"
#include "machine/diag/gap_registry.h"
#include "machine/diag/guest_profiler.h"
#include "machine/diag/log_tee.h"
#include "machine/diag/problem_report.h"
#include "machine/diag/watchdog.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/hw/device_hooks.h"
#include "machine/hw/graphics/efb_access.h"
#include "machine/hw/mmio.h"
#include "machine/hw/serial/sram.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/machine_state.h"
#include "machine/state/quick_state.h"
#include "platform/interrupts.h"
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
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/pad_hooks.h"
#include "sdk/pad/pad_record.h"
#include "sdk/pad/read/pad_filter.h"
#include "sdk/upper_hooks.h"
#include "textures/copies/copies_install.h"
#include "textures/fonts/game_fonts.h"
#include "textures/gx_texture.h"
#include "textures/image_io.h"
#include "textures/lightmaps/lightmap_smoothing.h"
#include "textures/packs/pack_loader.h"
#include "textures/packs/pack_upload.h"
#include "textures/renderer_registration.h"
#include "textures/texture_hooks.h"
#include "textures/texture_packs.h"
#include "textures/texture_settings.h"
#include "views/camera_held_list.h"
#include "views/camera_hooks.h"
#include "views/widescreen_book.h"
#include "views/widescreen_hooks.h"

namespace {

// Call mode jumps straight to a guest function, so no guest start-up code has run to switch on
// paired singles (PSE), quantized loads and stores (LSQE) or the locked cache (LCE). program_main
// ORs these bits into HID2 for that case only.
constexpr uint32_t kCallHid2Bits = HID2_LSQE | HID2_PSE | HID2_LCE;
constexpr size_t kLauncherPathSize = 1024;
// Longest slot A path from which a slot B path is derived. With a longer one, slot B comes only
// from its option or variable.
constexpr size_t kSlotBPathMax = 1023;
constexpr const char* kSlotA = "-slot-a.dolcard";

// Tests presence only, so a variable set to an empty string or to 0 still counts: KV_NO_VSYNC=0
// turns vsync off. Use env_nonempty where the value itself matters.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Folds an empty value into null, so that callers treat "set but empty" the same as "not set" and
// go on to their next source.
const char* env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

// Base 0 lets the prefix choose the radix: "0x20" gives 32, "20" gives 20 and "010" gives 8. Text
// that does not start with a number gives 0, trailing characters are ignored, and a value too
// large for 64 bits becomes the largest one.
uint64_t parse_number(const char* text) { return std::strtoull(text, nullptr, 0); }

// "N=V"; false (the item is ignored) without "=".
bool parse_item(const char* text, bool fpr, RegisterItem* out) {
  // Splits at the first "=". Without one nothing is written to out, and the caller does not count
  // the slot, so the next item reuses it.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) return false;
  const std::string index(text, equals);
  out->index = parse_number(index.c_str());
  const char* value = equals + 1;
  if (!fpr) {
    // An integer register's value is kept as 64 bits here; program_main cuts it to its low 32 when
    // it loads the register.
    out->value = parse_number(value);
  } else if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    // A floating-point value with a 0x prefix is taken as the raw bits of the double, not as a
    // number: "0x3FF0000000000000" means 1.0. This allows exact bit patterns, NaNs included.
    out->value = std::strtoull(value + 2, nullptr, 16);
  } else {
    // Any other text is read as a decimal number and stored as its bits, so "1.5" becomes
    // 0x3FF8000000000000. Both forms then reach the register through the same integer field.
    const double d = std::strtod(value, nullptr);
    std::memcpy(&out->value, &d, sizeof d);
  }
  return true;
}

// Tests that the file can be opened for reading, so one that is present but unreadable counts as
// missing.
bool file_exists(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Rows are tried in order and the first set bit wins, so with both PROGRAM and DSI pending the
// answer is "PROGRAM". The caller prints the full mask beside the name, which shows the other bits
// and tells a kind without a row from no exception.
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

// Slot A from the option, the variable or the default; slot B from its
// option or variable, else beside slot A when that file exists; then the SRAM
// file named after slot A.
void mount_cards(const ProgramOptions& options) {
  std::string slot_a = DEFAULT_CARD_PATH;
  // Giving --card at all shuts out KV_CARD: an empty --card means the default path, not the
  // variable. Slot B differs, since an empty --card-b falls through to KV_CARD_B.
  if (options.card != nullptr) {
    if (*options.card != '\0') slot_a = options.card;
  } else if (const char* env = env_nonempty("KV_CARD")) {
    slot_a = env;
  }
  // A failed mount is not fatal. The slot B and SRAM paths below are still derived from slot A's
  // name.
  if (!card_mount_slot_a(slot_a.c_str())) {
    std::fprintf(stderr, "[card] slot A unavailable; continuing with no card\n");
  }

  const size_t slot_a_at = slot_a.find(kSlotA);
  std::string slot_b;
  if (options.card_b != nullptr && *options.card_b != '\0') {
    slot_b = options.card_b;
  } else if (const char* env = env_nonempty("KV_CARD_B")) {
    // Only this derived path is checked for existence, so a missing neighbour is silent while a
    // slot B that was asked for by name reports its failure. For "saves/x-slot-a.dolcard" the file
    // looked for is "saves/x-slot-b.dolcard".
    slot_b = env;
  } else if (slot_a_at != std::string::npos && slot_a.size() <= kSlotBPathMax) {
    std::string beside = slot_a;
    beside.replace(slot_a_at, std::strlen(kSlotA), "-slot-b.dolcard");
    if (file_exists(beside.c_str())) slot_b = beside;
  }
  if (!slot_b.empty() && !card_mount_slot_b(slot_b.c_str())) {
    std::fprintf(stderr, "[card] slot B unavailable: %s\n", slot_b.c_str());
  }

  char sram_path[2048];
  // Keeps what precedes the slot A suffix: "saves/x-slot-a.dolcard" gives "saves/x-sram.bin". A
  // path without that suffix gets an ending instead, so "my.card" gives "my.card.sram". Changing
  // either rule makes existing SRAM files go unfound.
  if (slot_a_at != std::string::npos) {
    std::snprintf(sram_path, sizeof sram_path, "%.*s-sram.bin", static_cast<int>(slot_a_at), slot_a.c_str());
  } else {
    std::snprintf(sram_path, sizeof sram_path, "%s.sram", slot_a.c_str());
  }
  sram_load(sram_path);
}

// Runs after the run loop has ended and before shutdown, because it reads guest memory, the CPU
// record and the gap counts. Optional dumps go to stderr and the run summary to stdout, so the two
// can be captured apart.
void exit_report(const ProgramOptions& options, const RunRequest& request, Machine* m) {
  if (env_set("KV_PC_HIST")) {
    std::fprintf(stderr, "[run] recent block entry PCs (oldest first):\n   ");
    for (uint32_t i = 0; i < RECENT_PCS; ++i) {
      // The record is a ring: the walk starts at recent_index and wraps through the modulo, so
      // with recent_index at RECENT_PCS - 1 the second entry printed is slot 0.
      std::fprintf(stderr, " 0x%08X", request.recent_pcs[(request.recent_index + i) % RECENT_PCS]);
    }
    std::fprintf(stderr, "\n");
  }
  if (env_set("KV_BACKCHAIN")) dump_backchain(m);
  if (const char* text = std::getenv("KV_DUMP_CTX")) {
    // The value is the guest address of a thread whose saved context sits at its start, so one
    // address serves both lines. General registers are 4 bytes apart from offset 0, which puts r1
    // at 0x04 and r3 at 0x0C; the thread's own fields begin past the context, from 0x2C8.
    const uint32_t a = static_cast<uint32_t>(parse_number(text));
    std::fprintf(stderr, "[ctx] 0x%08X srr0=0x%08X lr=0x%08X r1=0x%08X r3=0x%08X\n", a,
                 mem_read32(m, a + 0x198), mem_read32(m, a + 0x84), mem_read32(m, a + 0x04),
                 mem_read32(m, a + 0x0C));
    std::fprintf(stderr, "[thread] 0x%08X state=%u suspend=%d priority=%u waiting-on-queue=0x%08X\n", a,
                 mem_read16(m, a + 0x2C8), static_cast<int32_t>(mem_read32(m, a + 0x2CC)),
                 mem_read32(m, a + 0x2D0), mem_read32(m, a + 0x2DC));
  }
  if (env_set("KV_DUMP_THREADS")) dump_guest_threads(stderr, m);

  // The mask keeps only the exception kinds, so other bits held in the pending word show neither
  // in the name nor in the hex value.
  const uint32_t kinds = static_cast<uint32_t>(m->cpu.pending & PENDING_KIND_MASK);
  std::fprintf(stdout, "[run] stopped: %s\n",
               request.stop_reason != nullptr ? request.stop_reason : "(none)");
  std::fprintf(stdout, "[run] blocks executed : %llu\n",
               static_cast<unsigned long long>(request.blocks_executed));
  std::fprintf(stdout, "[run] final pc         : 0x%08X\n", m->cpu.pc);
  std::fprintf(stdout, "[run] link register    : 0x%08X\n", m->cpu.lr);
  std::fprintf(stdout, "[run] stack (r1)       : 0x%08X\n", m->cpu.gpr[1]);
  std::fprintf(stdout, "[run] exception        : %s (0x%08X)\n", exception_name(kinds), kinds);

  if (options.dump_mem != nullptr) dump_mem1(options.dump_mem, m);

  gx_report_gaps();
  std::fprintf(stdout,
               "[gap-report] %zu distinct / %llu total  (acceptance: %zu / %llu after policy+diagnostic "
               "filter)\n",
               static_cast<size_t>(gap_entry_count()), static_cast<unsigned long long>(gap_total_count()),
               static_cast<size_t>(gap_real_entry_count()),
               static_cast<unsigned long long>(gap_real_total_count()));
  if (options.gap_report != nullptr) gap_report_write_all(options.gap_report);
}

// The order is a dependency chain. memory_shutdown withdraws the renderer's access to guest
// memory, and only then may the runtime stop and machine_release free main memory, which
// guest_resolve may read from the GX threads until that point. Call mode comes through here too,
// without gx_runtime_init having run.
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

// A start-up step failed after the machine exists.
int fail_after_machine(Machine* m) {
  machine_release(m);
  gx_runtime_shutdown();
  return 1;
}

// A start-up step failed after the hardware is up: the renderer holds the
// guest-memory access function by then, and the disc and cards may be open,
// so everything is shut down in the exit's order before guest memory goes.
int fail_after_hardware(Machine* m) {
  shutdown(m);
  return 1;
}

// What the SDK emulation asks of the co-op world and the views.
void install_sdk_upper_hooks() {
  // tome_copy_turn reads the flag at each call, so it follows the co-op mode's current turn and
  // not the value at install time.
  static constexpr SdkUpperHooks upper = {
      .tome_copy_turn = [] { return coop_tome_copy_turn != 0; },
      .camera_restore_held_list = camera_restore_held_list,
      .flash_half = nullptr,
      .found_object_mark = nullptr,
  };
  sdk_upper_hooks_install(&upper);
}

// What the pad read sees of the co-op mode. The swallow and held masks, the
// pad steps and the cutscene words have no keeper in the co-op mode yet, so
// they read as none.
bool pad_coop_view_from_state(Machine*, PadCoopView* v) {
  const CoopState& s = coop_state;
  v->coop_on = s.mod_coop == 1;
  v->tome_owner = s.tome_owner;
  v->tome_shared = s.tome_sharing != 0;
  v->world_tick = s.tome_worlds_turn != 0;
  v->tome_copy_up = s.tome_copy_up != 0;
  // tome_copy_is_p1s counts only while a copy is up, so a value left over from an earlier copy is
  // not reported.
  v->tome_copy_p1s = s.tome_copy_up != 0 && s.tome_copy_is_p1s != 0;
  v->tome_copy_turn = coop_tome_copy_turn != 0;
  v->p2_object = s.p2_object;
  v->p2_screen = s.screen_flag != 0;
  // An offset of 0 stands for "not found yet", so the offsets may be used only when this is true.
  v->menu_offsets_known = s.menu_flag_offset != 0;
  v->menu_offset = s.menu_flag_offset;
  v->menu_depth_offset = s.menu_depth_offset;
  v->page_hold = s.game_menu_request != 0;
  // The hold is current while the number of page closes still equals the one stored in the co-op
  // state. One more close makes it stale, and without a counter it is never current.
  v->page_hold_current =
      coop_page_close_count != nullptr && s.game_menu_close_count == coop_page_close_count();
  v->actor_offset = s.actor_pointer_offset;
  return true;
}

// The read hands back the hold it let go of.
void pad_coop_view_to_state(const PadCoopView* v) {
  // Works in one direction only: it can clear a request but never raise one, so a view that still
  // holds the page leaves the stored request as it is.
  if (!v->page_hold) coop_state.game_menu_request = 0;
}

// The pad read's co-op services from what the co-op mode keeps, and player
// 1's pad filter under the host pad read. The camera's slots stay empty
// until the host camera is built.
void install_pad_read_services() {
  // Value initialisation leaves the slots not named here null. The ones set are distinct from
  // those install_sdk_upper_hooks fills, and program_install_layer_tables runs that function
  // first.
  SdkUpperHooks pad_read{};
  pad_read.pad_coop_get = pad_coop_view_from_state;
  pad_read.pad_coop_put = pad_coop_view_to_state;
  pad_read.pad_read_counted = coop_note_pad_read;
  pad_read.coop_model_loaded = [](Machine* m, int32_t model) { return coop_services.model_loaded(m, model); };
  pad_read.char_file_load_start = [](Machine* m, int32_t model) {
    // Starts a load the guest waits for: the character and the pending flag are recorded with the
    // CPU state, which is saved with the current pc as the place to return to.
    // char_file_load_pending reports the flag.
    char_file_load.character = model;
    char_file_load.pending = 1;
    // The guest comes back into PADRead from its start.
    coop_save_cpu(m, char_file_load.saved, m->cpu.pc);
  };
  pad_read.char_file_load_pending = [] { return char_file_load.pending != 0; };
  pad_read.page_close_count = [] { return coop_page_close_count != nullptr ? coop_page_close_count() : 0u; };
  pad_read.take_pick_answer = take_pick_answer;
  pad_read.request_frame_mark = request_frame_mark;
  sdk_upper_hooks_add(&pad_read);
  gx_set_pad_filter(pad_filter);
}

// The renderer core behind the GX runtime: the window, the frame pipeline and
// the SDL audio stream, or nothing without a display.
// The texture cache's textures through the pack uploader: every level one
// after another in `bytes`, each half the size of the one before.
vantor::gfx::SharedTexture shared_texture(const wgpu::Texture& texture, uint32_t width, uint32_t height,
                                          uint32_t levels) {
  if (!texture) return nullptr;
  auto ref = std::make_shared<vantor::gfx::TextureRef>();
  ref->texture = texture;
  ref->view = texture.CreateView();
  ref->width = width;
  ref->height = height;
  ref->format = texture.GetFormat();
  ref->mip_count = levels;
  return ref;
}

// RGBA8: the levels the bytes hold; the rest are left out.
vantor::gfx::SharedTexture upload_rgba8_levels(const char*, uint32_t width, uint32_t height, uint32_t levels,
                                               const uint8_t* bytes, size_t size) {
  if (width == 0 || height == 0 || !vantor::gpu::ready()) return nullptr;
  uint32_t fit = 0;
  // Finds how many leading levels fit whole in size. A 4x4 picture needs 64 bytes for one level,
  // 80 for two and 84 for three, so 80 bytes with levels 3 gives fit 2. A levels of 0 is treated
  // as 1, and the cap of 32 bounds the loop for a wild count.
  while (fit < std::min(std::max(levels, 1u), 32u) &&
         pack_image_byte_count(width, height, fit + 1, kPackImageRgba8) <= size) {
    ++fit;
  }
  // Not even the largest level is complete, so nothing is uploaded rather than a partly filled
  // texture.
  if (fit == 0) return nullptr;
  // The byte count is recomputed for the levels kept, so spare bytes after them are not passed on.
  const PackPicture picture{
      bytes, pack_image_byte_count(width, height, fit, kPackImageRgba8), width, height, fit, kPackImageRgba8};
  return shared_texture(create_pack_texture(vantor::gpu::device(), picture), width, height, fit);
}

// Block-compressed levels (1 BC1, 2 BC2, 3 BC3, other BC7).
vantor::gfx::SharedTexture upload_block_levels(uint32_t block_format, uint32_t width, uint32_t height,
                                               uint32_t levels, const uint8_t* bytes, size_t size) {
  if (!vantor::gpu::ready()) return nullptr;
  // Formats 1 to 3 are used directly as the pack image kind, so those numbers must stay equal to
  // the kinds for BC1, BC2 and BC3. 0 and anything above 3 become BC7. Unlike the RGBA8 path, no
  // level is dropped here for want of bytes.
  const uint32_t kind = block_format >= 1 && block_format <= 3 ? block_format : uint32_t(kPackImageBc7);
  const PackPicture picture{bytes, size, width, height, std::max(levels, 1u), kind};
  return shared_texture(create_pack_texture(vantor::gpu::device(), picture), width, height,
                        picture.mip_count);
}

// The renderer core fills the runtime's table; the gxcore renderer then takes
// its draw, copy and aspect slots.
void install_renderer_core() {
  if (!vantor::gfx::install_runtime_renderer()) return;
  // Takes a copy of the table that install_runtime_renderer has just filled, replaces four slots
  // and installs the result, so every other slot keeps the core's body. Building a fresh table
  // here would lose them.
  RendererCoreHooks hooks = renderer_core();
  hooks.submit_draw = vantor::gfx::gxcore::gxcore_submit_draw;
  hooks.execute_copy = gxcore_execute_copy_slot;
  hooks.take_aspect_vote = vantor::gfx::gxcore::gxcore_take_aspect_vote;
  hooks.set_aspect_scale = vantor::gfx::gxcore::gxcore_set_aspect_scale;
  renderer_core_install(&hooks);
}

// The GX runtime's room-light entries and 2D edge switch reach the scene
// bookkeeping; the lamps are copied into the renderer's own record type.
void forward_room_lights(int32_t view, uint32_t enabled, const VantorRoomLamp* lamps, int32_t count,
                         const float* origin, const float* cell_size, const int32_t* dimensions,
                         const uint8_t* cells) {
  namespace gxc = vantor::gfx::gxcore;
  // Compares sizes only. The copy below is by position, so the renderer's record must also keep
  // its fields in the order x, y, z, r, g, b, power.
  static_assert(sizeof(VantorRoomLamp) == sizeof(gxc::RoomLamp));
  gxc::RoomLamp copied[gxc::kMaxRoomLamps];
  // A null lamp pointer or a negative count becomes 0, and a count above kMaxRoomLamps is cut to
  // it, which keeps the loop inside the fixed array. Lamps past the limit are dropped.
  const int32_t n = lamps == nullptr ? 0 : std::clamp<int32_t>(count, 0, int32_t(gxc::kMaxRoomLamps));
  for (int32_t i = 0; i < n; ++i) {
    const VantorRoomLamp& l = lamps[i];
    copied[i] = {l.x, l.y, l.z, l.r, l.g, l.b, l.power};
  }
  // No lamps are passed on as a null list with count 0, while the origin and cell arguments still
  // go through. The list lives on this function's stack, so the setters must be done with it when
  // they return.
  const gxc::RoomLamp* list = n > 0 ? copied : nullptr;
  // View 0 has no switch of its own, so enabled is used only for the other view; the hook for view
  // 0 passes 1 merely to fill the parameter.
  if (view == 0) {
    gxc::gxcore_set_room_lights(list, n, origin, cell_size, dimensions, cells);
  } else {
    gxc::gxcore_set_room_lights_other(enabled, list, n, origin, cell_size, dimensions, cells);
  }
}

void install_scene_entry_hooks() {
  SceneEntryHooks hooks;
  hooks.set_edge_shift_enabled = vantor::gfx::gxcore::gxcore_set_edge_shift_enabled;
  hooks.set_room_lights = [](const VantorRoomLamp* lamps, int32_t count, const float* origin,
                             const float* cell_size, const int32_t* dimensions, const uint8_t* cells) {
    forward_room_lights(0, 1, lamps, count, origin, cell_size, dimensions, cells);
  };
  hooks.set_room_lights_other = [](uint32_t enabled, const VantorRoomLamp* lamps, int32_t count,
                                   const float* origin, const float* cell_size, const int32_t* dimensions,
                                   const uint8_t* cells) {
    forward_room_lights(1, enabled, lamps, count, origin, cell_size, dimensions, cells);
  };
  hooks.set_lights_per_view = vantor::gfx::gxcore::gxcore_set_lights_per_view;
  scene_entry_hooks_install(&hooks);
}

// The texture entry points reach the gxcore texture cache once it exists;
// then the renderer's BC support and the resource folder go to the texture
// features, before the font loader and the pack workers start.
void install_texture_entry() {
  // Without a GPU device the entry points stay unconnected, but the two pushes below still run, so
  // the texture features learn the BC support and the resource folder either way. The BC flag has
  // to be set before it is read back for the push.
  if (vantor::gpu::ready()) {
    texture_entry_targets_install(&gxcore_texture_entry_targets());
    dol_vantor_set_bc_textures_supported(texture_device_caps().bc_compression);
  }
  push_texture_bc_support(dol_vantor_bc_textures_supported());
  push_texture_resource_dir(resource_dir());
}

// Once the device exists: the gxcore renderer's pipelines, shader source,
// texture cache with the console decoders, and the copies with their GPU side.
void start_gxcore_renderer() {
  // Called right after gx_runtime_init, which is what may bring up the device. With no display
  // this does nothing, and the upload functions likewise return null.
  if (!vantor::gpu::ready()) return;
  namespace gxc = vantor::gfx::gxcore;
  gxc::gxcore_set_shader_source(
      static_cast<std::string (*)(const gxc::ShaderConfig&, bool)>(gxc::gxcore_shader_source));
  gxc::gxcore_install_pipelines();
  gxcore_copies_install();
  gxc::gxcore_scene_install_copy_hooks();
  gxc::gxcore_texture_cache_install();
  // Starts from the default makers and replaces only the decoding and upload entries, so the rest
  // keep their defaults. The cache must be installed before set_makers can reach it.
  gxc::TextureMakers makers = gxc::gxcore_default_texture_makers();
  makers.is_paletted = gx_is_paletted_format;
  makers.decode_rgba8 = gx_decode_texture_rgba8;
  makers.decode_paletted = gx_decode_paletted_texture;
  makers.make_rgba8 = upload_rgba8_levels;
  makers.make_block_compressed = upload_block_levels;
  gxc::gxcore_texture_cache().set_makers(makers);
  copies_gpu_install();
}

}  // namespace

void print_usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [dol-path] [--iso path] [--max-blocks N] [--card path | --no-card] "
               "[--trace-every N] [--mmio-log]\n",
               program);
  std::fprintf(stderr, "  --no-launcher           boot straight into the game\n");
  std::fprintf(stderr, "  deterministic save-state harness:\n");
  std::fprintf(stderr,
               "    --snapshot-out PATH   write a snapshot when block --snapshot-at-block N is reached\n");
  std::fprintf(stderr, "    --restore PATH        load a snapshot at boot and resume\n");
  std::fprintf(stderr, "    --dump-mem PATH       write raw MEM1 at exit (for diff)\n");
}

// Fills out from its defaults; a repeated option overwrites the earlier value. Paths are pointers
// into argv, so argv must outlive the options. False means an unknown option, one lacking its
// value or too many register items, and out may then be partly filled.
bool parse_program_options(int argc, char** argv, ProgramOptions* out) {
  *out = ProgramOptions{};
  out->dol_path = DEFAULT_DOL_PATH;
  struct PathOption {
    const char* name;
    const char** field;
  };
  const PathOption paths[] = {{"--iso", &out->iso},           {"--card", &out->card},
                              {"--card-b", &out->card_b},     {"--snapshot-out", &out->snapshot_out},
                              {"--restore", &out->restore},   {"--restore-mem", &out->restore_mem},
                              {"--dump-mem", &out->dump_mem}, {"--gap-report", &out->gap_report}};
  struct NumberOption {
    const char* name;
    uint64_t* field;
  };
  const NumberOption numbers[] = {{"--max-blocks", &out->max_blocks},
                                  {"--trace-every", &out->trace_every},
                                  {"--snapshot-at-block", &out->snapshot_at_block},
                                  {"--call", &out->call_address}};
  struct FlagOption {
    const char* name;
    bool* field;
  };
  const FlagOption flags[] = {
      {"--no-card", &out->no_card}, {"--no-launcher", &out->no_launcher}, {"--mmio-log", &out->mmio_log}};

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Only tells that another argument follows, not that it looks like a value: "--iso --no-card"
    // takes "--no-card" as the path.
    const bool has_value = i + 1 < argc;
    bool recognised = false;
    for (const FlagOption& option : flags) {
      if (std::strcmp(arg, option.name) == 0) {
        *option.field = true;
        recognised = true;
      }
    }
    for (const PathOption& option : paths) {
      if (has_value && std::strcmp(arg, option.name) == 0) {
        *option.field = argv[++i];
        recognised = true;
        break;
      }
    }
    for (const NumberOption& option : numbers) {
      if (!recognised && has_value && std::strcmp(arg, option.name) == 0) {
        *option.field = parse_number(argv[++i]);
        recognised = true;
      }
    }
    // Once PROGRAM_ITEMS_MAX items are stored the name no longer matches, so one more --set-reg
    // ends in the usage text instead of writing past the array.
    const bool set_reg = std::strcmp(arg, "--set-reg") == 0 && out->set_reg_count < PROGRAM_ITEMS_MAX;
    const bool set_fpr = std::strcmp(arg, "--set-fpr") == 0 && out->set_fpr_count < PROGRAM_ITEMS_MAX;
    if (!recognised && has_value && set_reg) {
      if (parse_item(argv[++i], false, &out->set_reg[out->set_reg_count])) ++out->set_reg_count;
      recognised = true;
    }
    if (!recognised && has_value && set_fpr) {
      if (parse_item(argv[++i], true, &out->set_fpr[out->set_fpr_count])) ++out->set_fpr_count;
      recognised = true;
    }
    if (recognised) continue;
    // Anything without a leading dash is the DOL path, and the last one given wins. What reaches
    // the return below is an unknown option or a known one at the end of the line without its
    // value.
    if (arg[0] != '-') {
      out->dol_path = arg;
      continue;
    }
    return false;
  }
  return true;
}

// ---- The tables through which the lower layers call up ----
//
// The machine, the hook layer and the renderer core never include the layers
// above them; they call through tables of function pointers. Program entry
// sits above every layer and fills them here with the upper layers' bodies.

void program_install_layer_tables() {
  gx_plan_install_planner();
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
    // Four characters, with shorter names padded by a space as in "DTK ".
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
  // These rows are registered before the co-op rows. Moving a row changes the order of the blocks
  // that the quick states are built from.
  for (const BlockRow& row : blocks) quick_state_register_block(row.tag, row.size, row.save, row.load);
  for (const CoopBlockRow& row : coop_block_rows)
    quick_state_register_block(row.tag, row.size, row.save, row.load);
  const QuickStateHost quick_host{
      coop_save_must_wait,      dol_vantor_gx_idle, dol_vantor_gx_state_save,
      dol_vantor_gx_state_load, keyboard_key_down,  post_notice,
  };
  quick_state_install_host(&quick_host);
  const QuickStateHooks quick_hooks{
      camera_restore_held_list,
      pad_record_start,
      pad_record_stop,
      pad_recording,
      [] { return live_page_open() || game_menu_page_holds_pad(); },
      [](Machine* m) {
        state_load_fixups(m);
        // Whatever was loaded, the guest's reboot call that queued a restart
        // is gone with the old state.
        os_restarting = 0;
      },
      dol_vantor_state_loaded,
      coop_block_has_player2,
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
  hle_services_install(&services);
  install_sdk_upper_hooks();
  install_pad_read_services();
  const FeatureBodies bodies{
      camera_lookat_notify,
      camera_set_player_slot,
      [] {
        for (uint8_t& on : camera_collision_routines) on = 1;
      },
      [] { camera_set_collision_test(camera_collision_wrapper); },
      camera_projection_notify,
      camera_fade_replace,
      camera_set_fade_camera,
      camstack_watch,
      detail_pools_init,
      detail_pool_take,
      detail_pool_fits,
      detail_share_totals,
      detail_totals_watch,
      detail_draw_watch,
      detail_frame_watch,
      characters_draw_replace,
      bones_notify,
      skinning_caller_notify,
      skinning_replace,
      widescreen_toggle_notify,
      widescreen_book_install,
      sanity_test_answer,
      sanity_door_choice,
      sanity_mod_gate,
      sanity_arrival_check,
      sanity_wait_log,
      sanity_run_log,
      sanity_sound_log,
      sanity_stream_log,
      flash_disc_notify,
      flash_notify_a,
      flash_notify_b,
  };
  feature_bodies_install(&bodies);

  frontend_renderer_hooks_install();
}

int program_main(int argc, char** argv) {
  program_install_layer_tables();
  // Both streams are made unbuffered before anything here prints, since setvbuf is only defined
  // ahead of other operations on a stream. Output then appears at once and in order, even when the
  // process dies without flushing.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  log_tee_install();
  gap_registry_reset();

  ProgramOptions options;
  if (!parse_program_options(argc, argv, &options)) {
    print_usage(argc > 0 ? argv[0] : "kaelvane");
    // Exit codes: 2 for a bad command line, 1 for a start-up step that failed, 0 for a closed
    // launcher or a finished run, whatever made the run stop.
    return 2;
  }
  // Call mode runs one guest function with no window, launcher, pad or GX threads, so each step
  // that needs the renderer is guarded by this flag. "--call 0" is the same as not giving the
  // option.
  const bool call_mode = options.call_address != 0;

  load_settings();
  GxRuntimeConfig config{};
  config.title = "Kaelvane";
  config.width = 1280;
  config.height = 960;
  config.vsync = !env_set("KV_NO_VSYNC");
  config.texture_dump = env_set("KV_TEXTURE_DUMP");
  config.renderer_log = env_set("KV_VANTOR_LOG");
  config.gfx_log = env_set("KV_GFX_LOG");
  config.force_untextured = env_set("KV_GFX_FORCE_UNTEXTURED");
  config.font_loader = load_overlay_fonts;
  config.msaa_samples = settings.anti_aliasing != 0 ? 4 : 1;
  // The setting is a power of two: 0 gives 1, 2 gives 4 and 4 gives 16. The clamp also keeps a
  // negative or huge value from a settings file out of the shift, where it would be undefined.
  const int32_t anisotropy = std::clamp(settings.anisotropy, 0, 4);
  config.max_anisotropy = 1u << anisotropy;

  // Set by --iso, the restart hand-off or the launcher; unset means "not
  // named", which differs from named but empty.
  std::optional<std::string> disc;
  if (options.iso != nullptr) disc = options.iso;
  // Captures disc by reference, so each call sees what the resume or the launcher has stored
  // since. A named disc wins over KV_ISO, which wins over the default; a named but empty one goes
  // straight to the default.
  auto resolved_disc = [&disc]() -> std::string {
    if (disc.has_value()) return disc->empty() ? DEFAULT_DISC_PATH : *disc;
    if (const char* env = env_nonempty("KV_ISO")) return env;
    return DEFAULT_DISC_PATH;
  };

  if (!call_mode) {
    // The renderer's table has to be in place before gx_runtime_init starts it, while
    // start_gxcore_renderer needs the device and so follows. install_texture_entry comes next
    // because it connects to the cache made there, ahead of texpack_load_all.
    install_renderer_core();
    install_scene_entry_hooks();
    if (!gx_runtime_init(argc, argv, &config)) return 1;
    start_gxcore_renderer();
    install_texture_entry();
    load_settings();
    apply_settings();
    controls_init();
    pad_filter_watch_events();
    texture_hooks_init();
    frontend_init(argc, argv);
    texpack_load_all();
    init_hd_pictures();

    const char* title_resume = env_nonempty("KV_TITLE_RESUME");
    const char* state_resume = env_nonempty("KV_STATE_RESUME");
    if (title_resume != nullptr || state_resume != nullptr) {
      if (state_resume != nullptr) {
        std::fprintf(stderr, "[rooms] started again to load %s, made in the other mode\n", state_resume);
      }
      // On a resume KV_ISO beats --iso, the reverse of the usual order: the new process gets the
      // old command line, but the disc may have been changed since.
      if (const char* last = env_nonempty("KV_ISO")) {
        if (options.iso != nullptr && std::strcmp(options.iso, last) != 0) {
          std::fprintf(stderr, "[title] started again on the disc played last, %s (argv's --iso is %s)\n",
                       last, options.iso);
        }
        disc = last;
      }
      // An empty --iso names no disc here either.
      choose_disc_past_launcher(resolved_disc().c_str());
    }

    // A title resume skips the launcher by itself; KV_STATE_RESUME alone does not.
    const bool skip_launcher = options.no_launcher || env_set("KV_QUICKLOAD") || env_set("KV_NO_LAUNCHER") ||
                               title_resume != nullptr;
    if (!skip_launcher) {
      const std::string given = resolved_disc();
      char chosen[kLauncherPathSize] = {};
      // False means the player left the launcher, which is a normal end. The title workers are
      // waited for before the runtime goes down. The machine does not exist yet, so there is
      // nothing else to release.
      if (!run_launcher(given.c_str(), chosen, sizeof chosen)) {
        wait_title_workers();
        gx_runtime_shutdown();
        return 0;
      }
      // The launcher's choice replaces every earlier one. An empty answer still counts as named
      // and so resolves to the default path.
      disc = chosen;
    }
    handoff_quickload_mode();
    handoff_room_env();
    handoff_title_resume();
  }

  Machine* m = &g_machine;
  if (!machine_init(m)) {
    gx_runtime_shutdown();
    return 1;
  }
  // Resolved once, after the last step that may set disc, so that the extraction, the disc and the
  // audio stream all open the same image.
  const std::string disc_path = resolved_disc();
  if (!call_mode) accept_given_disc(disc_path.c_str());

  // A failed extraction has said so; the loader then fails on the missing
  // file with its own message.
  if (!file_exists(options.dol_path)) dol_extract_from_disc(options.dol_path, disc_path.c_str());
  DolHeader header{};
  if (!load_dol(m, options.dol_path, &header)) return fail_after_machine(m);
  // A mismatch only warns, and the run still starts at the header's entry.
  if (header.entry != RECOMPILED_ENTRY) {
    std::fprintf(stderr,
                 "warning: DOL entry 0x%08X != recompiled entry 0x%08X (DOL does not match the recompiled "
                 "build)\n",
                 header.entry, RECOMPILED_ENTRY);
  }
  boot_block_setup(m, header);
  if (!mmio_bus_init(m)) return fail_after_machine(m);
  if (options.mmio_log) mmio_set_log(true);
  if (!call_mode) efb_readback_register();
  // --no-card skips the whole function, so the SRAM file is not loaded either.
  if (!options.no_card) mount_cards(options);
  hle_install(m);

  disc_open(disc_path.c_str());
  dtk_open(disc_path.c_str());
  di_set_cover(disc_is_open());
  // Copies the disc's first 32 bytes to the start of cached main memory, after the DOL and the
  // boot block are in place. With no disc open, what start-up left there stays.
  if (disc_is_open()) disc_read(m, GUEST_CACHED_BASE, 0, 32);
  quick_state_startup();

  m->unhandled_hook = fallback_instruction;
  // The first of several writes to the pc: --restore reads over the whole CPU record, HID2
  // included, and --call sets the pc last. Keep that order, as each later source is meant to win.
  m->cpu.pc = header.entry;
  if (call_mode) {
    m->cpu.hid2 |= kCallHid2Bits;
    std::fprintf(stderr,
                 "[call] ambient SPR default: hid2=0x%08X (PSE|LSQE|LCE); pass --restore <savestate> for "
                 "real GQR/MSR fidelity\n",
                 m->cpu.hid2);
  }

  if (options.restore != nullptr) {
    // Describes main memory to the state reader, which loads straight into the guest's store. A
    // size mismatch is only reported and the run goes on; a failed read ends the program, since
    // memory may be half written.
    MachineStateSection memory = {"MEM1", m->ram, m->ram_size};
    bool mismatch = false;
    if (!machine_state_read(options.restore, &m->cpu, &memory, 1, &mismatch)) {
      std::fprintf(stderr, "[state] restore FAILED from %s\n", options.restore);
      return fail_after_hardware(m);
    }
    std::fprintf(stderr, "[state] restored from %s (pc=0x%08X)%s; resuming\n", options.restore, m->cpu.pc,
                 mismatch ? " [size mismatch]" : "");
  }
  if (options.restore_mem != nullptr) {
    FILE* file = std::fopen(options.restore_mem, "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "[call] FAILED to open MEM1 %s\n", options.restore_mem);
      return fail_after_hardware(m);
    }
    // Comes after --restore, so this raw image replaces the snapshot's memory but not its
    // registers. A short file changes only the leading bytes, and anything past ram_size is
    // ignored. It takes the raw image that --dump-mem writes.
    const size_t read = std::fread(m->ram, 1, m->ram_size, file);
    std::fclose(file);
    std::fprintf(stderr, "[call] loaded MEM1 %s (%zu bytes)\n", options.restore_mem, read);
  }
  for (uint32_t i = 0; i < options.set_reg_count; ++i) {
    const RegisterItem& item = options.set_reg[i];
    // There are 32 registers, so larger indices are skipped without a message. The items are
    // applied after both restores and therefore override them.
    if (item.index > 31) continue;
    m->cpu.gpr[item.index] = static_cast<uint32_t>(item.value);
    std::fprintf(stderr, "[call] r%u = 0x%08X\n", static_cast<unsigned>(item.index), m->cpu.gpr[item.index]);
  }
  for (uint32_t i = 0; i < options.set_fpr_count; ++i) {
    const RegisterItem& item = options.set_fpr[i];
    if (item.index > 31) continue;
    double value;
    // Copies the bits back unchanged, undoing the storage done in parse_item. Both halves of the
    // paired register then get the same value.
    std::memcpy(&value, &item.value, sizeof value);
    m->cpu.ps0[item.index] = value;
    m->cpu.ps1[item.index] = value;
    std::fprintf(stderr, "[call] f%u = %g (bits 0x%016llX)\n", static_cast<unsigned>(item.index), value,
                 static_cast<unsigned long long>(item.value));
  }
  if (call_mode) {
    m->cpu.pc = static_cast<uint32_t>(options.call_address);
    // When the called function returns through the link register it lands on the sentinel address
    // instead of in guest code.
    m->cpu.lr = CALL_MODE_SENTINEL;
    std::fprintf(stderr, "[call] calling 0x%08X (lr sentinel 0x%08X)\n", m->cpu.pc, m->cpu.lr);
  }

  // From here a Ctrl+C or a termination request stops the game as closing
  // the window does; call mode keeps the default, since nothing there polls
  // the request.
  if (!call_mode) interrupts_install([] { gx_quit_requested.store(true); });
  const char* heap_check = std::getenv("KV_HEAP_CHECK");
  uint64_t limit = RUN_NO_BLOCK_LIMIT;
  // An explicit --max-blocks wins in both modes, and 0 counts as not given. Call mode otherwise
  // gets its own limit, so a function that never returns still comes to an end.
  if (options.max_blocks != 0) {
    limit = options.max_blocks;
  } else if (call_mode) {
    limit = CALL_MODE_BLOCK_LIMIT;
  }
  if (limit != RUN_NO_BLOCK_LIMIT) {
    std::fprintf(stdout, "[run] starting execution at 0x%08X (max %llu blocks)\n", m->cpu.pc,
                 static_cast<unsigned long long>(limit));
  } else {
    std::fprintf(stdout, "[run] starting execution at 0x%08X (no block limit)\n", m->cpu.pc);
  }

  // One record carries the inputs to the run loop and its results back: the stop reason, the block
  // count and the recent PCs, read below and in exit_report. It lives on this stack, so the run
  // must be over when gx_threads_start returns.
  RunRequest request{};
  request.machine = m;
  request.max_blocks = limit;
  request.call_address = options.call_address;
  request.trace_every = options.trace_every;
  request.heap_check = heap_check != nullptr ? parse_number(heap_check) : 0;
  request.snapshot_at_block = options.snapshot_at_block;
  request.snapshot_out = options.snapshot_out;

  if (env_set("KV_GUEST_PROF")) guest_profiler_start(m);

  if (call_mode) {
    // Runs directly on this thread, without frame tick, idle callback or watchdog.
    run_loop(&request);
  } else {
    // The callbacks and the watchdog are set up before the threads start, so the first frame
    // already finds them.
    gx_set_frame_tick(game_frame_tick);
    gx_set_idle_callback(not_responding_check);
    watchdog_start();
    gx_threads_start(run_loop, &request);
    // Closing the window is the one ordinary ending, so any other reason is shown to the player. A
    // missing reason counts as such and is tested first, because strcmp may not be given null.
    if (request.stop_reason == nullptr || std::strcmp(request.stop_reason, STOP_WINDOW_CLOSED) != 0) {
      report_game_stopped(request.stop_reason != nullptr ? request.stop_reason : "(none)");
    }
  }

  exit_report(options, request, m);
  shutdown(m);
  return 0;
}
