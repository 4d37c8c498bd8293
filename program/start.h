// What program entry starts, one function per layer it connects. Each is
// called once by program_main (or by program_install_layer_tables), on the
// main thread, in the order program_main.cpp gives.
#pragma once

#include <optional>
#include <string>

#include "gx_runtime/gx_runtime.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "program/program_main.h"

// ---- The machine and the guest (machine_start.cpp) ----

// The devices', the diagnostics', quick states' and the hook layer's tables.
void install_machine_tables();
// The disc (when named, or there) is this game's and opens, and the DOL the
// run would load (the file at the DOL path, else the disc's) is one this
// program can run: false after printing why (boot_disc_problem,
// boot_dol_problem), before anything of the machine exists.
bool check_boot_dol(const ProgramOptions& options, const std::string& disc_path, bool disc_named);
// Slot A, slot B and the SRAM file beside slot A.
void mount_cards(const ProgramOptions& options);
// --restore, --restore-mem, --set-reg and --set-fpr, after the boot block;
// false when a file named there cannot be read.
bool apply_machine_options(const ProgramOptions& options, Machine* m);
// The run's end as the user reads it, the memory dump and the gap report.
void exit_report(const ProgramOptions& options, const RunRequest& request, Machine* m);
// Everything after the hardware is up, in reverse order of start-up.
void shutdown(Machine* m);

// ---- The GX runtime and the renderer (renderer_start.cpp) ----

// The runtime's configuration from the settings and the variables.
GxRuntimeConfig renderer_config();
// The views' draw capture, split settings and view planning behind the
// renderer core's frame and entry points, the stream's split records and the
// gxcore renderer's draws; with the other layer tables.
void install_view_capture();
// The renderer core behind the runtime, with the GX layer's EFB clear
// pipeline, the gxcore renderer's draw, copy and aspect slots and the views'
// replay statistics for the frame timing; before gx_runtime_init.
void install_renderer_core();
// The runtime's room-light and 2D edge entries to the scene bookkeeping.
void install_scene_entry_hooks();
// Once the device exists: the gxcore renderer's pipelines, shaders, texture
// cache and copies, the copies' textures made by the GX layer's constructors.
void start_gxcore_renderer();
// The texture entry points and BC support.
void install_texture_entry();
// The settings' HDR, fullscreen, render height and spell rim, and the cache
// reset after a quick-state load, to the renderer; once it is up.
void install_renderer_entry_hooks();

// The GX layer behind the runtime's EmitBuffer, and the buffer's flush at
// every frame end.
void install_gx_layer();
// On the GX-layer path, the layer's EFB clear values and no draw capture;
// after start_gxcore_renderer.
void start_gx_layer();

// ---- The input layer (input_start.cpp) ----

// The gamepad subsystem's start at the window's first event pump (fatal when
// it cannot start) and its rumble stop at the renderer's shutdown, and the
// input layer's log lines into the renderer's log; before gx_runtime_init.
void install_input_hooks();
// The players' controls attached to the settings and started, with their
// event watch; after the settings are read and the window is up.
void start_controls();

// ---- The front end (frontend_start.cpp) ----

// What the SDK emulation asks of the settings store (the players' characters
// and forms), and the renderer core's calls into the UI layer (its start-up,
// frames and shutdown); with the other layer tables, before any game thread
// and before the window opens.
void install_front_end_services();

// The settings to the renderer and the mixer, the controls, the texture
// hooks, the front end, the packs and the pictures; after the renderer.
void start_front_end(int argc, char** argv);

// The restart hand-off and the launcher. `disc` is what --iso, the hand-off
// or the launcher named (unset: not named). False when the user quit in the
// launcher.
bool choose_disc(const ProgramOptions& options, std::optional<std::string>* disc);
// The disc to open: the named one, else KV_ISO, else the default.
std::string resolved_disc(const std::optional<std::string>& disc);
// Whether resolved_disc comes from a name the user gave (--iso or KV_ISO)
// rather than from the default.
bool disc_is_named(const std::optional<std::string>& disc);
// The disc choose_disc will settle on, when no launcher is to choose one
// (--no-launcher, a quick load, a restart), or the one the user named (--iso
// or KV_ISO) that the launcher would start from; none when the launcher runs
// on a disc nobody named.
std::optional<std::string> disc_named_before_window(const ProgramOptions& options,
                                                    const std::optional<std::string>& disc);

// ---- The co-op mode and the views (coop_views_start.cpp) ----

// What the SDK emulation and the pad read ask of the co-op world and the
// views, and the game feature installers' bodies.
void install_coop_and_view_services();

// ---- The census (hook_census.cpp) ----

// Every hook table's slots by name with whether start-up filled them; one
// "Table.slot filled|empty" line each into `path`. False when the file cannot
// be written.
class HookCensus;
HookCensus program_hook_census();
bool write_hook_census(const char* path);

// ---- Shared by the files above ----

bool env_set(const char* name);
// The variable's value, or null when it is unset or empty.
const char* env_nonempty(const char* name);
bool file_exists(const char* path);
