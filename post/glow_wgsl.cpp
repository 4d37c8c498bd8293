// The glow chain's WGSL: the glow shader (its levels, the bright part of the
// scene, the show and compose steps) and the cover shader that masks what
// the HUD or black bars hide. Each is compiled with the shared triangle and,
// for the glow shader, the shared record and tent (hdr_present_wgsl.cpp).
#include "post/glow.h"

namespace vantor::post {

// Supplies two WGSL texts that are not complete alone: VOut, Params and tent come from the shared
// text joined in front. The first turns a picture into glow: bright weighs colours into level one,
// down shrinks a level, and up and compose scale a tent filter by params.b.y and params.a.x. The
// 13 weights in down sum to 1 (0.125 + 0.125 + 0.25 + 0.5), so an even area keeps its brightness
// from level to level; keep that sum when changing taps. In bright_of, the small constants stop
// black, or a knee k of 0, from dividing by zero. The second text yields a mask to multiply over
// that result.
const char* const kGlowWgsl = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> params: Params;

// `src` at uv moved by (x, y) of its own texels.
fn tap(uv: vec2f, x: f32, y: f32) -> vec3f {
  let texel = 1.0 / vec2f(textureDimensions(src, 0));
  return textureSampleLevel(src, samp, uv + texel * vec2f(x, y), 0.0).rgb;
}

// The downsample of 13 taps: the middle, a ring two texels out and four
// filtered taps between, which keeps a small light from flickering as it
// moves across the coarser grid.
@fragment fn down(in: VOut) -> @location(0) vec4f {
  let uv = in.uv;
  var c = tap(uv, 0.0, 0.0) * 0.125;
  c += (tap(uv, -2.0, -2.0) + tap(uv, 2.0, -2.0) + tap(uv, -2.0, 2.0) + tap(uv, 2.0, 2.0)) * 0.03125;
  c += (tap(uv, 0.0, -2.0) + tap(uv, -2.0, 0.0) + tap(uv, 2.0, 0.0) + tap(uv, 0.0, 2.0)) * 0.0625;
  c += (tap(uv, -1.0, -1.0) + tap(uv, 1.0, -1.0) + tap(uv, -1.0, 1.0) + tap(uv, 1.0, 1.0)) * 0.125;
  return vec4f(max(c, vec3f(0.0)), 1.0);
}

// A wider level added back at its share.
@fragment fn up(in: VOut) -> @location(0) vec4f {
  return vec4f(tent(in.uv) * params.b.y, 1.0);
}

@fragment fn show(in: VOut) -> @location(0) vec4f {
  return vec4f(textureSampleLevel(src, samp, in.uv, 0.0).rgb, 1.0);
}

@fragment fn compose(in: VOut) -> @location(0) vec4f {
  return vec4f(tent(in.uv) * params.a.x, 0.0);
}

// The bright part of a colour. A vivid colour scores above a grey of the
// same brightness, so coloured lights glow before lit stone or skin does;
// the cap keeps a large bright surface from feeding the glow much more than
// a small light.
fn bright_of(c: vec3f) -> vec3f {
  let hi = max(c.r, max(c.g, c.b));
  let lo = min(c.r, min(c.g, c.b));
  let sat = (hi - lo) / max(hi, 0.0001);
  let score = hi * (1.0 + params.b.x * sat * sat);
  let t = params.a.y;
  let k = params.a.z;
  var soft = clamp(score - t + k, 0.0, 2.0 * k);
  soft = soft * soft / (4.0 * k + 0.0001);
  let w = min(max(soft, score - t), params.b.z) / max(score, 0.0001);
  return c * w * params.a.w;
}

// The full-size frame into the half-size first level: four taps between
// texels, each a filtered 2 x 2 average, judged apart.
@fragment fn bright(in: VOut) -> @location(0) vec4f {
  let uv = in.uv;
  let sum = bright_of(tap(uv, -1.0, -1.0)) + bright_of(tap(uv, 1.0, -1.0)) + bright_of(tap(uv, -1.0, 1.0)) +
            bright_of(tap(uv, 1.0, 1.0));
  return vec4f(sum * 0.25, 1.0);
}
)";

// Letterbox test: 24 samples at cell centres (0.021 to 0.979) run along the pixel's row and
// column, and a line whose brightest sample is under 0.004 gets no glow. Otherwise the finished
// picture is compared with the scene copy. With grey 0.5 in the scene, a finished 0.25 gives shows
// = 0.5 and keeps half, while 0.6 is brighter and keeps none. The smoothstep ignores differences
// up to 0.02, so a pixel black in both keeps its glow although shows is 0. textureSampleLevel is
// needed after the early return, where textureSample's derivatives would require uniform control
// flow.
const char* const kGlowCoverWgsl = R"(
@group(0) @binding(0) var finished: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(1) @binding(0) var scene: texture_2d<f32>;

fn brightest(uv: vec2f) -> f32 {
  let c = textureSampleLevel(finished, samp, uv, 0.0).rgb;
  return max(c.r, max(c.g, c.b));
}

// The share of the glow a pixel keeps, applied by the multiply blend: none
// in a black bar across the whole frame (letterbox), none where something
// brighter than the scene covers it (the HUD), all where the frame still
// shows the scene.
@fragment fn cover(in: VOut) -> @location(0) vec4f {
  var row = 0.0;
  var column = 0.0;
  for (var i = 0; i < 24; i++) {
    let s = (f32(i) + 0.5) / 24.0;
    row = max(row, brightest(vec2f(s, in.uv.y)));
    column = max(column, brightest(vec2f(in.uv.x, s)));
  }
  if (row < 0.004 || column < 0.004) {
    return vec4f(0.0, 0.0, 0.0, 1.0);
  }
  let a = textureSampleLevel(finished, samp, in.uv, 0.0).rgb;
  let b = textureSampleLevel(scene, samp, in.uv, 0.0).rgb;
  let diff = abs(a - b);
  let d = max(diff.r, max(diff.g, diff.b));
  let luma = vec3f(0.299, 0.587, 0.114);
  let la = dot(a, luma);
  let lb = dot(b, luma);
  var shows = clamp(la / max(lb, 0.001), 0.0, 1.0);
  if (la > lb + 0.01) {
    shows = 0.0;
  }
  let m = mix(1.0, shows, smoothstep(0.02, 0.08, d));
  return vec4f(m, m, m, 1.0);
}
)";

}  // namespace vantor::post
