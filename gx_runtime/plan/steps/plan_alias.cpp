// Texture-coordinate alias analysis; see plan_alias.h.
#include "gx_runtime/plan/steps/plan_alias.h"
#include "platform/log_line.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_set>

namespace gxruntime::plan {

namespace {

// Works out how far each texture-coordinate generator of a flat orthographic draw steps per screen
// pixel, takes whole wrap periods out of that step, and marks the TEV stages that still step far.
// plan_texgen_alias first applies the tests that cover the whole draw, then inverts the
// object-to-screen map once and handles the generators one by one. It reads the plan's position
// rows, viewport and samplers and edits the generator matrices in place, so all of these must be
// filled beforehand. The set of printed log lines is shared between threads under a mutex.
constexpr uint32_t kIdentityPostMatrix = 61;
constexpr size_t kMaxLoggedLines = 1999;

float word_float(uint32_t w) { return std::bit_cast<float>(w); }

// Lines already printed, shared by every plan thread.
std::mutex g_log_mutex;
// Call with g_log_mutex held: the returned set has no locking of its own.
std::unordered_set<std::string>& logged_lines() {
  static std::unordered_set<std::string> lines;
  return lines;
}

// The text itself is the key, so an identical line prints once per run. Once the set holds
// kMaxLoggedLines entries, new lines are dropped, which bounds both output and memory.
void log_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  auto& lines = logged_lines();
  if (lines.count(line) != 0 || lines.size() + 1 > kMaxLoggedLines) return;
  lines.insert(line);
  log_write_line(LogStream::Error, line);
}

bool stage_reads(const vantor::gfx::gxcore::TevStageConfig& t, uint32_t n) {
  return t.tex_enabled && t.texcoord == n;
}

// Distance after which a wrapped coordinate repeats, in texture widths or heights: 1 for repeat, 2
// for mirror because the second copy is reversed. 0 means there is no period to remove.
float wrap_period(uint8_t wrap) { return wrap == 1 ? 1.0f : (wrap == 2 ? 2.0f : 0.0f); }

}  // namespace

const AliasSwitches& alias_switches() {
  // The initialisers are positional, so their order must match the fields of AliasSwitches.
  static const AliasSwitches switches{std::getenv("DOL_GXCORE_NO_TEXGEN_ALIAS") != nullptr,
                                      std::getenv("DOL_GXCORE_NO_EFB_SNAP") != nullptr,
                                      std::getenv("DOL_GXCORE_TEXGEN_LOG") != nullptr};
  return switches;
}

void plan_texgen_alias(DrawPlan* plan, const DrawRecord& record, const AliasSwitches& sw,
                       AliasResult results[8]) {
  ShaderConfig& c = plan->shader;
  VertexShaderConstants& vc = plan->vertex_constants;
  const uint32_t count = std::min<uint32_t>(c.num_texgens, 8);
  const uint32_t stages = std::min<uint32_t>(c.num_tev_stages, 16);
  const float (*m)[4] = vc.posnormalmatrix;
  float p[6];
  for (int i = 0; i < 6; ++i) p[i] = word_float(record.state.projection[i]);
  const float sx = plan->viewport[0], sy = plan->viewport[1];

  // A non-null gate skips the whole draw and its text becomes each generator's result; the first
  // reason found is kept.
  const char* gate = nullptr;
  // The step per pixel is constant across the draw only under an orthographic projection (type 1)
  // with one position matrix for all vertices.
  if (sw.off || record.state.projection_type != 1 || c.vtx_posmtx || !plan->viewport_valid) {
    gate = ALIAS_SKIPPED_GATE;
  } else if (std::fabs(m[0][2]) > 1e-6f || std::fabs(m[1][2]) > 1e-6f) {
    gate = ALIAS_SKIPPED_Z;
  }
  // Screen pixels per object unit and its inverse.
  double jxx = double(sx) * p[0] * m[0][0], jxy = double(sx) * p[0] * m[0][1];
  double jyx = double(sy) * p[2] * m[1][0], jyy = double(sy) * p[2] * m[1][1];
  double det = jxx * jyy - jyx * jxy;
  if (gate == nullptr && std::fabs(det) <= 1e-9) gate = ALIAS_SKIPPED_DEGENERATE;
  double ixx = 0, ixy = 0, iyx = 0, iyy = 0, ox = 0, oy = 0;
  if (gate == nullptr) {
    // The inverse turns steps per pixel into steps in object space; the determinant test above
    // keeps these divisions from blowing up.
    ixx = jyy / det;
    ixy = -jxy / det;
    iyx = -jyx / det;
    iyy = jxx / det;
    // The fraction that moves the object origin onto a pixel centre.
    ox = 0.5 - (sx * (p[0] * m[0][3] + p[1]) + plan->viewport[3] - 342.0);
    oy = 0.5 - (sy * (p[2] * m[1][3] + p[3]) + plan->viewport[4] - 342.0);
  }

  for (uint32_t n = 0; n < count; ++n) {
    AliasResult r{gate != nullptr ? gate : ALIAS_ALIASED, 0, 0, 0.0f};
    const vantor::gfx::gxcore::TexGenConfig& g = c.texgens[n];
    float* srow = vc.texmatrices[3 * n];
    float* trow = vc.texmatrices[3 * n + 1];
    double derivative[4] = {};  // ds/dX, dt/dX, ds/dY, dt/dY
    bool examined = false;
    if (gate == nullptr) {
      // The rewrite needs s and t to be linear in the object position, through one matrix for the
      // whole draw.
      if (g.type != 0 || g.source != 0 || g.projected || (c.texmtx_from_vertex & (1u << n))) {
        r.text = ALIAS_SKIPPED_KIND;
      } else if (c.dual_tex && (g.post_mtx != kIdentityPostMatrix || g.normalize)) {
        // A post matrix or normalisation would change the coordinate after the rows edited here.
        r.text = ALIAS_SKIPPED_POST;
      } else {
        examined = true;
      }
    }
    if (examined) {
      float ps = 0.0f, pt = 0.0f;
      bool known = false, indirect = false, any = false;
      if (c.full_tev) {
        known = true;
        for (uint32_t k = 0; k < stages; ++k) {
          const auto& t = c.stages[k];
          if (!stage_reads(t, n)) continue;
          if (t.ind_active) {
            indirect = true;
            known = false;
            break;
          }
          const SamplerState& sampler = plan->samplers[t.texmap & 7];
          float s_period = wrap_period(sampler.wrap_s), t_period = wrap_period(sampler.wrap_t);
          // One pair of periods must suit all stages reading this generator, since they share its
          // matrix. The scan goes on after a mismatch because a later indirect stage must still
          // rule out snapping.
          if (s_period == 0.0f || t_period == 0.0f || (any && (s_period != ps || t_period != pt)))
            known = false;
          ps = s_period;
          pt = t_period;
          any = true;
        }
        known = known && any;
      }
      derivative[0] = srow[0] * ixx + srow[1] * iyx;
      derivative[2] = srow[0] * ixy + srow[1] * iyy;
      derivative[1] = trow[0] * ixx + trow[1] * iyx;
      derivative[3] = trow[0] * ixy + trow[1] * iyy;
      double whole[4] = {};
      double counts[4] = {};
      bool rewritten = false;
      if (known && ps != 0.0f) {
        const double period[4] = {ps, pt, ps, pt};
        bool any_whole = false;
        for (int i = 0; i < 4; ++i) {
          // With period 1, a step of 3.1 gives count 3 and leaves 0.1, while a step of 0.4 gives
          // count 0 and stays whole. With period 2, a step of 1.2 gives count 1 and leaves -0.8.
          counts[i] = std::round(derivative[i] / period[i]);
          whole[i] = counts[i] * period[i];
          any_whole = any_whole || whole[i] != 0.0f;
        }
        if (any_whole) {
          double rsx = derivative[0] - whole[0], rsy = derivative[2] - whole[2];
          double rtx = derivative[1] - whole[1], rty = derivative[3] - whole[3];
          // The steps left per pixel go back to object space through the forward map.
          srow[0] = static_cast<float>(rsx * jxx + rsy * jyx);
          srow[1] = static_cast<float>(rsx * jxy + rsy * jyy);
          // Dropping the whole periods also shifts the coordinate by a constant. This offset makes
          // up for it, so at a console pixel centre the new value differs from the old one by
          // whole periods only.
          srow[3] += static_cast<float>(ps * (counts[0] * ox + counts[2] * oy));
          trow[0] = static_cast<float>(rtx * jxx + rty * jyx);
          trow[1] = static_cast<float>(rtx * jxy + rty * jyy);
          trow[3] += static_cast<float>(pt * (counts[1] * ox + counts[3] * oy));
          rewritten = true;
        }
      }
      r.rewritten = rewritten ? 1 : 0;
      for (int i = 0; i < 4; ++i) {
        // Without a rewrite, whole is zero and this is the generator's full step.
        r.residual = std::max(r.residual, static_cast<float>(std::fabs(derivative[i] - whole[i])));
      }
      r.text = rewritten ? ALIAS_ALIASED : (known ? ALIAS_UNDER_HALF : ALIAS_UNKNOWN_PERIODS);
      // Rounding can leave up to half a period per pixel, so a rewritten generator may be snapped
      // too.
      if (!sw.no_snap && c.full_tev && !indirect && r.residual >= 0.25f) {
        for (uint32_t k = 0; k < stages; ++k) {
          if (stage_reads(c.stages[k], n)) c.stages[k].efb_snap = 1;
        }
        r.snapped = 1;
      }
    }
    // The logged derivatives are those before the rewrite, the rows those after it.
    if (sw.log && g.source == 0) {
      char head[160];
      std::snprintf(head, sizeof head, "%s%s, per pixel [%.3g %.3g | %.3g %.3g] left %.3g", r.text,
                    r.snapped ? " + snapped to EFB pixels" : "", derivative[0], derivative[2], derivative[1],
                    derivative[3], r.residual);
      char line[512];
      int used = std::snprintf(
          line, sizeof line,
          "[texgen] %s: tg%u type=%u proj=%u mtxidx=%u posidx=%u vp=%u rows=[%.4g %.4g %.4g %.4g | %.4g %.4g "
          "%.4g %.4g] pm=[%.4g %.4g | %.4g %.4g]",
          examined ? head : r.text, n, g.type, g.projected, (c.texmtx_from_vertex >> n) & 1u, c.vtx_posmtx,
          plan->viewport_valid, srow[0], srow[1], srow[2], srow[3], trow[0], trow[1], trow[2], trow[3],
          m[0][0], m[0][1], m[1][0], m[1][1]);
      // snprintf returns the length the full text would have had, or a negative value on failure,
      // hence the clamp to what the buffer holds.
      std::string text(line, static_cast<size_t>(std::clamp(used, 0, 511)));
      for (uint32_t k = 0; k < stages && c.full_tev; ++k) {
        const auto& t = c.stages[k];
        if (!stage_reads(t, n)) continue;
        char stage[48];
        std::snprintf(stage, sizeof stage, " s%umap%uwrap%u/%u%s", k, t.texmap,
                      plan->samplers[t.texmap & 7].wrap_s, plan->samplers[t.texmap & 7].wrap_t,
                      t.ind_active ? "ind" : "");
        text += stage;
      }
      if (text.size() > 511) text.resize(511);
      log_line(text);
    }
    if (results != nullptr) results[n] = r;
  }
}

}  // namespace gxruntime::plan
