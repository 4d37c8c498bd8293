// Program entry: the start-up steps in their fixed order, the run, the exit
// report and the shutdown. The order matters throughout: the settings come
// before the renderer (they size its MSAA and anisotropy), the restart
// hand-off before the machine (it may set KV_ROOM_SLOTS, which sizes guest
// memory), the DOL and the boot block before the hardware registers, the
// hardware before the SRAM file and the hooks, and the hooks before the
// quick-state start-up queues the boot state. What each step starts is in
// the file of its layer (start.h).
#include "program/program_main.h"
#include "frontend/frontend_host.h"
#include "frontend/game_frame_tick.h"
#include "frontend/renderer_hooks_install.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/plan/run/plan_install.h"
#include "gx_runtime/runtime_signals.h"
#include "machine/boot/disc_image.h"
#include "machine/boot/dol.h"
#include "machine/boot/dol_extract.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/diag/gap_registry.h"
#include "machine/diag/guest_profiler.h"
#include "machine/diag/log_tee.h"
#include "machine/diag/problem_report.h"
#include "machine/diag/watchdog.h"
#include "machine/hle/hooks.h"
#include "machine/hw/graphics/efb_access.h"
#include "machine/hw/mmio.h"
#include "machine/memory/guest_memory.h"
#include "machine/state/quick_state.h"
#include "platform/interrupts.h"
#include "platform/log_line.h"
#include "program/start.h"
#include "sdk/dvd/dtk.h"

namespace {

constexpr uint32_t kCallHid2Bits = HID2_LSQE | HID2_PSE | HID2_LCE;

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

// What ended a run that something outside the game stopped: the exit
// report's stop line (the run loop says "window closed" for any quit) and
// the last line of the log.
struct QuitWords {
  const char* stop;
  const char* ended;
};

QuitWords quit_words(QuitCause cause) {
  switch (cause) {
    case QuitCause::window_destroyed:
      return {"window destroyed", "the window was destroyed by another program"};
    case QuitCause::display_lost:
      return {"display gone", "the display went away"};
    case QuitCause::page:
      return {"quit from a page", "quit from a page"};
    case QuitCause::terminate:
      return {"termination request (SIGTERM)", "a termination request (SIGTERM)"};
    case QuitCause::interrupt:
      return {"interrupted (SIGINT)", "Ctrl+C (SIGINT)"};
    case QuitCause::none:
    case QuitCause::window_closed:
      break;
  }
  return {STOP_WINDOW_CLOSED, "the window was closed"};
}

// The last line, naming what ended the run (a quit, else the stop reason),
// and the exit code: 1 when the display went away under the program.
int end_of_run(const char* stop_reason) {
  const QuitCause cause = gx_quit_cause_noted();
  if (cause != QuitCause::none) {
    log_topic("run", "ended: %s", quit_words(cause).ended);
  } else if (stop_reason == nullptr) {
    log_topic("run", "ended: quit in the launcher");
  } else {
    log_topic("run", "ended: the game stopped (%s)", stop_reason);
  }
  if (cause != QuitCause::display_lost) return 0;
  // The window system's libraries were left as they were when the display
  // went away (they take no more requests); their exit handlers and static
  // destructors would only talk to it again. Everything of the program's own
  // is written and shut down by now.
  std::fflush(nullptr);
  std::quick_exit(1);
}

}  // namespace

// Lower layers never include the layers above them; they call through tables
// of function pointers that program entry fills here, layer by layer.
void program_install_layer_tables() {
  gx_plan_install_planner();
  install_machine_tables();
  install_coop_and_view_services();
  install_view_capture();
  install_front_end_services();
  install_gx_layer();
  frontend_renderer_hooks_install();
}

int program_main(int argc, char** argv) {
  program_install_layer_tables();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  log_tee_install();
  gap_registry_reset();

  ProgramOptions options;
  std::string usage_error;
  const char* program = argc > 0 ? argv[0] : "kaelvane";
  if (!parse_program_options(argc, argv, &options, &usage_error)) {
    log_message("error: %s", usage_error.c_str());
    print_usage(stderr, program);
    return 2;
  }
  if (options.help) {
    print_usage(stdout, program);
    return 0;
  }
  const bool call_mode = options.call_address != 0;
  // The resource folder may lie beside the program, which the arguments
  // name; the renderer's start already loads the overlay font from it.
  keep_argv(argc, argv);

  load_settings();
  const GxRuntimeConfig config = renderer_config();

  // Set by --iso, the restart hand-off or the launcher; unset means "not
  // named", which differs from named but empty.
  std::optional<std::string> disc;
  if (options.iso != nullptr) disc = options.iso;

  // A disc the run cannot play or a DOL it cannot use (none on the disc, one
  // of another build) ends it with the reason before anything starts: before
  // the window when the disc is known now, else as soon as the launcher has
  // named it. A disc the user named (or a launcher or restart chose) must be
  // there; only the default one may be missing, when the DOL is at hand.
  const bool disc_given = disc_is_named(disc);
  const auto named = [&](const std::string& path) { return disc_given || path != DEFAULT_DISC_PATH; };
  std::optional<std::string> checked_disc =
      call_mode ? resolved_disc(disc) : disc_named_before_window(options, disc);
  if (checked_disc.has_value() && !check_boot_dol(options, *checked_disc, named(*checked_disc))) return 1;

  // From here a Ctrl+C or a termination request stops the program as closing
  // the window does, in the launcher too (the window system's library would
  // otherwise turn them into its own quit); call mode keeps the default,
  // since nothing there polls the request.
  if (!call_mode) {
    interrupts_install(
        [](bool interrupt) { gx_request_quit(interrupt ? QuitCause::interrupt : QuitCause::terminate); });
  }

  if (!call_mode) {
    install_input_hooks();
    install_renderer_core();
    install_scene_entry_hooks();
    if (!gx_runtime_init(argc, argv, &config)) return 1;
    start_gxcore_renderer();
    install_renderer_entry_hooks();
    start_gx_layer();
    install_texture_entry();
    start_front_end(argc, argv);
    if (!choose_disc(options, &disc)) {
      gx_runtime_shutdown();
      return end_of_run(nullptr);
    }
  }

  const std::string disc_path = resolved_disc(disc);
  if (checked_disc != disc_path && !check_boot_dol(options, disc_path, named(disc_path))) {
    gx_runtime_shutdown();
    return 1;
  }
  Machine* m = &g_machine;
  if (!machine_init(m)) {
    gx_runtime_shutdown();
    return 1;
  }
  if (!call_mode) accept_given_disc(disc_path.c_str());

  // A failed extraction has said so; the loader then fails on the missing
  // file with its own message. A DOL read off the disc that could not be
  // written out is loaded from memory.
  std::vector<uint8_t> disc_dol;
  if (!file_exists(options.dol_path)) dol_extract_from_disc(options.dol_path, disc_path.c_str(), &disc_dol);
  DolHeader header{};
  const bool dol_loaded =
      disc_dol.empty() ? load_dol(m, options.dol_path, &header) : load_dol_bytes(m, disc_dol, &header);
  if (!dol_loaded) return fail_after_machine(m);
  if (header.entry != RECOMPILED_ENTRY) {
    log_message(
        "warning: DOL entry 0x%08X != recompiled entry 0x%08X (DOL does not match the recompiled build)",
        header.entry, RECOMPILED_ENTRY);
  }
  boot_block_setup(m, header);
  if (!mmio_bus_init(m)) return fail_after_machine(m);
  if (options.mmio_log) mmio_set_log(true);
  if (!call_mode) efb_readback_register();
  if (!options.no_card) mount_cards(options);
  hle_install(m);

  disc_open(disc_path.c_str());
  dtk_open(disc_path.c_str());
  di_set_cover(disc_is_open());
  if (disc_is_open()) disc_read(m, GUEST_CACHED_BASE, 0, 32);
  quick_state_startup();

  m->unhandled_hook = fallback_instruction;
  m->cpu.pc = header.entry;
  if (call_mode) {
    m->cpu.hid2 |= kCallHid2Bits;
    log_topic("call",
              "ambient SPR default: hid2=0x%08X (PSE|LSQE|LCE); pass --restore <savestate> for "
              "real GQR/MSR fidelity",
              m->cpu.hid2);
  }

  if (!apply_machine_options(options, m)) return fail_after_hardware(m);
  if (call_mode) {
    m->cpu.pc = static_cast<uint32_t>(options.call_address);
    m->cpu.lr = CALL_MODE_SENTINEL;
    log_topic("call", "calling 0x%08X (lr sentinel 0x%08X)", m->cpu.pc, m->cpu.lr);
  }

  const char* heap_check = std::getenv("KV_HEAP_CHECK");
  uint64_t limit = RUN_NO_BLOCK_LIMIT;
  if (options.max_blocks != 0) {
    limit = options.max_blocks;
  } else if (call_mode) {
    limit = CALL_MODE_BLOCK_LIMIT;
  }
  if (limit != RUN_NO_BLOCK_LIMIT) {
    log_topic_out("run", "starting execution at 0x%08X (max %llu blocks)", m->cpu.pc,
                  static_cast<unsigned long long>(limit));
  } else {
    log_topic_out("run", "starting execution at 0x%08X (no block limit)", m->cpu.pc);
  }

  RunRequest request{};
  request.machine = m;
  request.max_blocks = limit;
  request.call_address = options.call_address;
  request.trace_every = options.trace_every;
  request.heap_check = heap_check != nullptr ? std::strtoull(heap_check, nullptr, 0) : 0;
  request.snapshot_at_block = options.snapshot_at_block;
  request.snapshot_out = options.snapshot_out;

  if (env_set("KV_GUEST_PROF")) guest_profiler_start(m);

  if (call_mode) {
    run_loop(&request);
  } else {
    gx_set_frame_tick(game_frame_tick);
    gx_set_idle_callback(not_responding_check);
    // Every table is filled by now: the census names what is still empty.
    if (const char* census = env_nonempty("KV_HOOK_CENSUS")) write_hook_census(census);
    watchdog_start();
    gx_threads_start(run_loop, &request);
    // No frame comes after the run: a slow shutdown is no hang.
    watchdog_pause(true);
    const char* reason = request.stop_reason != nullptr ? request.stop_reason : "(none)";
    if (std::strcmp(reason, STOP_MAX_BLOCKS) == 0) {
      // The run was as long as it was asked to be: the report is kept, but
      // nobody is there to be asked.
      problem_report_write("stopped", (std::string("the game stopped: ") + reason).c_str(), false);
    } else if (std::strcmp(reason, STOP_WINDOW_CLOSED) != 0) {
      report_game_stopped(reason);
    } else {
      request.stop_reason = quit_words(gx_quit_cause_noted()).stop;
    }
  }

  exit_report(options, request, m);
  shutdown(m);
  if (call_mode) return 0;
  // A run asked for that could not do its work (a portrait not written)
  // ends with its own code.
  const int code = end_of_run(request.stop_reason);
  return code != 0 ? code : gx_exit_code.load();
}
