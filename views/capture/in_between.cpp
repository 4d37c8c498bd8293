// The pairing of two captured frames' draws, the plausibility tests of what
// moved, and the interpolated uniform copies. Main thread.
#include "views/capture/in_between.h"

#include "views/capture/draw_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vantor::gfx {

namespace {

// Vertex uniform block: position and normal matrix rows, the projection and
// eight texture matrices.
constexpr uint32_t kPositionBytes = 48;
// The position matrix and the normal rows together. The pairing compares just the first 48 bytes,
// but a blend covers all 96, so the normals follow the position under one change bit.
constexpr uint32_t kPositionNormalBytes = 96;
constexpr uint32_t kProjection = 96;
constexpr uint32_t kTextureMatrices = 160;
// Transform uniform block.
constexpr uint32_t kPositionMatrices = 10;
constexpr uint32_t kTextureMatrixStart = 480;
// Ten position matrices of 48 bytes end at 480, where these begin; eleven of them end at 1008,
// short of the lights at 1024.
constexpr uint32_t kTransformTextureMatrices = 11;
constexpr uint32_t kLights = 1024;
constexpr uint32_t kLightCount = 8;
constexpr uint32_t kLightSize = 80;
constexpr uint32_t kLightPosition = 48;
constexpr uint32_t kLightDirection = 64;
constexpr uint32_t kPostRows = 1664;
// The lights end at 1024 + 8 * 80 = 1664, where the rows begin. 21 groups of 48 bytes and one of
// 16 make 1024 bytes, so the last row ends at 2688.
constexpr uint32_t kPostGroups = 22;  // of three rows, the last of one
constexpr uint32_t kMatrixBytes = 48;

constexpr uint32_t kNoPair = 0xFFFFFFFFu;

// One previous draw under one of its keys. Ties sort by index, so draws with equal keys stay in
// recorded order and the n-th entry of a key is its n-th draw.
struct KeyEntry {
  uint64_t key;
  uint32_t index;
  bool operator<(const KeyEntry& other) const {
    return key != other.key ? key < other.key : index < other.index;
  }
};

// Kept across runs so that their memory is reused.
struct Work {
  std::vector<KeyEntry> by_geometry, by_state;
  // One flag for each previous draw, shared by both pairing passes, so that a draw taken by
  // geometry can't be taken again by state.
  std::vector<uint8_t> used;
  std::vector<uint32_t> pair;
  std::vector<uint8_t> by_state_pair;
  // Which repeat of its state key each current draw is, counted over all draws, not just those
  // that geometry left unpaired.
  std::vector<uint32_t> state_occurrence;
  std::vector<VertexChange> vertex_changes;
  std::vector<TransformChange> transform_changes;
  std::unordered_map<uint64_t, uint32_t> state_counts, geometry_counts;
  // Current block offsets already looked at. Draws may share a block, and a second visit would
  // count its moves twice and list it twice.
  std::unordered_set<uint32_t> vertex_visited, transform_visited;
};

Work& work() {
  static Work w;
  return w;
}

// Copies `count` floats, not bytes; memcpy spares the payload from having to be aligned for
// floats.
void load(const uint8_t* bytes, float* out, uint32_t count) { std::memcpy(out, bytes, count * 4); }

uint32_t post_rows(uint32_t group) { return group + 1 < kPostGroups ? 3 : 1; }

// Pairs each current draw that has no pair yet with the `occurrence`-th
// previous draw of the same key, when that one is free.
void pair_by(const std::vector<KeyEntry>& sorted, uint64_t key, uint32_t occurrence, uint32_t current,
             Work& w, bool by_state, uint32_t* pairs) {
  // Index 0 is the smallest possible, so this lands on the key's first entry if the key exists.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), KeyEntry{key, 0});
  if (uint64_t(sorted.end() - it) <= occurrence) return;
  it += occurrence;
  // The step may have run into the next key: with two entries for a key, occurrence 2 lands just
  // past them. A taken draw isn't replaced by another of the same key; the current draw stays
  // without a pair.
  if (it->key != key || w.used[it->index] != 0) return;
  w.used[it->index] = 1;
  w.pair[current] = it->index;
  w.by_state_pair[current] = by_state ? 1 : 0;
  ++*pairs;
}

// Blends float by float, without making a rotation orthonormal again, which is why the tests below
// let only small moves through. `t` of 0 gives the previous value.
void interpolate(uint8_t* out, const uint8_t* previous, const uint8_t* current, uint32_t floats, float t) {
  for (uint32_t i = 0; i < floats; ++i) {
    float a, b;
    std::memcpy(&a, previous + i * 4, 4);
    std::memcpy(&b, current + i * 4, 4);
    const float v = a + (b - a) * t;
    std::memcpy(out + i * 4, &v, 4);
  }
}

}  // namespace

// Compares the largest change of a rotation element with the largest element of either matrix. A
// turn of 10 degrees from the identity changes an element by 0.174: too much for a pair found by
// state (0.15), fine for one found by geometry (0.35).
bool in_between_matrix_test(const float a[12], const float b[12], bool by_state) {
  float h = 0.0f, m = 0.0f;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const float x = a[r * 4 + c], y = b[r * 4 + c];
      h = std::max(h, std::fabs(x - y));
      m = std::max({m, std::fabs(x), std::fabs(y)});
    }
  }
  if (!(h <= (by_state ? 0.15f : 0.35f) * m)) return false;
  float d2 = 0.0f, a2 = 0.0f, b2 = 0.0f;
  for (int r = 0; r < 3; ++r) {
    const float ta = a[r * 4 + 3], tb = b[r * 4 + 3];
    d2 += (ta - tb) * (ta - tb);
    a2 += ta * ta;
    b2 += tb * tb;
  }
  // Both sides are squared, so 0.04 and 0.25 stand for 0.2 and 0.5 of the longer translation: at
  // length 100, a move of 20 or 50. The small term lets translations near zero differ by about
  // 0.001.
  return d2 <= std::max(a2, b2) * (by_state ? 0.04f : 0.25f) + 0.000001f;
}

bool in_between_row_test(const float* a, const float* b, uint32_t rows) {
  // The scale starts at 1, so small values may differ by 0.25 outright: 0.1 to 0.3 passes. Larger
  // ones are relative: 4 to 5.5 fails, since 1.5 is more than 0.25 * 5.5 = 1.375.
  float diff = 0.0f, scale = 1.0f;
  for (uint32_t i = 0; i < rows * 4; ++i) {
    diff = std::max(diff, std::fabs(a[i] - b[i]));
    scale = std::max({scale, std::fabs(a[i]), std::fabs(b[i])});
  }
  return diff <= 0.25f * scale;
}

bool in_between_point_test(const float p[3], const float q[3]) {
  float d2 = 0.0f, p2 = 0.0f, q2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    d2 += (p[i] - q[i]) * (p[i] - q[i]);
    p2 += p[i] * p[i];
    q2 += q[i] * q[i];
  }
  // Squared again: 0.25 is half the longer length. For a unit direction that allows a turn of
  // about 29 degrees.
  return d2 <= 0.25f * std::max(p2, q2) + 0.000001f;
}

// Pairs the draws, lists the paired blocks that moved plausibly, judges the run as a whole and
// only then builds the copies. With null `copies` it still fills the change lists and the
// statistics.
uint32_t capture_in_between(const float* factors, uint32_t count, uint32_t uniform_bytes,
                            std::vector<UniformCopy>* copies) {
  if (copies != nullptr) copies->clear();
  DrawCapture& capture = draw_capture();
  // This return comes before the change lists are cleared, so they still hold what an earlier run
  // found.
  if (capture.active == 0 || count == 0 || factors == nullptr || capture.previous_captured == 0) {
    capture.stats = ReplayStats{0, 0, 0, 0, 0, int32_t(kInBetweenNotPossible)};
    return kInBetweenNotPossible;
  }
  // Rounded up to whole floats: 1021 bytes become 1024.
  const uint32_t length = (uniform_bytes + 3u) & ~3u;
  CaptureSlot& current = draw_capture_current_slot();
  // Grown with zeros, because each copy below reads `length` bytes from this payload. It must
  // happen before any pointer into the payload is taken.
  if (current.payload.size() < length) current.payload.resize(length, uint8_t(0));
  const CaptureSlot& previous = draw_capture_previous_slot();
  // Limited to `length` as well as to the payload, since a block past `length` would be blended
  // outside the copy.
  const size_t current_limit = std::min<size_t>(current.payload.size(), length);
  const size_t previous_limit = previous.payload.size();
  Work& w = work();

  w.by_geometry.clear();
  w.by_state.clear();
  for (uint32_t i = 0; i < previous.draws.size(); ++i) {
    w.by_geometry.push_back({previous.draws[i].geometry_key, i});
    w.by_state.push_back({previous.draws[i].state_key, i});
  }
  std::sort(w.by_geometry.begin(), w.by_geometry.end());
  std::sort(w.by_state.begin(), w.by_state.end());
  w.used.assign(previous.draws.size(), 0);
  const size_t draws = current.draws.size();
  w.pair.assign(draws, kNoPair);
  w.by_state_pair.assign(draws, 0);
  w.state_occurrence.assign(draws, 0);
  w.state_counts.clear();
  w.geometry_counts.clear();

  // Geometry first, with each key's occurrence among the current draws so
  // far, so that repeated draws pair in order; then by state.
  uint32_t geometry_pairs = 0, state_pairs = 0;
  for (uint32_t i = 0; i < draws; ++i) {
    const CapturedDraw& d = current.draws[i];
    // Counted even for a draw that pairs by geometry. If the first of three draws with one state
    // key does so, the second still asks for occurrence 1 and not 0.
    w.state_occurrence[i] = w.state_counts[d.state_key]++;
    const uint32_t g = w.geometry_counts[d.geometry_key]++;
    pair_by(w.by_geometry, d.geometry_key, g, i, w, false, &geometry_pairs);
  }
  for (uint32_t i = 0; i < draws; ++i) {
    if (w.pair[i] != kNoPair) continue;
    pair_by(w.by_state, current.draws[i].state_key, w.state_occurrence[i], i, w, true, &state_pairs);
  }

  // What changed in the paired blocks, each block looked at once.
  w.vertex_changes.clear();
  w.transform_changes.clear();
  w.vertex_visited.clear();
  w.transform_visited.clear();
  uint32_t compared = 0, failed = 0;
  for (uint32_t i = 0; i < draws; ++i) {
    if (w.pair[i] == kNoPair) continue;
    const CapturedDraw& c = current.draws[i];
    const CapturedDraw& p = previous.draws[w.pair[i]];
    const bool by_state = w.by_state_pair[i] != 0;
    // The sums are 64-bit so that a large offset can't wrap past the limit. The insert stands
    // last, so a block is marked only once both ranges fit; the first such pair decides its
    // previous block and how strict the test is.
    if (uint64_t(c.vertex_offset) + kVertexBlockSize <= current_limit &&
        uint64_t(p.vertex_offset) + kVertexBlockSize <= previous_limit &&
        w.vertex_visited.insert(c.vertex_offset).second) {
      const uint8_t* now = current.payload.data() + c.vertex_offset;
      const uint8_t* before = previous.payload.data() + p.vertex_offset;
      uint32_t bits = 0;
      // Equal matrices are skipped before counting, so `compared` and `failed` measure moves alone
      // and a mostly still scene doesn't hide a jump.
      if (std::memcmp(now, before, kPositionBytes) != 0) {
        float a[12], b[12];
        load(before, a, 12);
        load(now, b, 12);
        ++compared;
        if (in_between_matrix_test(a, b, by_state))
          bits |= 1u;
        else
          ++failed;
      }
      if (std::memcmp(now + kProjection, before + kProjection, 64) != 0) {
        float a[16], b[16];
        load(before + kProjection, a, 16);
        load(now + kProjection, b, 16);
        // A switch between flat and perspective jumps.
        if (a[14] == b[14] && a[15] == b[15] && in_between_row_test(a, b, 4)) bits |= 2u;
      }
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t at = kTextureMatrices + k * kMatrixBytes;
        if (std::memcmp(now + at, before + at, kMatrixBytes) == 0) continue;
        float a[12], b[12];
        load(before + at, a, 12);
        load(now + at, b, 12);
        // A texture matrix that fails keeps the current frame's value and doesn't count towards
        // refusing the run.
        if (in_between_row_test(a, b, 3)) bits |= 4u << k;
      }
      if (bits != 0) w.vertex_changes.push_back({c.vertex_offset, p.vertex_offset, bits});
    }
    if (uint64_t(c.transform_offset) + kTransformBlockSize <= current_limit &&
        uint64_t(p.transform_offset) + kTransformBlockSize <= previous_limit &&
        w.transform_visited.insert(c.transform_offset).second) {
      const uint8_t* now = current.payload.data() + c.transform_offset;
      const uint8_t* before = previous.payload.data() + p.transform_offset;
      // Leaves the whole turn of the loop, which works because the transform block is the last
      // thing looked at for a draw.
      if (std::memcmp(now, before, kTransformBlockSize) == 0) continue;
      TransformChange change{c.transform_offset, p.transform_offset, 0, 0, 0, 0};
      for (uint32_t k = 0; k < kPositionMatrices; ++k) {
        const uint32_t at = k * kMatrixBytes;
        if (std::memcmp(now + at, before + at, kMatrixBytes) == 0) continue;
        float a[12], b[12];
        load(before + at, a, 12);
        load(now + at, b, 12);
        ++compared;
        if (in_between_matrix_test(a, b, by_state))
          change.position_bits |= 1u << k;
        else
          ++failed;
      }
      for (uint32_t k = 0; k < kTransformTextureMatrices; ++k) {
        const uint32_t at = kTextureMatrixStart + k * kMatrixBytes;
        if (std::memcmp(now + at, before + at, kMatrixBytes) == 0) continue;
        float a[12], b[12];
        load(before + at, a, 12);
        load(now + at, b, 12);
        if (in_between_row_test(a, b, 3)) change.texture_bits |= 1u << k;
      }
      for (uint32_t g = 0; g < kPostGroups; ++g) {
        const uint32_t at = kPostRows + g * kMatrixBytes, rows = post_rows(g);
        if (std::memcmp(now + at, before + at, rows * 16) == 0) continue;
        float a[12], b[12];
        load(before + at, a, rows * 4);
        load(now + at, b, rows * 4);
        if (in_between_row_test(a, b, rows)) change.post_bits |= 1u << g;
      }
      for (uint32_t l = 0; l < kLightCount; ++l) {
        const uint32_t at = kLights + l * kLightSize;
        // Only these two vectors of a light are compared and blended; its other bytes stay as in
        // the current frame.
        const bool moved = std::memcmp(now + at + kLightPosition, before + at + kLightPosition, 12) != 0 ||
                           std::memcmp(now + at + kLightDirection, before + at + kLightDirection, 12) != 0;
        if (!moved) continue;
        float pa[3], pb[3], da[3], db[3];
        load(before + at + kLightPosition, pa, 3);
        load(now + at + kLightPosition, pb, 3);
        load(before + at + kLightDirection, da, 3);
        load(now + at + kLightDirection, db, 3);
        // One bit stands for both vectors, so a light whose direction jumps keeps its current
        // position too.
        if (in_between_point_test(pa, pb) && in_between_point_test(da, db)) change.light_bits |= 1u << l;
      }
      if ((change.position_bits | change.texture_bits | change.post_bits | change.light_bits) != 0)
        w.transform_changes.push_back(change);
    }
  }

  uint32_t result = kInBetweenMade;
  // A frame without draws isn't a cut; with nothing listed it ends as still.
  if (draws != 0 && geometry_pairs + state_pairs == 0) {
    result = kInBetweenRefused;  // a cut: nothing of the frame before is left
  } else if (failed >= 4 && 2 * failed >= compared) {
    result = kInBetweenRefused;  // too many implausible moves
  } else if (w.vertex_changes.empty() && w.transform_changes.empty()) {
    result = kInBetweenStill;
  }
  capture.stats =
      ReplayStats{uint32_t(draws), geometry_pairs, state_pairs, compared, failed, int32_t(result)};
  if (result != kInBetweenMade || copies == nullptr) return result;

  const uint8_t* now = current.payload.data();
  const uint8_t* before = previous.payload.data();
  for (uint32_t f = 0; f < count; ++f) {
    float t = std::clamp(factors[f], 0.0f, 1.0f);
    // std::clamp passes a NaN through, since both its comparisons are false.
    if (!(t >= 0.0f)) t = 0.0f;  // not a number
    UniformCopy copy = draw_capture_buffer(length);
    // Starts from the current frame, so whatever has no change bit, unpaired draws and implausible
    // moves included, shows its current value in every picture.
    if (length != 0) std::memcpy(copy->data(), now, length);
    uint8_t* out = copy->data();
    for (const VertexChange& v : w.vertex_changes) {
      const uint32_t c = v.current_offset, p = v.previous_offset;
      if (v.bits & 1u) interpolate(out + c, before + p, now + c, kPositionNormalBytes / 4, t);
      if (v.bits & 2u)
        interpolate(out + c + kProjection, before + p + kProjection, now + c + kProjection, 16, t);
      for (uint32_t k = 0; k < 8; ++k) {
        if ((v.bits & (4u << k)) == 0) continue;
        const uint32_t at = kTextureMatrices + k * kMatrixBytes;
        interpolate(out + c + at, before + p + at, now + c + at, 12, t);
      }
    }
    for (const TransformChange& x : w.transform_changes) {
      const uint32_t c = x.current_offset, p = x.previous_offset;
      for (uint32_t k = 0; k < kPositionMatrices; ++k)
        if (x.position_bits & (1u << k))
          interpolate(out + c + k * kMatrixBytes, before + p + k * kMatrixBytes, now + c + k * kMatrixBytes,
                      12, t);
      for (uint32_t k = 0; k < kTransformTextureMatrices; ++k) {
        if ((x.texture_bits & (1u << k)) == 0) continue;
        const uint32_t at = kTextureMatrixStart + k * kMatrixBytes;
        interpolate(out + c + at, before + p + at, now + c + at, 12, t);
      }
      for (uint32_t g = 0; g < kPostGroups; ++g) {
        if ((x.post_bits & (1u << g)) == 0) continue;
        const uint32_t at = kPostRows + g * kMatrixBytes;
        interpolate(out + c + at, before + p + at, now + c + at, post_rows(g) * 4, t);
      }
      for (uint32_t l = 0; l < kLightCount; ++l) {
        if ((x.light_bits & (1u << l)) == 0) continue;
        const uint32_t at = kLights + l * kLightSize;
        interpolate(out + c + at + kLightPosition, before + p + at + kLightPosition,
                    now + c + at + kLightPosition, 3, t);
        interpolate(out + c + at + kLightDirection, before + p + at + kLightDirection,
                    now + c + at + kLightDirection, 3, t);
      }
    }
    copies->push_back(std::move(copy));
  }
  return result;
}

// Refers to the shared work lists, so the next run that gets past its first checks changes what
// the caller sees.
const std::vector<VertexChange>& in_between_vertex_changes() { return work().vertex_changes; }
const std::vector<TransformChange>& in_between_transform_changes() { return work().transform_changes; }

}  // namespace vantor::gfx
