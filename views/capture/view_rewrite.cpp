// The per-view copy of a captured frame. Main thread: its working sets and
// the mist counters are reused from run to run.
#include "views/capture/view_rewrite.h"

#include "platform/log_line.h"
#include "views/capture/draw_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace vantor::gfx {

namespace {

// Byte offsets in the gxcore vertex uniform block.
constexpr uint32_t kProjection = 96;
constexpr uint32_t kTextureMatrices = 160;
constexpr uint32_t kTextureMatrixBytes = 48;
constexpr uint32_t kPositionMatrixBytes = 48;
// The transform block's ten position matrices, 48 bytes apart from its start.
constexpr uint32_t kTransformPositionMatrices = 10;
// A block drawn by this many vertices or more is a model, not a sprite.
constexpr uint32_t kManyVertices = 17;

float f32(const std::vector<uint8_t>& bytes, size_t at) {
  float v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void put(std::vector<uint8_t>& bytes, size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }

Matrix4 projection_at(const std::vector<uint8_t>& bytes, uint32_t block) {
  Matrix4 p;
  std::memcpy(p.data(), bytes.data() + block + kProjection, sizeof p);
  return p;
}

void put_projection(std::vector<uint8_t>& bytes, uint32_t block, const Matrix4& p) {
  std::memcpy(bytes.data() + block + kProjection, p.data(), sizeof p);
}

bool perspective(const Matrix4& p) { return p[14] == -1.0f && p[15] == 0.0f; }

// Every vertex lands at x = 2, outside the screen.
constexpr Matrix4 kHidden = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

bool fits(uint32_t offset, uint32_t size, size_t limit) { return uint64_t(offset) + size <= limit; }

// What the run keeps of one vertex block.
struct Block {
  uint32_t offset = 0;
  bool overlay = true;  // every draw of the block is a plain flat overlay
  bool right = false;   // an overlay draw starts right of the screen
  bool beyond = false;  // ... beyond x 6000
  bool many = false;    // ... has many vertices
  bool chain = false;
  bool has_turn = false;
  std::array<float, 4> turn{};
  std::vector<std::array<float, 2>> centres;
};

// The working sets, kept across runs for their memory.
struct Work {
  std::vector<Block> blocks;
  size_t used = 0;
  std::unordered_map<uint32_t, size_t> index;
  std::unordered_set<uint32_t> visited;

  void begin() {
    used = 0;
    index.clear();
    visited.clear();
  }
  // The block at `offset`, made on its first use.
  Block& block(uint32_t offset, bool* first) {
    const auto [it, inserted] = index.try_emplace(offset, used);
    *first = inserted;
    if (!inserted) return blocks[it->second];
    if (used == blocks.size()) blocks.emplace_back();
    Block& b = blocks[used++];
    std::vector<std::array<float, 2>> centres = std::move(b.centres);
    centres.clear();
    b = Block{};
    b.offset = offset;
    b.centres = std::move(centres);
    return b;
  }
};

Work& work() {
  static Work w;
  return w;
}

// The mist counters and the log's state. Main thread.
struct MistLog {
  MistCounters counters;
  uint32_t last_frame = 0;
  bool printed = false;
  int8_t on = -1;  // not read yet
};

MistLog& mist_log() {
  static MistLog log;
  return log;
}

bool fog_log_on() {
  MistLog& log = mist_log();
  if (log.on < 0) {
    const char* fog = std::getenv("KV_FOG_LOG");
    const bool fog_on = fog != nullptr && std::strcmp(fog, "0") != 0;
    log.on = fog_on || std::getenv("KV_COOP_LOG") != nullptr ? 1 : 0;
  }
  return log.on == 1;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A room section's tag on a position matrix: 0xA0 player 2's, 0xA1 the room
// in play's, 0xA2 another room's; 0 without one.
uint8_t section_tag(const std::vector<uint8_t>& bytes, uint32_t at) {
  const uint8_t* m = bytes.data() + at;
  if (m[12] != 0xD2 || m[44] != 0xE5 || m[28] < 0xA0 || m[28] > 0xA2) return 0;
  return m[28];
}

// Classifies the overlays, finds the flare chains and rewrites the
// projections of every block the draws use.
void rewrite_projections(const ViewRewrite& r, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out,
                         uint32_t length) {
  Work& w = work();
  const Matrix4* main_projection = nullptr;
  Matrix4 main{};
  for (const CapturedDraw& d : *r.draws) {
    const uint32_t v = d.vertex_offset;
    if (!fits(v, kVertexBlockSize, length) || !fits(v, kVertexBlockSize, payload.size())) continue;
    bool first = false;
    Block& b = w.block(v, &first);
    const Matrix4 p = projection_at(payload, v);
    if (main_projection == nullptr && perspective(p)) {
      main = p;
      main_projection = &main;
    }
    const bool overlay = p[15] == 1.0f && d.whole_screen == 0 && d.adds_light == 0;
    b.overlay = first ? overlay : b.overlay && overlay;
    if (!overlay) continue;
    b.centres.push_back({(d.bounds[0] + d.bounds[2]) * 0.5f, (d.bounds[1] + d.bounds[3]) * 0.5f});
    if (d.bounds[0] > 1.0f) b.right = true;
    if (d.bounds[0] > p[0] * 6000.0f + p[3]) b.beyond = true;
    if (d.vertex_count >= kManyVertices) b.many = true;
  }

  // Lens flares: three or more sprites of one block strung along the line
  // from the screen centre turn with the view as one.
  for (size_t i = 0; i < w.used; ++i) {
    Block& b = w.blocks[i];
    if (b.centres.size() < 3 || b.many) continue;
    std::array<float, 2> far = b.centres[0];
    float far_length = std::hypot(far[0], far[1]);
    for (const auto& c : b.centres) {
      const float l = std::hypot(c[0], c[1]);
      if (l > far_length) {
        far = c;
        far_length = l;
      }
    }
    if (far_length < 0.2f) continue;
    const bool on_line = std::all_of(b.centres.begin(), b.centres.end(), [&](const auto& c) {
      return std::fabs(c[0] * far[1] - c[1] * far[0]) / far_length < 0.08f;
    });
    if (!on_line) continue;
    b.chain = true;
    b.overlay = false;
    if (r.corner_turn == nullptr || main_projection == nullptr) continue;
    // The anchor: the sprite with the most others close around it.
    size_t best = 0, best_count = 0;
    for (size_t k = 0; k < b.centres.size(); ++k) {
      size_t count = 0;
      for (const auto& c : b.centres)
        if (std::fabs(c[0] - b.centres[k][0]) <= 0.03f && std::fabs(c[1] - b.centres[k][1]) <= 0.03f) ++count;
      if (count > best_count) {
        best = k;
        best_count = count;
      }
    }
    std::array<float, 4> turn{};
    if (!r.corner_turn(b.centres[best][0], b.centres[best][1], *main_projection, r.view, &turn)) turn = {};
    b.turn = turn;
    b.has_turn = true;
  }

  for (size_t i = 0; i < w.used; ++i) {
    const Block& b = w.blocks[i];
    Matrix4 p = projection_at(out, b.offset);
    if (perspective(p)) {
      if (r.view_matrix != nullptr) put_projection(out, b.offset, r.view_matrix(p, r.view));
    } else if (b.chain && b.has_turn) {
      const auto& m = b.turn;
      if (m == std::array<float, 4>{}) {
        put_projection(out, b.offset, kHidden);
      } else {
        Matrix4 q = p;
        for (int c = 0; c < 4; ++c) {
          q[c] = m[0] * p[c] + m[1] * p[4 + c];
          q[4 + c] = m[2] * p[c] + m[3] * p[4 + c];
        }
        put_projection(out, b.offset, q);
      }
    } else if (b.overlay && r.view_index == 0 && b.beyond) {
      // Player 1's half while player 2 has the screen: drawn 8192 to the right.
      p[3] -= 8192.0f * p[0];
      put_projection(out, b.offset, p);
    } else if (b.overlay && r.view1 != 0 && b.right) {
      // Player 2's half: drawn 4096 to the right.
      p[3] -= 4096.0f * p[0];
      put_projection(out, b.offset, p);
    } else if (b.overlay && r.hide != 0) {
      put_projection(out, b.offset, kHidden);
    }
  }
}

void print_mist_log(const SplitCornerContext& c) {
  MistLog& log = mist_log();
  MistCounters& n = log.counters;
  if (!fog_log_on()) return;
  if (log.printed && c.frame >= log.last_frame && c.frame - log.last_frame < 600) return;
  log_topic(
      "fog-view",
      "frame %u: %u mist rows rewritten (view 0 %u, view 1 %u), %u left as the game camera's (view 0 %u, "
      "view 1 %u), %u not matched; rows of the room in play %u, of player 2's room %u (%u with both "
      "rooms' band: %u by the view mark); self-test residual %.6f%s (rewritten rows against the view's "
      "projection, %u tested), back axis off unit by %.6f%s, match %.6f; %u band-shaped rows not of the "
      "draw's camera; over %u view builds (c2 %.3f %.3f %.3f, d %.1f %.1f)",
      c.frame, n.rewritten[0] + n.rewritten[1], n.rewritten[0], n.rewritten[1], n.left[0] + n.left[1],
      n.left[0], n.left[1], n.not_matched, n.room_in_play, n.player2_room, n.both_bands, n.by_view_mark,
      double(n.residual), n.residual > 0.001f ? " LARGE" : "", n.tested, double(n.back_off),
      n.back_off > 0.0001f ? " LARGE" : "", double(n.match), n.band_shaped, n.builds, double(c.position[0]),
      double(c.position[1]), double(c.position[2]), double(c.band_a), double(c.band_b));
  n = MistCounters{};
  log.last_frame = c.frame;
  log.printed = true;
}

// The game's mist rows give a texture coordinate that is the depth along
// the game camera, scaled by 1/s and offset by a room's band: re-aimed here
// at the view's camera with the band of the room they belong to.
void rewrite_mist_rows(const ViewRewrite& r, const std::vector<uint8_t>& payload,
                       const std::vector<uint8_t>& source, std::vector<uint8_t>& out, uint32_t length) {
  const SplitCornerContext& c = *r.context;
  MistCounters& n = mist_log().counters;
  const float s = c.scale;
  const float* B = c.back.data();
  const float* e = c.eye.data();
  const float* p = c.position.data();
  const uint32_t view = uint32_t(r.view_index);
  ++n.builds;
  n.back_off = std::max(n.back_off, std::fabs(std::sqrt(dot3(B, B)) - 1.0f));
  const bool game_camera =
      B[0] == 0.0f && B[1] == 0.0f && B[2] == 1.0f && e[0] == 0.0f && e[1] == 0.0f && e[2] == 0.0f;
  const float pz = p[2];
  const float pb = dot3(p, B);
  Work& w = work();
  w.visited.clear();
  for (const CapturedDraw& d : *r.draws) {
    const uint32_t v = d.vertex_offset;
    if (!fits(v, kVertexBlockSize, source.size()) || !fits(v, kVertexBlockSize, length) ||
        !fits(v, kVertexBlockSize, payload.size()))
      continue;
    if (!w.visited.insert(v).second) continue;
    const float m20 = f32(source, v + 32), m21 = f32(source, v + 36), m22 = f32(source, v + 40);
    const float m23 = f32(source, v + 44);
    const float t = std::max({std::fabs(m20), std::fabs(m21), std::fabs(m22)}) / s;
    if (t <= 1e-9f) continue;
    const float eps = 0.001f * t;
    const uint8_t tag = section_tag(source, v);
    const Matrix4 projection = projection_at(payload, v);
    const bool persp = perspective(projection);
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t row = v + kTextureMatrices + k * kTextureMatrixBytes;
      const float r0[4] = {f32(source, row), f32(source, row + 4), f32(source, row + 8),
                           f32(source, row + 12)};
      const bool mist = std::fabs(r0[0] + m20 / s) <= eps && std::fabs(r0[1] + m21 / s) <= eps &&
                        std::fabs(r0[2] + m22 / s) <= eps;
      if (!mist) {
        const float r12 = f32(source, row + 24);
        const float r10 = f32(source, row + 16), r11 = f32(source, row + 20);
        if (r12 > 0.0005f && r12 < 0.05f && std::fabs(r10) + std::fabs(r11) <= 0.001f * r12 &&
            (r0[0] != 0.0f || r0[1] != 0.0f || r0[2] != 0.0f || r0[3] != 0.0f))
          ++n.band_shaped;
        continue;
      }
      // Which room's band the row carries.
      auto band_error = [&](float band, bool* matches) {
        const float error = std::fabs(r0[3] * s + m23 + pz * band);
        *matches = std::isfinite(band) && error <= 0.001f * (std::fabs(pz * band) + std::fabs(m23)) + 0.01f;
        return error;
      };
      bool match_a = false, match_b = false;
      const float error_a = band_error(c.band_a, &match_a);
      const float error_b = band_error(c.band_b, &match_b);
      if (!match_a && !match_b) {
        ++n.not_matched;
        continue;
      }
      bool chose_b = match_b && (!match_a || error_b < error_a);
      if (match_a && match_b && c.band_a != c.band_b) {
        ++n.both_bands;
        if (tag != 0) {
          chose_b = tag != 0xA1;
          ++n.by_view_mark;
        } else {
          chose_b = false;
        }
      }
      n.match = std::max(n.match, chose_b ? error_b : error_a);
      ++(chose_b ? n.player2_room : n.room_in_play);
      if (game_camera) {
        ++n.left[view];
        continue;
      }
      const float band = chose_b ? c.band_b : c.band_a;
      // The position matrix as this copy draws it: columns c0-c2, translation T.
      float col[3][3], T[3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) col[j][i] = f32(payload, v + uint32_t(i * 16 + j * 4));
        T[i] = f32(payload, v + uint32_t(i * 16 + 12));
      }
      const float written[4] = {-dot3(B, col[0]) / s, -dot3(B, col[1]) / s, -dot3(B, col[2]) / s,
                                (dot3(B, e) - dot3(B, T) - band * pb) / s};
      for (int j = 0; j < 4; ++j) put(out, row + uint32_t(j) * 4, written[j]);
      ++n.rewritten[view];
      if (!persp || r.view_matrix == nullptr) continue;
      // The self-test: the row against the view's own depth (its projection's
      // w) at the block's origin and one unit along each of its axes.
      const Matrix4 vp = r.view_matrix(projection, r.view);
      for (int q = -1; q < 3; ++q) {
        float at[3] = {T[0], T[1], T[2]};
        if (q >= 0)
          for (int i = 0; i < 3; ++i) at[i] += col[q][i];
        const float depth = vp[12] * at[0] + vp[13] * at[1] + vp[14] * at[2] + vp[15];
        const float expected = (depth - band * pb) / s;
        const float got = written[3] + (q >= 0 ? written[q] : 0.0f);
        n.residual = std::max(n.residual, std::fabs(got - expected) / std::max(1.0f, std::fabs(expected)));
      }
      ++n.tested;
    }
  }
  print_mist_log(c);
}

// Draws of a room section that belongs to the other view (or to neither)
// collapse to a point.
void remove_other_sections(const ViewRewrite& r, const std::vector<uint8_t>& source,
                           std::vector<uint8_t>& out, uint32_t length) {
  auto zero_if_tagged = [&](uint32_t at) {
    float m[12];
    std::memcpy(m, source.data() + at, sizeof m);
    if (captured_draw_matches_pattern(r.view_index, m)) std::memset(out.data() + at, 0, kPositionMatrixBytes);
  };
  for (const CapturedDraw& d : *r.draws) {
    if (fits(d.vertex_offset, kVertexBlockSize, source.size()) &&
        fits(d.vertex_offset, kVertexBlockSize, length))
      zero_if_tagged(d.vertex_offset);
    if (fits(d.transform_offset, kTransformBlockSize, source.size()) &&
        fits(d.transform_offset, kTransformBlockSize, length))
      for (uint32_t k = 0; k < kTransformPositionMatrices; ++k)
        zero_if_tagged(d.transform_offset + k * kPositionMatrixBytes);
  }
}

}  // namespace

std::shared_ptr<std::vector<uint8_t>> capture_replay_for_view(const ViewRewrite& rewrite) {
  if (rewrite.payload == nullptr || rewrite.draws == nullptr) return nullptr;
  const std::vector<uint8_t>& payload = *rewrite.payload;
  const std::vector<uint8_t>& source = rewrite.source != nullptr ? *rewrite.source : payload;
  const uint32_t length = (rewrite.uniform_bytes + 3u) & ~3u;
  std::shared_ptr<std::vector<uint8_t>> copy = draw_capture_buffer(length);
  std::vector<uint8_t>& out = *copy;
  std::fill(out.begin(), out.end(), uint8_t(0));
  const size_t kept = std::min<size_t>(payload.size(), length);
  if (kept != 0) std::memcpy(out.data(), payload.data(), kept);

  work().begin();
  rewrite_projections(rewrite, payload, out, length);
  const bool split_view = rewrite.view_index == 0 || rewrite.view_index == 1;
  if (split_view && rewrite.context != nullptr && rewrite.context->enabled == 1 &&
      rewrite.context->scale > 0.0f)
    rewrite_mist_rows(rewrite, payload, source, out, length);
  if (split_view) remove_other_sections(rewrite, source, out, length);
  return copy;
}

MistCounters mist_counters() { return mist_log().counters; }

void view_rewrite_reset() { mist_log() = MistLog{}; }

}  // namespace vantor::gfx
