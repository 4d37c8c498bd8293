// Tile matrices and the block's move into an output's camera.
#include "post/shadows/shadow_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantor::post {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The order of the operands sets the sign: cross(up, f) gives the side axis in shadow_tile_matrix,
// and swapping them would mirror the tile.
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 scaled(const Vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// Infinity and NaN in any row, or in the depth terms, make a tile unusable; near and far are not
// looked at here.
bool finite(const TileMatrix& m) {
  for (const auto& row : m.rows)
    for (float v : row)
      if (!std::isfinite(v)) return false;
  return std::isfinite(m.a) && std::isfinite(m.b);
}

// A 3 x 4 matrix by rows as a rigid transform: rotation rows and the
// translation column.
struct Rigid {
  float r[3][3];
  Vec3 t;
};

// The 12 floats run row by row, so the translation sits at indices 3, 7 and 11. Nothing checks
// that the rows are orthonormal.
Rigid rigid(const float m[12]) {
  Rigid out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.r[i][j] = m[4 * i + j];
    out.t[size_t(i)] = m[4 * i + 3];
  }
  return out;
}

Vec3 rotate(const Rigid& m, const Vec3& v) {
  return {m.r[0][0] * v[0] + m.r[0][1] * v[1] + m.r[0][2] * v[2],
          m.r[1][0] * v[0] + m.r[1][1] * v[1] + m.r[1][2] * v[2],
          m.r[2][0] * v[0] + m.r[2][1] * v[1] + m.r[2][2] * v[2]};
}

// Multiplies by the transpose, which undoes rotate only while the rows are unit length and at
// right angles. A matrix with scale in it would not be undone.
Vec3 unrotate(const Rigid& m, const Vec3& v) {
  return {m.r[0][0] * v[0] + m.r[1][0] * v[1] + m.r[2][0] * v[2],
          m.r[0][1] * v[0] + m.r[1][1] * v[1] + m.r[2][1] * v[2],
          m.r[0][2] * v[0] + m.r[1][2] * v[1] + m.r[2][2] * v[2]};
}

// Old view -> world -> new view.
struct Move {
  Rigid from, to;
  Vec3 point(const Vec3& p) const {
    const Vec3 world = unrotate(from, sub(p, from.t));
    const Vec3 q = rotate(to, world);
    return {q[0] + to.t[0], q[1] + to.t[1], q[2] + to.t[2]};
  }
  // No translation here: a direction has no place, and adding one would bend the floor normals.
  Vec3 direction(const Vec3& n) const { return rotate(to, unrotate(from, n)); }
};

Vec3 load3(const float* p) { return {p[0], p[1], p[2]}; }
void store3(float* p, const Vec3& v) { std::copy(v.begin(), v.end(), p); }

}  // namespace

bool read_lighting_block(const std::vector<uint8_t>& bytes, LightingBlock* out) {
  // Zeroed before the size test, so a caller that ignores the result still sees a block with no
  // tiles and no lamps.
  std::memset(out, 0, sizeof(*out));
  if (bytes.size() != sizeof(LightingBlock)) return false;
  std::memcpy(out, bytes.data(), sizeof(*out));
  // The counts come from raw bytes and later index fixed arrays, so a count of -1 becomes 0 and
  // one of 40 becomes the maximum.
  out->tile_count = std::clamp(out->tile_count, 0, int32_t(kMaxTiles));
  out->light_count = std::clamp(out->light_count, 0, int32_t(kMaxLamps));
  return true;
}

std::vector<uint8_t> lighting_block_bytes(const LightingBlock& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof(block));
}

// Builds an orthonormal basis that looks from the lamp to the caster's middle, then folds scale,
// depth and the lamp's offset into the rows. Every failure returns a default TileMatrix, so
// callers need only test valid.
TileMatrix shadow_tile_matrix(const CasterTile& tile) {
  TileMatrix m;
  const Vec3 middle = load3(tile.center);
  const Vec3 lamp = load3(tile.light);
  const float r = std::max(tile.radius, kTileEpsilon);
  const Vec3 d = sub(middle, lamp);
  const float length = std::sqrt(dot(d, d));
  // A lamp on the caster's middle has no direction to cast along.
  if (!(length > kTileEpsilon) || !std::isfinite(length)) return m;
  // A lamp closer than a unit counts as one unit away.
  const float distance = std::max(length, 1.0f);
  const Vec3 f = scaled(d, 1.0f / length);
  // Within about 26 degrees of the y axis the x axis takes over as up. A parallel up would give a
  // cross product of length zero and a division by it below.
  const Vec3 up = std::abs(f[1]) > 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  Vec3 s = cross(up, f);
  s = scaled(s, 1.0f / std::sqrt(dot(s, s)));
  const Vec3 t = cross(f, s);
  // The frustum just holds a sphere of 1.05 radii, never wider than a
  // half-angle whose tangent is 1 / 0.33.
  const float k = std::max(distance / (1.05f * r), 0.33f);
  // With distance 200 and radius 100, near is 70 and far 350, so a is 1.25 and b is -87.5. Depth a
  // + b / w is then 0 at w = 70 and 1 at w = 350.
  m.near = std::max(distance - 1.3f * r, 4.0f);
  // Within a few units of the lamp the far plane would come before the near.
  m.far = std::max(distance + 1.5f * r, m.near + kTileEpsilon);
  m.a = m.far / (m.far - m.near);
  m.b = -m.near * m.far / (m.far - m.near);
  m.rows[0] = {k * s[0], k * s[1], k * s[2], -k * dot(s, lamp)};
  m.rows[1] = {k * t[0], k * t[1], k * t[2], -k * dot(t, lamp)};
  // Applied to a point this gives a * w + b, with w from the last row, so the divide by w leaves a
  // + b / w.
  m.rows[2] = {m.a * f[0], m.a * f[1], m.a * f[2], m.b - m.a * dot(f, lamp)};
  m.rows[3] = {f[0], f[1], f[2], -dot(f, lamp)};
  m.valid = m.far > m.near && finite(m);
  if (!m.valid) m = TileMatrix{};
  return m;
}

std::vector<uint8_t> tile_buffer_bytes(const LightingBlock& block) {
  std::vector<uint8_t> bytes(kTileBufferBytes, 0);
  const int32_t count = std::clamp(block.tile_count, 0, int32_t(kMaxTiles));
  for (int32_t i = 0; i < count; ++i) {
    const TileMatrix m = shadow_tile_matrix(block.tiles[i]);
    if (m.valid) std::memcpy(bytes.data() + size_t(i) * kTileSlotBytes, m.rows.data(), sizeof(m.rows));
  }
  return bytes;
}

std::array<float, 3> camera_position(const float m[12]) {
  return {-(m[0] * m[3] + m[4] * m[7] + m[8] * m[11]), -(m[1] * m[3] + m[5] * m[7] + m[9] * m[11]),
          -(m[2] * m[3] + m[6] * m[7] + m[10] * m[11])};
}

// The result keeps the old camera beside moved positions, so each output must start from the
// original block; moving a result again would apply the move twice.
ViewMove move_into_view(const LightingBlock& block, std::span<const uint8_t> uniforms, LightingBlock* out) {
  *out = block;
  if (uniforms.empty() || block.tag == 0) return ViewMove::Kept;
  constexpr size_t kMatrixBytes = 12 * sizeof(float);
  // Widened before the sum so a large offset cannot wrap. An offset of 100 in 140 bytes needs 148
  // and is refused, with out already an unmoved copy.
  if (uint64_t(block.tag) + kMatrixBytes > uniforms.size()) return ViewMove::OutOfRange;
  float now[12];
  std::memcpy(now, uniforms.data() + block.tag, kMatrixBytes);
  if (std::memcmp(now, block.camera, kMatrixBytes) == 0) return ViewMove::Kept;
  const Move move{rigid(block.camera), rigid(now)};
  const int32_t tiles = std::clamp(block.tile_count, 0, int32_t(kMaxTiles));
  for (int32_t i = 0; i < tiles; ++i) {
    CasterTile& tile = out->tiles[i];
    store3(tile.center, move.point(load3(tile.center)));
    store3(tile.light, move.point(load3(tile.light)));
    const Vec3 normal = load3(tile.plane);
    // For a unit normal, -d times the normal lies on the plane. Normal (0, 1, 0) with d = -5 gives
    // (0, 5, 0); a move up by 2 takes it to (0, 7, 0), and the new d is -7.
    const Vec3 on_plane = move.point(scaled(normal, -tile.plane[3]));
    const Vec3 turned = move.direction(normal);
    store3(tile.plane, turned);
    tile.plane[3] = -dot(turned, on_plane);
  }
  const int32_t lamps = std::clamp(block.light_count, 0, int32_t(kMaxLamps));
  // Only the first three floats of a lamp are its position; the rest stay as copied.
  for (int32_t i = 0; i < lamps; ++i) store3(out->lights[i], move.point(load3(out->lights[i])));
  return ViewMove::Moved;
}

}  // namespace vantor::post
