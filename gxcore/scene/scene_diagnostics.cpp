// The frame-draws, glow and draw-dump logs.
#include "gxcore/scene/scene_diagnostics.h"

#include <cmath>
#include <cstdlib>
#include <format>
#include <map>
#include <string>

#include "gxcore/scene/scene_bookkeeping.h"
#include "platform/log_line.h"

namespace vantor::gfx::gxcore {
namespace {

// An unset variable and text that does not start with a number both give 0, which the callers take
// as off. Where unsigned long is wider than 32 bits, 4294967296 is clamped to 4294967295 and does
// not wrap to 0.
uint32_t env_number(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return 0;
  const unsigned long n = std::strtoul(v, nullptr, 10);
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Main thread only.
struct Diagnostics {
  bool read = false;
  bool frame_draws_on = false;
  bool glow_on = false;
  uint32_t dump_from = 0;
  uint32_t dump_every = 0;

  // A separate flag because 0 is a valid frame number, so draws_frame alone cannot tell whether a
  // frame has been collected.
  bool draws_started = false;
  uint32_t draws_frame = 0;
  std::string draws_text, older_text;
  int32_t flats = 0, older_flats = 0;
  int32_t reports = 0;

  bool runs_started = false;
  uint32_t runs_frame = 0;
  std::string runs_text;
  char run_kind = 0;
  uint32_t run_length = 0;  // 0: no run open

  bool blends_started = false;
  uint32_t blends_frame = 0;
  std::map<uint32_t, uint32_t> blends;
  uint32_t glow_draws = 0;

  uint32_t dump_frame = 0;
  bool dump_fixed = false;
  // Key of the light block printed last, so that draws sharing it do not repeat the eight light
  // lines.
  uint64_t dumped_shared_key = 0;
};

Diagnostics& diag() {
  static Diagnostics d;
  // The environment is read once, at first use. For the two log switches the presence of the
  // variable counts, so even an empty value turns them on.
  if (!d.read) {
    d.read = true;
    d.frame_draws_on = std::getenv("VANTOR_SHADOW_FRAMEDRAWS") != nullptr;
    d.glow_on = std::getenv("VANTOR_GLOW_LOG") != nullptr;
    d.dump_from = env_number("VANTOR_DRAW_DUMP");
    d.dump_every = env_number("VANTOR_DRAW_DUMP_EVERY");
  }
  return d;
}

void dump_draw(Diagnostics& d, const DrawPlan& plan, const DrawFacts& facts) {
  const ShaderConfig& s = plan.shader;
  float lo[3] = {}, hi[3] = {};
  gxcore_draw_view_bounds(plan, lo, hi);
  const DrawTextureImage& t = plan.single_texture;
  log_topic_out("draw",
                "f=%u nrm=%u skin=%u lit=%u mask=%02X/%02X blend=%u sub=%u %u/%u z=%u/%u/%u col=%u "
                "tex=%ux%u@%08X fmt=%u verts=%u persp=%d view x %.0f..%.0f y %.0f..%.0f z %.0f..%.0f off=%d",
                facts.frame, s.vtx_normal, s.vtx_posmtx, s.lighting_on, s.channels[0].light_mask,
                s.channels[1].light_mask, s.blend_enable, s.blend_subtract, s.blend_src, s.blend_dst,
                s.depth_test, s.depth_write, s.depth_func, s.color_write, t.width, t.height, t.address,
                t.format, plan.vertex_count, facts.perspective ? 1 : 0, lo[0], hi[0], lo[1], hi[1], lo[2],
                hi[2], facts.offscreen ? 1 : 0);
  // The lights follow only for a lit draw whose shared block differs from the one printed last.
  // Two blocks used in turn are therefore printed each time they change over.
  if (s.lighting_on == 0 || plan.shared_constants == nullptr ||
      plan.shared_constants_key == d.dumped_shared_key) {
    return;
  }
  for (int i = 0; i < 8; ++i) {
    const Light& l = plan.shared_constants->lights[i];
    log_topic_out("draw",
                  "  light %d colour %d %d %d cos %.3f %.3f %.3f dist %.5f %.5f %.7f pos %.0f %.0f %.0f dir "
                  "%.2f %.2f %.2f",
                  i, l.color[0], l.color[1], l.color[2], l.cosatt[0], l.cosatt[1], l.cosatt[2], l.distatt[0],
                  l.distatt[1], l.distatt[2], l.pos[0], l.pos[1], l.pos[2], l.dir[0], l.dir[1], l.dir[2]);
  }
  d.dumped_shared_key = plan.shared_constants_key;
}

}  // namespace

// This also clears the read flag, so the next call reads the environment again.
void gxcore_reset_scene_diagnostics() { diag() = Diagnostics{}; }

// Collects one short code per draw and judges a frame only when the first draw of another frame
// arrives; the last frame of a run is thus never reported.
void gxcore_log_frame_draws(const DrawPlan& plan, const DrawFacts& facts, bool flat) {
  Diagnostics& d = diag();
  if (!d.frame_draws_on) return;
  if (!d.draws_started || facts.frame != d.draws_frame) {
    if (d.draws_started) {
      // Only a change in the number of flats is worth a report, for example 3 after 2, and at most
      // 12 reports are printed. The first finished frame is compared with a count of 0 and an
      // empty text.
      if (d.flats != d.older_flats && d.reports < 12) {
        log_topic_out("framedraws", "frame %u flats %d: %s", d.draws_frame - 1, d.older_flats,
                      d.older_text.c_str());
        log_topic_out("framedraws", "frame %u flats %d: %s", d.draws_frame, d.flats, d.draws_text.c_str());
        ++d.reports;
      }
      d.older_text = std::move(d.draws_text);
      d.older_flats = d.flats;
    }
    // Needed after the move above, which leaves the string valid but with unspecified contents.
    d.draws_text.clear();
    d.flats = 0;
    d.draws_started = true;
    d.draws_frame = facts.frame;
  }
  const ShaderConfig& s = plan.shader;
  // A lit, textured perspective draw with 120 vertices that writes colour but not alpha adds "
  // Pc-ltv120".
  d.draws_text += std::format(" {}{}{}{}{}v{}", facts.perspective ? 'P' : 'O', s.color_write != 0 ? 'c' : '-',
                              s.alpha_write != 0 ? 'a' : '-', s.lighting_on != 0 ? 'l' : '-',
                              plan.single_texture.valid != 0 ? 't' : '-', plan.vertex_count);
  if (facts.offscreen) d.draws_text += "off";
  if (flat) ++d.flats;
}

// Joins neighbouring draws of the same projection kind into runs: P P P O O P becomes "P3 O2 P1".
// The last run is still open when the frame changes, so the log line adds it separately. Only
// frames divisible by 60 are printed.
void gxcore_log_glow_runs(const DrawFacts& facts) {
  Diagnostics& d = diag();
  if (!d.glow_on) return;
  if (!d.runs_started || facts.frame != d.runs_frame) {
    if (d.runs_started && d.runs_frame % 60 == 0 && d.run_length != 0) {
      log_topic_out("glow", "frame=%u runs%s %c%u", d.runs_frame, d.runs_text.c_str(), d.run_kind,
                    d.run_length);
    }
    d.runs_text.clear();
    d.run_length = 0;
    d.runs_started = true;
    d.runs_frame = facts.frame;
  }
  const char kind = facts.perspective ? 'P' : 'O';
  if (d.run_length != 0 && kind != d.run_kind) {
    d.runs_text += std::format(" {}{}", d.run_kind, d.run_length);
    d.run_length = 0;
  }
  d.run_kind = kind;
  ++d.run_length;
}

void gxcore_scene_after_pipelines(const DrawPlan& plan, const DrawFacts& facts, bool glow_pipeline) {
  Diagnostics& d = diag();
  if (d.dump_from != 0) {
    // The first draw at or after dump_from fixes the frame, since that exact number may bring no
    // draw. With a start of 100, a first draw at 103 and a step of 50, frames 103, 153 and 203 are
    // dumped; step 0 dumps only 103.
    if (!d.dump_fixed && facts.frame >= d.dump_from) {
      d.dump_fixed = true;
      d.dump_frame = facts.frame;
    }
    bool dump = d.dump_fixed && facts.frame == d.dump_frame;
    if (!dump && d.dump_fixed && d.dump_every != 0 && facts.frame > d.dump_frame) {
      dump = (facts.frame - d.dump_frame) % d.dump_every == 0;
    }
    if (dump) dump_draw(d, plan, facts);
  }
  if (!d.glow_on) return;
  if (!d.blends_started || facts.frame != d.blends_frame) {
    // The counts are printed when the next frame's first draw arrives here, and only for frames
    // divisible by 60; other frames are counted and discarded.
    if (d.blends_started && d.blends_frame % 60 == 0) {
      std::string text;
      for (const auto& [key, count] : d.blends) {
        text += std::format(" {}:{}/{}={}", key >> 16, (key >> 8) & 0xFF, key & 0xFF, count);
      }
      log_topic_out("glow", "frame=%u glow=%u blends(en:src/dst)%s", d.blends_frame, d.glow_draws,
                    text.c_str());
    }
    d.blends.clear();
    d.glow_draws = 0;
    d.blends_started = true;
    d.blends_frame = facts.frame;
  }
  const ShaderConfig& s = plan.shader;
  // Packs the blend state into one map key: enable 1, source 4 and destination 5 give 0x10405,
  // which the log above unpacks as 1:4/5.
  ++d.blends[(uint32_t{s.blend_enable} << 16) | (uint32_t{s.blend_src} << 8) | s.blend_dst];
  if (glow_pipeline) ++d.glow_draws;
}

}  // namespace vantor::gfx::gxcore
