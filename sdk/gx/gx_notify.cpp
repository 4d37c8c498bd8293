// The GX and VI notify hooks and their per-run diagnostics.
#include "sdk/gx/gx_notify.h"

#include "platform/log_line.h"
#include "sdk/gx/gx_hle.h"

#include <cmath>
#include <cstdlib>

#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/graphics/gather_pipe.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "platform/clock.h"
#include "sdk/upper_hooks.h"

// Passes the guest's draw-done, draw-sync, copy and video calls on to the emulated hardware and
// the host hook table, and marks certain position matrices with a player's half. Around these
// hooks sit the diagnostics, whose switches are read from the environment on first use and kept in
// state with their counters. hle_gx_copy_disp serves as the frame boundary: it prints the
// per-frame figures, clears the array upload totals that hle_gx_set_array adds to, and drives the
// movie cadence window. The guest frame and back-chain helpers are shared with the GXBegin hook.
GxArrayUploads gx_array_uploads;

namespace {

// Game addresses of this build that the diagnostics read.
constexpr uint32_t RENDER_WORLD_FLAG = 0x8037273C;
constexpr uint32_t GX_PROJECTION = 0x8032C090;
constexpr uint32_t GX_MODELVIEW = 0x8032C0D0;
constexpr uint32_t GX_MVIEW = 0x8032C060;
constexpr uint32_t MOVIE_PLAYING = 0x8032F06C;
constexpr uint32_t MOVIE_TEXTURE_FRAME = 0x8032F168;
constexpr uint32_t MOVIE_AUDIO_DECODED = 0x8032F1B4;
constexpr uint32_t MOVIE_AUDIO_OUT = 0x8032F1B8;
// The first of six words that lie 12 bytes apart; MOVIE_AUDIO_OUT is used as an index into them.
constexpr uint32_t MOVIE_AUDIO_VALID = 0x8032F174;
constexpr uint32_t LOADER_MANAGER = 0x803742A4;
constexpr uint32_t LOADER_ACTIVE_OFFSET = 2564;
// Return addresses of the game's draws that carry a half.
constexpr uint32_t SCREEN_FLASH_DRAW = 0x80023DA4;
constexpr uint32_t FOUND_OBJECT_DRAW_BEGIN = 0x8011A278;
constexpr uint32_t FOUND_OBJECT_DRAW_END = 0x8011B3FF;  // inclusive

// The game's ball code, whose draws and matrices KV_BALL_STATE_LOG follows.
constexpr uint32_t BALL_CODE_BEGIN = 0x8011DF10;
constexpr uint32_t BALL_CODE_END = 0x8011E38B;  // inclusive
constexpr int BALL_CHAIN_FRAMES = 24;
constexpr uint32_t BALL_POSMTX_LINES = 40;

constexpr uint32_t MATRIX_BYTES = 48;
constexpr uint32_t TILTED_LINES = 60;
constexpr double MEGABYTE = 1048576.0;

// Replaced whole by gx_notify_reset, including switches_read, so the next run reads the
// environment again.
struct GxNotifyState {
  bool switches_read;
  bool cutscene_diag;
  bool matrix_log;
  bool ball_log;
  bool glow_probe;
  uint64_t glow_first, glow_last;  // guest frames, inclusive
  uint32_t ball_posmtx_loads;
  uint64_t copy_disp_count;
  uint32_t last_render_world = 0x100;  // never seen
  uint32_t matrix_frames;
  uint32_t posmtx_loads;
  uint32_t posmtx_tilted;
  uint32_t tilted_lines;
  uint32_t retraces;
  // Movie cadence window.
  bool movie_window;
  uint64_t movie_window_start_ns;
  uint64_t movie_presents;
  uint64_t movie_texframe_changes;
  uint32_t movie_last_texframe;
  bool movie_texframe_seen;
};
GxNotifyState state;

// Must run before any switch in state is looked at, since they are all false after a reset. Later
// calls return at once.
void read_switches() {
  if (state.switches_read) return;
  state.switches_read = true;
  state.cutscene_diag = std::getenv("KV_CUTSCENE_DIAG") != nullptr;
  state.matrix_log = std::getenv("KV_MATRIX_LOG") != nullptr;
  state.ball_log = std::getenv("KV_BALL_STATE_LOG") != nullptr;
  unsigned long long first = 0, last = 0;
  const char* probe = std::getenv("KV_GLOW_PROBE");
  // Both numbers are needed: "100,160" probes guest frames 100 to 160, while "100" alone leaves
  // the probe off.
  if (probe != nullptr && std::sscanf(probe, "%llu,%llu", &first, &last) == 2) {
    state.glow_probe = true;
    state.glow_first = first;
    state.glow_last = last;
  }
}

// A code address is a guest return address only while its frame's words
// are; the walk stops at the first frame outside main memory.
bool guest_word_readable(Machine* m, uint32_t address) {
  uint32_t available = 0;
  // Eight bytes cover the two words the walk reads from a frame: the back chain at 0 and the saved
  // return address at 4.
  return (address & 0x80000000u) != 0 && guest_to_host(m, address, &available) != nullptr && available >= 8;
}

void matrix_dump(Machine* m, const char* name, uint32_t address, uint32_t count) {
  LogLine line("matrix");
  line.add("%s @0x%08X:", name, address);
  for (uint32_t i = 0; i < count; ++i) {
    if (i % 4 == 0) line.add("\n  ");
    line.add(" % .6g", double{mem_read_float(m, address + 4 * i)});
  }
  line.write();
}

bool every_60th_or_first(uint64_t count, uint64_t first) { return count <= first || count % 60 == 0; }

// Counts one present per GXCopyDisp and, separately, how often the movie's picture number changed.
// 60 presents with 30 changes mean that a picture stays for two presents on average. A window
// closes at the first present at least one second after its start, so the true length is printed
// with it.
void movie_cadence(Machine* m) {
  if (!hle_switches.movie_cadence_log) return;
  if (mem_read8(m, MOVIE_PLAYING) == 0) {
    state.movie_window = false;
    return;
  }
  uint64_t now = monotonic_ns();
  if (!state.movie_window) {
    state.movie_window = true;
    state.movie_window_start_ns = now;
    state.movie_presents = state.movie_texframe_changes = 0;
  }
  ++state.movie_presents;
  uint32_t texframe = mem_read32(m, MOVIE_TEXTURE_FRAME);
  // The first picture number seen has nothing to be compared with and is not counted as a change.
  if (state.movie_texframe_seen && texframe != state.movie_last_texframe) ++state.movie_texframe_changes;
  state.movie_last_texframe = texframe;
  state.movie_texframe_seen = true;
  uint64_t elapsed = now - state.movie_window_start_ns;
  if (elapsed < 1'000'000'000ull) return;
  uint32_t audio_out = mem_read32(m, MOVIE_AUDIO_OUT);
  uint32_t audio_valid = 0;
  for (uint32_t k = 0; k < 6; ++k) audio_valid += mem_read32(m, MOVIE_AUDIO_VALID + 12 * k);
  // The index comes from guest memory; a value above 5 would read past the six entries and reports
  // 0.
  uint32_t audio_out_valid = audio_out <= 5 ? mem_read32(m, MOVIE_AUDIO_VALID + 12 * audio_out) : 0;
  log_topic("movie-cadence",
            "seconds=%.3f presents=%llu texframe_changes=%llu last_texframe=%d audio_dec=%u "
            "audio_out=%u audio_valid=%u audio_out_valid=%u",
            static_cast<double>(elapsed) / 1e9, static_cast<unsigned long long>(state.movie_presents),
            static_cast<unsigned long long>(state.movie_texframe_changes), static_cast<int32_t>(texframe),
            mem_read32(m, MOVIE_AUDIO_DECODED), audio_out, audio_valid, audio_out_valid);
  state.movie_window_start_ns = now;
  state.movie_presents = state.movie_texframe_changes = 0;
}

// The matrix's three rows, each on a line of its own below the line's head.
void add_matrix_rows(Machine* m, LogLine& line, uint32_t address, int digits) {
  for (uint32_t row = 0; row < 3; ++row) {
    line.add("\n ");
    for (uint32_t col = 0; col < 4; ++col)
      line.add(" % .*g", digits, double{mem_read_float(m, address + 16 * row + 4 * col)});
  }
}

}  // namespace

uint64_t gx_guest_frame(Machine* m) { return m->cpu.tb / TB_TICKS_PER_FRAME; }

// Follows the PowerPC stack frames: the word at r1 points to the caller's frame, and the return
// address saved there lies 4 bytes in. Depth 0 follows one link, depth 2 three. At the entry of a
// function that has no frame yet, lr names its caller and depth 0 the caller of that one. The
// answer is 0 when a frame is unreadable.
uint32_t gx_back_chain_return(Machine* m, int depth) {
  uint32_t frame = m->cpu.gpr[1];
  for (int k = 0; k <= depth; ++k) {
    if (!guest_word_readable(m, frame)) return 0;
    frame = mem_read32(m, frame);
  }
  return guest_word_readable(m, frame) ? mem_read32(m, frame + 4) : 0;
}

bool gx_glow_probe_frame(Machine* m) {
  read_switches();
  const uint64_t frame = gx_guest_frame(m);
  return state.glow_probe && frame >= state.glow_first && frame <= state.glow_last;
}

// True when the call came from the ball code directly or through up to 24 frames. Each depth walks
// again from r1, at most 300 links in all, which is why the switch is tested first.
bool gx_ball_state_draw(Machine* m) {
  read_switches();
  if (!state.ball_log) return false;
  const auto in_ball_code = [](uint32_t address) {
    return address >= BALL_CODE_BEGIN && address <= BALL_CODE_END;
  };
  if (in_ball_code(m->cpu.lr)) return true;
  for (int depth = 0; depth < BALL_CHAIN_FRAMES; ++depth) {
    const uint32_t address = gx_back_chain_return(m, depth);
    if (address == 0) return false;
    if (in_ball_code(address)) return true;
  }
  return false;
}

void gx_notify_reset() {
  state = GxNotifyState{};
  gx_array_uploads = {};
}

// Marks a 3x4 matrix in the last word of each row, at bytes 12, 28 and 44, where the translation
// lies. With low_bytes just the lowest byte of each big-endian float is replaced, which barely
// moves an ordinary value, so the object stays in place. Without it the whole words are replaced
// and the translation is lost. A matrix with fewer than 48 mapped bytes is left untouched.
void tag_player_half(Machine* m, uint32_t address, uint32_t half, bool low_bytes) {
  uint32_t available = 0;
  uint8_t* host = guest_mirror_to_host(m, address, &available);
  if (host == nullptr || available < MATRIX_BYTES) return;
  const uint32_t tags[3] = {PLAYER_HALF_TAG_FIRST, PLAYER_HALF_TAG_SECOND + half, PLAYER_HALF_TAG_THIRD};
  const uint32_t offsets[3] = {12, 28, 44};
  for (int i = 0; i < 3; ++i) {
    uint8_t* word = host + offsets[i];
    if (low_bytes) {
      word[3] = static_cast<uint8_t>(tags[i]);
    } else {
      be_store32(word, tags[i]);
    }
  }
}

void hle_gx_set_draw_done(Machine* m) {
  sdk_camera_restore_held_list(m);
  schedule_pe_finish();
}

// The token is 16 bits wide, so the upper half of r3 is dropped.
void hle_gx_set_draw_sync(Machine* m) { set_pe_token(static_cast<uint16_t>(m->cpu.gpr[3])); }

void hle_gx_enable_break_pt(Machine*) { flush_pe_tokens(); }

void hle_ppc_mtwpar(Machine*) { gather_pipe_reset(); }

void hle_gx_copy_disp(Machine* m) {
  read_switches();
  if (state.cutscene_diag) {
    uint64_t count = ++state.copy_disp_count;
    uint32_t flag = mem_read8(m, RENDER_WORLD_FLAG);
    // Logs every frame while the flag is 0, each change, and every 60th frame. The initial 0x100
    // cannot equal a byte, so the first frame is logged too.
    if (flag == 0 || flag != state.last_render_world || count % 60 == 0) {
      log_topic("cutscene", "frame=%llu g_bRenderWorld=%u", static_cast<unsigned long long>(count), flag);
    }
    state.last_render_world = flag;
  }
  if (state.matrix_log) {
    uint32_t frame = ++state.matrix_frames;
    if (every_60th_or_first(frame, 20)) {
      log_topic("matrix", "---- frame %u ----", frame);
      matrix_dump(m, "gx_proj     ", GX_PROJECTION, 16);
      matrix_dump(m, "gx_modelview", GX_MODELVIEW, 12);
      matrix_dump(m, "gx_mview    ", GX_MVIEW, 12);
      log_topic("matrix", "posmtx loads=%u tilted=%u", state.posmtx_loads, state.posmtx_tilted);
      // Cleared only when printed, so the counts cover the frames since the last report: one frame
      // each up to frame 20, then 40 frames at frame 60 and 60 from there on.
      state.posmtx_loads = state.posmtx_tilted = 0;
    }
  }
  GxArrayUploads& uploads = gx_array_uploads;
  // The peak is taken before the totals are cleared and lasts until gx_notify_reset. Clearing does
  // not depend on the log switch, because the warning in hle_gx_set_array needs the sum of a
  // single frame.
  if (uploads.bytes > uploads.peak_bytes) uploads.peak_bytes = uploads.bytes;
  if (uploads.calls != 0 && hle_switches.gfx_log) {
    log_topic("gfx", "frame array uploads: calls=%u bytes=%llu (%.2f MB) peak=%.2f MB cap=8MB", uploads.calls,
              static_cast<unsigned long long>(uploads.bytes), static_cast<double>(uploads.bytes) / MEGABYTE,
              static_cast<double>(uploads.peak_bytes) / MEGABYTE);
  }
  uploads.bytes = 0;
  uploads.calls = 0;
  movie_cadence(m);
}

void hle_gx_copy_tex(Machine* m) {
  uint32_t available = 0;
  uint8_t* host = guest_to_host(m, m->cpu.gpr[3], &available);
  host_copy_tex(m->cpu.gpr[3], host);
}

void hle_gx_load_pos_mtx_imm(Machine* m) {
  // The return address tells which of the game's draws is loading the matrix. Tagging comes before
  // the logging below, so the logs show the matrix as tagged.
  uint32_t matrix = m->cpu.gpr[3], lr = m->cpu.lr;
  if (lr == SCREEN_FLASH_DRAW) {
    int32_t half = sdk_flash_half();
    if (half == 0 || half == 1) tag_player_half(m, matrix, static_cast<uint32_t>(half), false);
  }
  uint8_t player = 0;
  if (lr >= FOUND_OBJECT_DRAW_BEGIN && lr <= FOUND_OBJECT_DRAW_END && sdk_found_object_mark(&player))
    tag_player_half(m, matrix, player, true);

  read_switches();
  if (gx_glow_probe_frame(m)) {
    log_topic("glow", "posmtx lr 0x%08X idx %u (frame %llu)", lr, m->cpu.gpr[4],
              static_cast<unsigned long long>(gx_guest_frame(m)));
  }
  if (gx_ball_state_draw(m)) {
    const uint32_t load = ++state.ball_posmtx_loads;
    if (every_60th_or_first(load, BALL_POSMTX_LINES)) {
      LogLine line("ball-posmtx");
      line.add("load=%u guest-frame=%llu begin=%u addr=0x%08X pn=%u lr=0x%08X", load,
               static_cast<unsigned long long>(gx_guest_frame(m)), gx_host_path_begins(), matrix,
               m->cpu.gpr[4], lr);
      add_matrix_rows(m, line, matrix, 7);
      line.write();
    }
  }
  if (state.matrix_log) {
    ++state.posmtx_loads;
    // Elements 6 and 9 are row 1, column 2 and row 2, column 1, which a turn about the x axis
    // fills with its sine. Without scaling, 5 degrees give 0.087 twice, 0.174 in sum, and count as
    // tilted; 2 degrees give 0.070 and do not.
    float m12 = mem_read_float(m, matrix + 4 * 6), m21 = mem_read_float(m, matrix + 4 * 9);
    if (std::fabs(m12) + std::fabs(m21) > 0.1f) {
      ++state.posmtx_tilted;
      if (state.tilted_lines < TILTED_LINES) {
        ++state.tilted_lines;
        LogLine line("posmtx");
        line.add("id=%u TILTED:", m->cpu.gpr[4]);
        add_matrix_rows(m, line, matrix, 5);
        line.write();
      }
    }
  }
}

void hle_vi_wait_for_retrace(Machine* m) {
  // Counted even with the log off, so the printed number is the count of waits in this run.
  uint32_t count = ++state.retraces;
  if (!hle_switches.gfx_log || !every_60th_or_first(count, 12)) return;
  uint32_t manager = mem_read32(m, LOADER_MANAGER);
  uint32_t active = manager != 0 ? mem_read32(m, manager + LOADER_ACTIVE_OFFSET) : 0;
  LogLine line("gfx");
  line.add("retrace=%u async-manager=0x%08X active=0x%08X", count, manager, active);
  if (active != 0) {
    line.add(
        " entry=0x%08X file=0x%08X callback=0x%08X buffer=0x%08X size=%u position=%u phase=%u "
        "remaining=%u",
        active, mem_read32(m, active + 8), mem_read32(m, active + 12), mem_read32(m, active + 16),
        mem_read32(m, active + 20), mem_read32(m, active + 24), mem_read32(m, active + 32),
        mem_read32(m, active + 36));
  }
  line.write();
}

// Reads the guest's render mode: the TV mode word, then halfwords. Bytes 10 to 13, the display
// origin, are passed over. A null mode changes nothing on the host.
void hle_vi_configure(Machine* m) {
  uint32_t mode = m->cpu.gpr[3];
  if (mode == 0) return;
  uint32_t tv = mem_read32(m, mode);
  uint16_t fb_width = mem_read16(m, mode + 4), efb_height = mem_read16(m, mode + 6);
  uint16_t xfb_height = mem_read16(m, mode + 8), vi_width = mem_read16(m, mode + 14);
  uint16_t vi_height = mem_read16(m, mode + 16);
  host_vi_configure(tv, fb_width, efb_height, xfb_height, vi_width, vi_height);
  if (hle_switches.gfx_log) {
    log_topic("gfx", "VIConfigure mode=0x%08X tv=%u fb=%ux%u xfb=%u vi=%ux%u", mode, tv, fb_width, efb_height,
              xfb_height, vi_width, vi_height);
  }
}

// The dump mark is set before host_frame_end, so it still falls within the frame being shown.
void hle_vi_flush(Machine*) {
  host_vi_flush();
  fifo_dump_mark("present", 0, 0);
  host_frame_end();
}

// The mask turns a cached or uncached address into the physical one: 0x80500000 and 0xC0500000
// both become 0x00500000.
void hle_vi_set_next_frame_buffer(Machine* m) { host_vi_next_framebuffer(m->cpu.gpr[3] & 0x1FFFFFFF); }

void hle_vi_set_black(Machine* m) {
  host_vi_black(m->cpu.gpr[3] != 0);
  read_switches();
  if (state.cutscene_diag) {
    log_topic("cutscene", "VISetBlack black=%u lr=0x%08X", m->cpu.gpr[3] & 0xFF, m->cpu.lr);
  }
}
