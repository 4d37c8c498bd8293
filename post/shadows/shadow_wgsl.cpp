// The shadows unit's WGSL: the gxcore vertex record as the shadow shaders
// read it, the depth-only caster program, and the screen program with its six
// fragment entries (the mask, its apply, the air, its softening and screen
// add, the probe's cells).
#include "post/shadows/shadow_unit.h"

namespace vantor::post {

namespace {

// Each division by a difference that a degenerate input can bring to 0 goes
// through `guard`, so that no pixel turns into infinity or NaN.
constexpr const char* kProgram = R"(
struct TileData {
  r0: vec4f, r1: vec4f, r2: vec4f, r3: vec4f,
  at: vec4f,
  light: vec4f,
  atlas: vec4f,
  lin: vec4f,
  floor: vec4f,
}
struct Params {
  tiles: array<TileData, 12>,
  vp: vec4f,
  depth: vec4f,
  size: vec4f,
  vol: array<vec4f, 24>,
  misc: vec4f,
}
@group(0) @binding(0) var<uniform> P: Params;
@group(0) @binding(1) var depthTex: DEPTH_TYPE;
@group(0) @binding(2) var atlas: texture_depth_2d;
@group(0) @binding(3) var colorTex: texture_2d<f32>;
@group(0) @binding(4) var maskTex: texture_2d<f32>;
@group(0) @binding(5) var lin: sampler;

// Private, not const: the taps index it with the loop's counter.
var<private> kDisc: array<vec2f, 16> = array<vec2f, 16>(
  vec2f(-0.94201624, -0.39906216), vec2f(0.94558609, -0.76890725),
  vec2f(-0.094184101, -0.92938870), vec2f(0.34495938, 0.29387760),
  vec2f(-0.91588581, 0.45771432), vec2f(-0.81544232, -0.87912464),
  vec2f(-0.38277543, 0.27676845), vec2f(0.97484398, 0.75648379),
  vec2f(0.44323325, -0.97511554), vec2f(0.53742981, -0.47373420),
  vec2f(-0.26496911, -0.41893023), vec2f(0.79197514, 0.19090188),
  vec2f(-0.24188840, 0.99706507), vec2f(-0.81409955, 0.91437590),
  vec2f(0.19984126, 0.78641367), vec2f(0.14383161, -0.14100790));

struct VOut {
  @builtin(position) pos: vec4f,
  @location(0) @interpolate(flat) m0: vec4f,
  @location(1) @interpolate(flat) m1: vec4f,
  @location(2) @interpolate(flat) m2: vec4f,
  @location(3) @interpolate(flat) m3: vec4f,
  @location(4) @interpolate(flat) i0: vec4f,
  @location(5) @interpolate(flat) i1: vec4f,
  @location(6) @interpolate(flat) i2: vec4f,
  @location(7) @interpolate(flat) i3: vec4f,
}

fn guard(d: f32) -> f32 {
  if (abs(d) < 1e-6) { return select(-1e-6, 1e-6, d >= 0.0); }
  return d;
}

// The rows the game's vertex shader applies to a view-space position, and
// their inverse, once per triangle.
@vertex
fn vs(@builtin(vertex_index) i: u32) -> VOut {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  var o: VOut;
  o.pos = vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
  let c = vsc.pcc;
  let sr = sign(vec2f(c.x, -c.y));
  let s = select(sr, vec2f(1.0), sr == vec2f(0.0));
  let m0 = vsc.projection[0] * s.x - vsc.projection[3] * c.x;
  let m1 = vsc.projection[1] * s.y - vsc.projection[3] * c.y;
  let m2 = vsc.projection[3] * c.w - vsc.projection[2] * c.z;
  let m3 = vsc.projection[3];
  o.m0 = m0; o.m1 = m1; o.m2 = m2; o.m3 = m3;
  let a00 = m0.x; let a01 = m0.y; let a02 = m0.z; let a03 = m0.w;
  let a10 = m1.x; let a11 = m1.y; let a12 = m1.z; let a13 = m1.w;
  let a20 = m2.x; let a21 = m2.y; let a22 = m2.z; let a23 = m2.w;
  let a30 = m3.x; let a31 = m3.y; let a32 = m3.z; let a33 = m3.w;
  let b00 = a00 * a11 - a01 * a10;
  let b01 = a00 * a12 - a02 * a10;
  let b02 = a00 * a13 - a03 * a10;
  let b03 = a01 * a12 - a02 * a11;
  let b04 = a01 * a13 - a03 * a11;
  let b05 = a02 * a13 - a03 * a12;
  let b06 = a20 * a31 - a21 * a30;
  let b07 = a20 * a32 - a22 * a30;
  let b08 = a20 * a33 - a23 * a30;
  let b09 = a21 * a32 - a22 * a31;
  let b10 = a21 * a33 - a23 * a31;
  let b11 = a22 * a33 - a23 * a32;
  let det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
  // A projection that cannot be inverted leaves every row zero: no pixel
  // then finds a place inside a tile.
  let inv = select(0.0, 1.0 / det, abs(det) > 1e-30);
  o.i0 = vec4f(a11 * b11 - a12 * b10 + a13 * b09, a02 * b10 - a01 * b11 - a03 * b09,
               a31 * b05 - a32 * b04 + a33 * b03, a22 * b04 - a21 * b05 - a23 * b03) * inv;
  o.i1 = vec4f(a12 * b08 - a10 * b11 - a13 * b07, a00 * b11 - a02 * b08 + a03 * b07,
               a32 * b02 - a30 * b05 - a33 * b01, a20 * b05 - a22 * b02 + a23 * b01) * inv;
  o.i2 = vec4f(a10 * b10 - a11 * b08 + a13 * b06, a01 * b08 - a00 * b10 - a03 * b06,
               a30 * b04 - a31 * b02 + a33 * b00, a21 * b02 - a20 * b04 - a23 * b00) * inv;
  o.i3 = vec4f(a11 * b07 - a10 * b09 - a12 * b06, a00 * b09 - a01 * b07 + a02 * b06,
               a31 * b01 - a30 * b03 - a32 * b00, a20 * b03 - a21 * b01 + a22 * b00) * inv;
  return o;
}

fn ndc_z(d: f32) -> f32 { return (d - P.depth.x) / guard(P.depth.y - P.depth.x); }

// The view-space point behind a pixel at stored depth d (view space looks
// down -z: a larger z is nearer).
fn view_at(v: VOut, pixel: vec2f, d: f32) -> vec3f {
  let q = vec4f((pixel.x - P.vp.x) / guard(P.vp.z) * 2.0 - 1.0,
                1.0 - (pixel.y - P.vp.y) / guard(P.vp.w) * 2.0, ndc_z(d), 1.0);
  let h = vec4f(dot(v.i0, q), dot(v.i1, q), dot(v.i2, q), dot(v.i3, q));
  return h.xyz / guard(h.w);
}

// The pixel a view-space point lands on; z is 1 when it is on screen.
fn project(v: VOut, s: vec3f) -> vec3f {
  let p = vec4f(s, 1.0);
  let w = dot(v.m3, p);
  if (!(w > 0.0)) { return vec3f(0.0); }
  let n = vec2f(dot(v.m0, p), dot(v.m1, p)) / w;
  let px = vec2f(P.vp.x + (n.x + 1.0) * 0.5 * P.vp.z, P.vp.y + (1.0 - n.y) * 0.5 * P.vp.w);
  let on = px.x >= 0.0 && px.y >= 0.0 && px.x < P.size.y && px.y < P.size.z;
  return vec3f(px, select(0.0, 1.0, on));
}

fn ign(pixel: vec2f) -> f32 {
  return fract(52.9829189 * fract(pixel.x * 0.06711056 + pixel.y * 0.00583715));
}

fn scene_texel(pixel: vec2f) -> vec2i {
  return clamp(vec2i(floor(pixel)), vec2i(0), vec2i(P.size.yz) - vec2i(1));
}

fn scene_depth(pixel: vec2f) -> f32 { return textureLoad(depthTex, scene_texel(pixel), 0); }

fn atlas_at(t: i32, q: vec2f) -> f32 {
  let a = P.tiles[t].atlas;
  return textureLoad(atlas, vec2i(a.xy + clamp(q, vec2f(1.0), vec2f(a.z - 1.0))), 0);
}

// An atlas depth as a distance from the lamp along the tile's axis.
fn apart_of(t: i32, b: f32) -> f32 {
  let l = P.tiles[t].lin;
  return l.y / guard(b - l.x);
}

struct TileHit {
  uv: vec2f,
  q: vec2f,
  w: f32,
  inside: bool,
}

// Written as the test for inside, so that a point made of NaN is outside.
fn tile_at(t: i32, v: vec4f) -> TileHit {
  let T = P.tiles[t];
  var h: TileHit;
  h.w = dot(T.r3, v);
  h.q = vec2f(dot(T.r0, v), dot(T.r1, v)) / guard(h.w);
  h.inside = h.w > 1.0 && abs(h.q.x) < 1.0 && abs(h.q.y) < 1.0;
  h.uv = vec2f(h.q.x * 0.5 + 0.5, 0.5 - h.q.y * 0.5) * T.atlas.z;
  return h;
}

// The place lies on the character that tile t casts.
fn is_caster(t: i32, p: vec3f) -> bool {
  let h = tile_at(t, vec4f(p, 1.0));
  if (!h.inside) { return false; }
  let b = atlas_at(t, h.uv);
  return b < 0.9999 && abs(apart_of(t, b) - h.w) < 70.0;
}

fn tile_shadow(t: i32, v: vec4f, angle: f32) -> f32 {
  let T = P.tiles[t];
  let h = tile_at(t, v);
  if (!h.inside) { return 0.0; }
  let z = h.w - 8.0;
  let cs = cos(angle);
  let sn = sin(angle);
  var sum = 0.0;
  var count = 0.0;
  for (var j = 0; j < 8; j++) {
    let d0 = kDisc[2 * j] * 22.0;
    let b = atlas_at(t, h.uv + vec2f(cs * d0.x - sn * d0.y, sn * d0.x + cs * d0.y));
    if (b < 0.9999) {
      let d = apart_of(t, b);
      if (d < z) { sum += d; count += 1.0; }
    }
  }
  if (count == 0.0) { return 0.0; }
  let apart = z - sum / count;
  var spread: f32;
  if (P.size.x > 0.5) {
    spread = clamp(apart * T.light.w * 0.4, 1.2, 14.0);
  } else {
    spread = clamp(apart * T.light.w, 1.5, 34.0);
  }
  var cut = 0.0;
  for (var j = 0; j < 16; j++) {
    let d0 = kDisc[j] * spread;
    let b = atlas_at(t, h.uv + vec2f(cs * d0.x - sn * d0.y, sn * d0.x + cs * d0.y));
    if (b < 0.9999 && apart_of(t, b) < z) { cut += 1.0; }
  }
  let along = 1.0 - smoothstep(1.2 * T.at.w, 3.5 * T.at.w, apart);
  let edge = 1.0 - smoothstep(0.85, 1.0, max(abs(h.q.x), abs(h.q.y)));
  let high = dot(T.floor.xyz, v.xyz) + T.floor.w;
  let own = smoothstep(10.0, 30.0, high) * (1.0 - smoothstep(60.0, 110.0, apart));
  return cut / 16.0 * along * edge * (1.0 - 0.8 * own) * T.lin.z;
}

fn contact(v: VOut, t: i32, c: vec3f, l: vec3f, noise: f32) -> f32 {
  for (var i = 0; i < 8; i++) {
    let u = (f32(i) + noise) / 8.0;
    let s = c + l * (2.0 + 34.0 * u * u);
    let pr = project(v, s);
    if (pr.z == 0.0) { return 0.0; }
    let d = scene_depth(pr.xy);
    if (d <= 1e-7) { continue; }
    let there = view_at(v, floor(pr.xy) + 0.5, d);
    let gap = there.z - s.z;
    if (gap > 1.0 && gap < 28.0 && is_caster(t, there)) { return 1.0 - u; }
  }
  return 0.0;
}

@fragment
fn shade(v: VOut) -> @location(0) vec4f {
  let d = scene_depth(v.pos.xy);
  if (d <= 1e-7) { return vec4f(1.0, 0.0, 0.0, 1.0); }
  let c = view_at(v, v.pos.xy, d);
  let noise = ign(v.pos.xy);
  let tiles = min(i32(P.size.w), 12);
  var body = 1.0;
  for (var t = 0; t < tiles; t++) {
    let F = P.tiles[t].floor;
    if (dot(F.xyz, c) + F.w > 10.0 && is_caster(t, c)) { body = 0.3; }
  }
  var keep = 1.0;
  for (var t = 0; t < tiles; t++) {
    let T = P.tiles[t];
    if (T.at.w <= 0.0) { continue; }  // a tile left empty: no frustum could be made for it
    if (P.depth.z > 0.0) {
      keep *= 1.0 - tile_shadow(t, vec4f(c, 1.0), 6.28318530718 * noise) * P.depth.z * body;
    }
    let near = 1.0 - smoothstep(0.55 * T.at.w, 1.05 * T.at.w, distance(c, T.at.xyz));
    if (P.depth.w > 0.0 && near > 0.0) {
      let l = normalize(T.light.xyz - c);
      keep *= 1.0 - contact(v, t, c, l, noise) * P.depth.w * near * T.lin.z * body;
    }
  }
  let colour = textureLoad(colorTex, scene_texel(v.pos.xy), 0).rgb;
  let lit = smoothstep(0.45, 0.8, max(colour.r, max(colour.g, colour.b)));
  return vec4f(mix(keep, 1.0, lit), 0.0, 0.0, 1.0);
}

@fragment
fn apply(v: VOut) -> @location(0) vec4f {
  let k = textureLoad(maskTex, vec2i(floor(v.pos.xy)), 0).r;
  return vec4f(k, k, k, 1.0);
}

fn spell_shadow(v: VOut, c: vec3f, light: vec3f, noise: f32) -> f32 {
  let to = light - c;
  let far = min(length(to) - 40.0, 260.0);
  if (far <= 4.0) { return 0.0; }
  let l = normalize(to);
  for (var i = 0; i < 10; i++) {
    let u = (f32(i) + noise) / 10.0;
    let s = c + l * (4.0 + far * u);
    let pr = project(v, s);
    if (pr.z == 0.0) { return 0.0; }
    let d = scene_depth(pr.xy);
    if (d <= 1e-7) { continue; }
    let there = view_at(v, floor(pr.xy) + 0.5, d);
    let gap = there.z - s.z;
    if (gap > 3.0 && gap < 90.0) { return 1.0 - 0.6 * u; }
  }
  return 0.0;
}

@fragment
fn vol(v: VOut) -> @location(0) vec4f {
  let px = v.pos.xy * 4.0;
  let d = scene_depth(px);
  let far_end = max(d, P.depth.x + 2e-5);
  // The surface and its facing before any return, so that the derivatives
  // are taken in uniform control flow.
  let surface = view_at(v, px, far_end);
  let f = cross(dpdx(surface), dpdy(surface));
  var facing = f / max(length(f), 1e-6);
  if (dot(facing, -surface) < 0.0) { facing = -facing; }
  let start = view_at(v, px, P.depth.y);
  let ray = surface - start;
  let full = length(ray);
  if (!(full >= 1.0)) { return vec4f(0.0, 0.0, 0.0, 1.0); }
  let way = ray / full;
  let len = min(full, 2600.0);
  let noise = ign(v.pos.xy);
  let tiles = min(i32(P.size.w), 12);
  let lamps = min(i32(P.misc.y), 12);
  var sum = vec3f(0.0);
  for (var i = 0; i < 12; i++) {
    let p = start + way * ((f32(i) + noise) / 12.0 * len);
    var open = 1.0;
    for (var t = 0; t < tiles; t++) {
      let h = tile_at(t, vec4f(p, 1.0));
      if (h.inside) {
        let b = atlas_at(t, h.uv);
        if (b < 0.9999 && apart_of(t, b) < h.w) { open *= 1.0 - 0.75 * P.tiles[t].lin.z; }
      }
    }
    for (var n = 0; n < lamps; n++) {
      let L = P.vol[2 * n];
      let rgb = P.vol[2 * n + 1].rgb;
      let to = L.xyz - p;
      let reach = abs(L.w);
      let air = select(1.0, 0.25, L.w < 0.0);
      let colour = mix(rgb, vec3f((rgb.r + rgb.g + rgb.b) * 0.33), 0.35);
      sum += air * colour / (1.0 + dot(to, to) / max(reach * reach, 1e-6)) * open;
    }
  }
  var lit = vec3f(0.0);
  let eye = normalize(-surface);
  for (var n = 0; n < lamps; n++) {
    let L = P.vol[2 * n];
    if (L.w < 0.0) {
      let rgb = P.vol[2 * n + 1].rgb;
      let reach = -L.w;
      let to = L.xyz - surface;
      let dist = length(to);
      let l = to / max(dist, 1e-3);
      let edge = max(dist - 64.0, 0.0);
      let fall = 1.0 / (1.0 + edge * edge / max(reach * reach, 1e-6)) *
                 (1.0 - smoothstep(2.5 * reach, 4.0 * reach, edge));
      let diffuse = clamp(0.6 * dot(facing, l) + 0.4, 0.0, 1.0);
      let shine = pow(max(dot(facing, normalize(l + eye)), 0.0), 24.0) * 0.45;
      let shade = 1.0 - 0.8 * spell_shadow(v, surface, L.xyz, noise);
      lit += rgb * fall * (diffuse + shine) * shade;
      lit += rgb * exp(-edge / 36.0) * 1.3;
    }
  }
  // However near a lamp the eye goes, the haze only tends to 0.6.
  let haze = (vec3f(1.0) - exp(-sum * len / 12.0 * 0.00045 * P.misc.x)) * 0.6;
  return vec4f(min(haze + (vec3f(1.0) - exp(-0.6 * lit)), vec3f(1.0)), 1.0);
}

fn air_at(q: vec2i) -> vec3f {
  let last = vec2i(textureDimensions(maskTex)) - vec2i(1);
  return textureLoad(maskTex, clamp(q, vec2i(0), last), 0).rgb;
}

@fragment
fn vol_soften(v: VOut) -> @location(0) vec4f {
  let q = vec2i(floor(v.pos.xy));
  let dir = vec2i(P.misc.zw);
  let m = 0.28 * air_at(q) + 0.22 * (air_at(q + dir) + air_at(q - dir)) +
          0.14 * (air_at(q + 2 * dir) + air_at(q - 2 * dir));
  return vec4f(m, 1.0);
}

@fragment
fn vol_add(v: VOut) -> @location(0) vec4f {
  return vec4f(textureSampleLevel(maskTex, lin, v.pos.xy / P.size.yz, 0.0).rgb, 1.0);
}

@fragment
fn probe_cell(v: VOut) -> @location(0) vec4f {
  let cell = P.size.yz / vec2f(32.0, 18.0);
  let last = vec2i(P.size.yz) - vec2i(1);
  var m = 0.0;
  var c = 0.0;
  for (var y = 0; y < 8; y++) {
    for (var x = 0; x < 8; x++) {
      let q = clamp(vec2i((floor(v.pos.xy) + (vec2f(f32(x), f32(y)) + 0.5) / 8.0) * cell), vec2i(0), last);
      m += textureLoad(maskTex, q, 0).r;
      let l = dot(vec3f(0.3, 0.59, 0.11), textureLoad(colorTex, q, 0).rgb);
      c += l / (1.0 + l);
    }
  }
  return vec4f(m / 64.0, c / 64.0, 0.0, 1.0);
}
)";

}  // namespace

// WGSL lays a uniform struct out by its members, so `skipped` is there only to put `pcc` in its
// place: six rows end at byte 96, the four projection rows at 160, and 31 more at 160 + 496 = 656,
// where `pcc` starts. The struct ends at 672, so the bound range must hold at least that many
// bytes. Changing a member's count moves all the members after it. Both programs take this text,
// and its group number, 1, must stay the slot that `VertexUniforms::layout` fills in their
// pipelines.
const char* const kShadowVscWgsl = R"(
struct Vsc {
  posnormal: array<vec4f, 6>,
  projection: array<vec4f, 4>,
  skipped: array<vec4f, 31>,
  pcc: vec4f,
}
@group(1) @binding(0) var<uniform> vsc: Vsc;
)";

// Each matrix row is dotted with the position. The first three `posnormal` rows bring it into view
// space with w set to 1, then the tile's rows take it to the lamp's clip space. The screen program
// dots `r0`, `r1` and `r3` with view-space points too, so both must keep the same space or shadows
// slide off their casters. Its `apart_of` turns a stored depth b back into the clip w as lin.y /
// (b - lin.x): with lin.x = 1 and lin.y = -8, a depth of 0.99 gives -8 / -0.01 = 800. With no
// fragment entry, the pass writes depth alone.
const char* const kShadowCasterWgsl = R"(
struct TileMat { r0: vec4f, r1: vec4f, r2: vec4f, r3: vec4f }
@group(0) @binding(0) var<uniform> T: TileMat;

@vertex
fn vs(@location(0) raw: vec3f) -> @builtin(position) vec4f {
  let p = vec4f(raw, 1.0);
  let v = vec4f(dot(vsc.posnormal[0], p), dot(vsc.posnormal[1], p), dot(vsc.posnormal[2], p), 1.0);
  return vec4f(dot(T.r0, v), dot(T.r1, v), dot(T.r2, v), dot(T.r3, v));
}
)";

// `Params` here must match `ShadowParams` byte for byte, but the static_asserts check only the C++
// side. Twelve tiles of 144 bytes end at 1728, three vectors follow, `vol` runs from 1776 to 2160
// and `misc` ends at 2176. The literal 12 and 24, in the arrays and the loop limits, therefore go
// with `kMaxTiles` and `kMaxLamps`. `maskTex` serves several entries: `apply` and `probe_cell`
// read the mask through it, `vol_soften` and `vol_add` the air, so each pass needs its own group.
// The softening weights sum to 0.28 + 2 x 0.22 + 2 x 0.14 = 1, which keeps even air at its
// brightness.
const char* const kShadowProgramWgsl = kProgram;

// The caster text uses `vsc` without declaring it, so it compiles only with the record joined to
// it. The first operand is made a std::string because two character pointers cannot be added. The
// caster and screen programs cannot share one module: both define an entry named `vs`, and both
// put a different uniform at group 0, binding 0. The result is a new string that the caller owns,
// and nothing in it depends on the sample count, since the atlas is drawn apart from the scene's
// targets.
std::string shadow_caster_wgsl() { return std::string(kShadowVscWgsl) + kShadowCasterWgsl; }

// The sample count changes one thing in the text, the type of `depthTex`: 4 gives the multisampled
// type, while 1, and also 0, gives the plain one. The body of `scene_depth` suits both, because
// the last argument of `textureLoad` is a sample index for the one and a mip level for the other,
// and it passes 0. With MSAA the passes thus read the first sample's depth rather than an average,
// which would invent a surface between a near edge and what lies behind it. The bind group layout
// has to declare the same kind of texture, so a new sample count needs new pipelines.
std::string shadow_program_wgsl(uint32_t samples) {
  // In the screen program only the vertex entry reads `vsc`. It builds the view-to-clip rows from
  // `projection` and `pcc`, inverts them, and hands both sets to the fragment entries as flat
  // values, so the inversion is not repeated for each pixel. The three vertices compute the same
  // rows, so it does not matter which one the flat values come from. The block bound at group 1
  // must be the one the scene was drawn with, or `view_at` would place pixels away from the
  // surfaces that the tile matrices were made for.
  std::string text = std::string(kShadowVscWgsl) + kShadowProgramWgsl;
  // `find` stops at the first match, and the shader holds the placeholder once, in the declaration
  // of `depthTex`. Writing the same word earlier in either joined text, even in a WGSL comment,
  // would have that one replaced and leave the declaration with an unknown type.
  const size_t at = text.find("DEPTH_TYPE");
  // The test matters because `replace` throws std::out_of_range for a position past the end, as
  // npos is. The 10 is the length of the placeholder, so a new name must change the search, this
  // count and the shader together. With 4 samples the declaration becomes `var depthTex:
  // texture_depth_multisampled_2d;`, its semicolon untouched.
  if (at != std::string::npos)
    text.replace(at, 10, samples > 1 ? "texture_depth_multisampled_2d" : "texture_depth_2d");
  // One module made from this text can serve the six screen pipelines, which share `vs` and differ
  // in their fragment entry. `vs` works from the vertex index alone, so a pass draws three
  // vertices with no vertex buffer: indices 0, 1 and 2 land on (-1, 1), (3, 1) and (-1, -3), a
  // single triangle that covers the whole viewport without a diagonal seam.
  return text;
}

}  // namespace vantor::post
