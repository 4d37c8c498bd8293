// The post pass's shader: SMAA (edges, blending weights, neighbourhood
// blending), contrast-adaptive sharpening and the light shafts. Entries
// work from the pixel position; "sampled" reads go through the linear
// sampler at level 0.
#include "post/pass/post_pass.h"

namespace vantor::post {

// Holds the WGSL for all the post pipelines: one vertex entry that covers the screen with a single
// triangle, and a fragment entry per step. Vertices 0, 1 and 2 land at (-1, 1), (3, 1) and (-1,
// -3), so no vertex buffer is needed. The entries share one set of bindings, and texA, texB and
// P.misc change meaning with the bind group in use. SMAA runs edge, weights, blend; the shafts run
// bright, soften, march, soften, add. Params and the binding numbers must stay in step with
// PostParams and the layout made in build_pipelines.
const char* const kPostPassWgsl = R"(
struct Params {
  rt: vec4f,
  misc: vec4f,
};

@group(0) @binding(0) var texA: texture_2d<f32>;
@group(0) @binding(1) var texB: texture_2d<f32>;
@group(0) @binding(2) var areaTex: texture_2d<f32>;
@group(0) @binding(3) var searchTex: texture_2d<f32>;
@group(0) @binding(4) var lin: sampler;
@group(0) @binding(5) var pt: sampler;
@group(0) @binding(6) var<uniform> P: Params;
@group(0) @binding(7) var depthTex: DEPTH_TYPE;

struct VOut {
  @builtin(position) pos: vec4f,
};

@vertex fn vs(@builtin(vertex_index) i: u32) -> VOut {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  var o: VOut;
  o.pos = vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
  return o;
}

fn colour(q: vec2i) -> vec3f {
  return textureLoad(texA, clamp(q, vec2i(0), vec2i(P.rt.zw) - 1), 0).rgb;
}

fn step_of(a: vec3f, b: vec3f) -> f32 {
  let d = abs(a - b);
  return max(d.r, max(d.g, d.b));
}

fn lum(c: vec3f) -> f32 {
  return dot(c, vec3f(0.3, 0.59, 0.11));
}

// Interleaved gradient noise.
fn noise_at(p: vec2f) -> f32 {
  return fract(52.9829189 * fract(p.x * 0.06711056 + p.y * 0.00583715));
}

fn sampled(t: texture_2d<f32>, uv: vec2f) -> vec4f {
  return textureSampleLevel(t, lin, uv, 0.0);
}

// ---- SMAA ----

// Colour edges: a left (red) or top (green) edge where a channel steps by
// 0.05 or more, kept only where it is at least half the strongest step
// around it.
@fragment fn edge(in: VOut) -> @location(0) vec4f {
  let p = vec2i(in.pos.xy);
  let c = colour(p);
  let left = colour(p - vec2i(1, 0));
  let top = colour(p - vec2i(0, 1));
  let dl = step_of(c, left);
  let dt = step_of(c, top);
  var e = vec2f(select(0.0, 1.0, dl >= 0.05), select(0.0, 1.0, dt >= 0.05));
  if (e.x + e.y == 0.0) {
    return vec4f(0.0);
  }
  let dr = step_of(c, colour(p + vec2i(1, 0)));
  let db = step_of(c, colour(p + vec2i(0, 1)));
  let dll = step_of(left, colour(p - vec2i(2, 0)));
  let dtt = step_of(top, colour(p - vec2i(0, 2)));
  let most = max(max(max(dl, dt), max(dr, db)), max(dll, dtt));
  if (2.0 * dl < most) {
    e.x = 0.0;
  }
  if (2.0 * dt < most) {
    e.y = 0.0;
  }
  return vec4f(e, 0.0, 1.0);
}

// How far the line goes on past the last pair of edges read.
fn search_length(e: vec2f, offset: f32) -> f32 {
  let scale = (vec2f(66.0, 33.0) * vec2f(0.5, -1.0) + vec2f(-1.0, 1.0)) / vec2f(64.0, 16.0);
  let bias = (vec2f(66.0, 33.0) * vec2f(offset, 1.0) + vec2f(0.5, -0.5)) / vec2f(64.0, 16.0);
  return textureSampleLevel(searchTex, pt, scale * e + bias, 0.0).r;
}

fn search_left(start: vec2f, end: f32) -> f32 {
  var t = start;
  var e = vec2f(0.0, 1.0);
  while (t.x > end && e.g > 0.8281 && e.r == 0.0) {
    e = sampled(texA, t).rg;
    t.x -= 2.0 * P.rt.x;
  }
  let offset = -(255.0 / 127.0) * search_length(e, 0.0) + 3.25;
  return P.rt.x * offset + t.x;
}

fn search_right(start: vec2f, end: f32) -> f32 {
  var t = start;
  var e = vec2f(0.0, 1.0);
  while (t.x < end && e.g > 0.8281 && e.r == 0.0) {
    e = sampled(texA, t).rg;
    t.x += 2.0 * P.rt.x;
  }
  let offset = -(255.0 / 127.0) * search_length(e, 0.5) + 3.25;
  return -P.rt.x * offset + t.x;
}

fn search_up(start: vec2f, end: f32) -> f32 {
  var t = start;
  var e = vec2f(1.0, 0.0);
  while (t.y > end && e.r > 0.8281 && e.g == 0.0) {
    e = sampled(texA, t).rg;
    t.y -= 2.0 * P.rt.y;
  }
  let offset = -(255.0 / 127.0) * search_length(e.gr, 0.0) + 3.25;
  return P.rt.y * offset + t.y;
}

fn search_down(start: vec2f, end: f32) -> f32 {
  var t = start;
  var e = vec2f(1.0, 0.0);
  while (t.y < end && e.r > 0.8281 && e.g == 0.0) {
    e = sampled(texA, t).rg;
    t.y += 2.0 * P.rt.y;
  }
  let offset = -(255.0 / 127.0) * search_length(e.gr, 0.5) + 3.25;
  return -P.rt.y * offset + t.y;
}

// The area texture's weights for the line's two distances (their square
// roots) and its ends' crossing edges.
fn area(dist: vec2f, e1: f32, e2: f32) -> vec2f {
  let t = (16.0 * round(4.0 * vec2f(e1, e2)) + dist + 0.5) / vec2f(160.0, 560.0);
  return textureSampleLevel(areaTex, lin, t, 0.0).rg;
}

@fragment fn weights(in: VOut) -> @location(0) vec4f {
  let pixel = in.pos.xy;
  let uv = pixel * P.rt.xy;
  let o0 = uv.xyxy + P.rt.xyxy * vec4f(-0.25, -0.125, 1.25, -0.125);
  let o1 = uv.xyxy + P.rt.xyxy * vec4f(-0.125, -0.25, -0.125, 1.25);
  let o2 = vec4f(o0.x, o0.z, o1.y, o1.w) + vec4f(-2.0, 2.0, -2.0, 2.0) * P.rt.xxyy * 16.0;
  var w = vec4f(0.0);
  let e = textureLoad(texA, vec2i(pixel), 0).rg;
  if (e.g > 0.0) {
    let cx = search_left(o0.xy, o2.x);
    let cz = search_right(o0.zw, o2.y);
    let e1 = sampled(texA, vec2f(cx, o1.y)).r;
    let e2 = sampled(texA, vec2f(cz + P.rt.x, o1.y)).r;
    let d = abs(round(P.rt.z * vec2f(cx, cz) - pixel.x));
    let a = area(sqrt(d), e1, e2);
    w.r = a.x;
    w.g = a.y;
  }
  if (e.r > 0.0) {
    let cy = search_up(o1.xy, o2.z);
    let cz = search_down(o1.zw, o2.w);
    let e1 = sampled(texA, vec2f(o0.x, cy)).g;
    let e2 = sampled(texA, vec2f(o0.x, cz + P.rt.y)).g;
    let d = abs(round(P.rt.w * vec2f(cy, cz) - pixel.y));
    let a = area(sqrt(d), e1, e2);
    w.b = a.x;
    w.a = a.y;
  }
  return w;
}

// Neighbourhood blending: texA the picture, texB the weights.
@fragment fn blend(in: VOut) -> @location(0) vec4f {
  let uv = in.pos.xy * P.rt.xy;
  let here = sampled(texB, uv);
  let ax = sampled(texB, uv + vec2f(P.rt.x, 0.0)).a;
  let ay = sampled(texB, uv + vec2f(0.0, P.rt.y)).g;
  let az = here.b;
  let aw = here.r;
  if (ax + ay + az + aw < 1e-5) {
    return sampled(texA, uv);
  }
  var first = vec2f(0.0, ay);
  var second = vec2f(0.0, aw);
  var w = vec2f(ay, aw);
  if (max(ax, az) > max(ay, aw)) {
    first = vec2f(ax, 0.0);
    second = vec2f(az, 0.0);
    w = vec2f(ax, az);
  }
  w = w / (w.x + w.y);
  return w.x * sampled(texA, uv + first * P.rt.xy) + w.y * sampled(texA, uv - second * P.rt.xy);
}

// The debug view: horizontal weights in red, vertical in green.
@fragment fn show_weights(in: VOut) -> @location(0) vec4f {
  let w = textureLoad(texB, vec2i(in.pos.xy), 0);
  return vec4f(w.r + w.g, w.b + w.a, 0.0, 1.0);
}

// ---- Sharpening ----

@fragment fn sharpen(in: VOut) -> @location(0) vec4f {
  let p = vec2i(in.pos.xy);
  let b = colour(p + vec2i(0, -1));
  let d = colour(p + vec2i(-1, 0));
  let e = colour(p);
  let f = colour(p + vec2i(1, 0));
  let h = colour(p + vec2i(0, 1));
  let mn = min(min(min(b, d), min(f, h)), e);
  let mx = max(max(max(b, d), max(f, h)), e);
  let amp = sqrt(clamp(min(mn, 2.0 - mx) / max(mx, vec3f(1e-4)), vec3f(0.0), vec3f(1.0)));
  let w = amp * (-1.0 / mix(8.0, 5.0, P.misc.x));
  let c = ((b + d + f + h) * w + e) / (1.0 + 4.0 * w);
  return vec4f(clamp(c, vec3f(0.0), vec3f(1.0)), 1.0);
}

// ---- Light shafts ----

// The scene depth at a picture coordinate (sample 0 when multisampled).
fn depth_at(q: vec2f) -> f32 {
  let t = clamp(vec2i(q * P.rt.zw), vec2i(0), vec2i(P.rt.zw) - 1);
  return textureLoad(depthTex, t, 0);
}

// Into a quarter texture: what is bright of four taps around the pixel.
@fragment fn bright(in: VOut) -> @location(0) vec4f {
  let uv = in.pos.xy * P.rt.xy * P.misc.y;
  var c = vec3f(0.0);
  for (var i = 0; i < 4; i++) {
    let o = vec2f(select(-1.0, 1.0, (i & 1) != 0), select(-1.0, 1.0, (i & 2) != 0));
    c += sampled(texA, uv + P.rt.xy * o).rgb;
  }
  c *= 0.25;
  return vec4f(c * smoothstep(0.35, 0.75, lum(c)), 1.0);
}

// A Gaussian of nine texels in five linear taps along misc.zw.
@fragment fn soften(in: VOut) -> @location(0) vec4f {
  let uv = in.pos.xy * P.rt.xy * P.misc.y;
  let s = P.misc.zw;
  let sum = 0.227 * sampled(texA, uv) + 0.316 * (sampled(texA, uv + 1.385 * s) + sampled(texA, uv - 1.385 * s)) +
            0.0705 * (sampled(texA, uv + 3.231 * s) + sampled(texA, uv - 3.231 * s));
  return vec4f(sum.rgb, 1.0);
}

// Twelve directions of ten steps: a tap counts only when nothing nearer
// (a larger reversed depth) stood before it on the way from the pixel.
@fragment fn march(in: VOut) -> @location(0) vec4f {
  let uv = in.pos.xy * P.rt.xy * P.misc.y;
  let here = depth_at(uv);
  let noise = noise_at(in.pos.xy);
  let reach = 0.40 * P.rt.w;
  var sum = vec3f(0.0);
  for (var i = 0; i < 12; i++) {
    let angle = (f32(i) + noise) * 0.5235988;
    let dir = vec2f(cos(angle), sin(angle)) * P.rt.xy * reach;
    var nearest = here;
    for (var j = 1; j <= 10; j++) {
      let t = (f32(j) - 0.5 * noise) / 10.0;
      let q = uv + dir * t * t;
      let z = depth_at(q);
      if (z >= 0.995 * nearest) {
        sum += sampled(texA, q).rgb * (1.0 - t);
      }
      nearest = max(nearest, z);
    }
  }
  return vec4f(sum / 12.0, 1.0);
}

// Added to the scene by the pipeline's blend.
@fragment fn add(in: VOut) -> @location(0) vec4f {
  return vec4f(sampled(texA, in.pos.xy * P.rt.xy).rgb * P.misc.x, 1.0);
}
)";

}  // namespace vantor::post
