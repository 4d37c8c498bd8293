// The HDR present's WGSL, and the pieces it shares with the glow shaders
// (WGSL declarations may come in any order, so the pieces follow the text
// that uses them). Its three constant lines are replaced, each by a line of
// the same length or with its number, before it is compiled
// (hdr_present_wgsl).
#include "post/hdr_present.h"

namespace vantor::post {

// Turns a picture into surface values in a fixed order: `present` adds the blurred glow to the
// still encoded colour, makes it linear, sets the black level, lifts highlights, scales to nits,
// eases the peak and encodes. Patterns 1, 3 and 4 return before that path; other values show the
// picture. `overlay` skips glow, black level and shoulder. The three texts compile as one module:
// `tent` uses the `src` and `samp` declared by the text it is joined to, and the WGSL Params must
// keep the byte layout of the C++ one.
const char* const kHdrPresentWgsl = R"(
const PQ_OUT: bool = false;
const LINEAR_NITS: f32 = 100.0;
const SRGB_CURVE: bool = false;

@group(0) @binding(0) var efb_sampler: sampler;
@group(0) @binding(1) var efb_texture: texture_2d<f32>;
@group(1) @binding(0) var src: texture_2d<f32>;
@group(1) @binding(1) var samp: sampler;
@group(1) @binding(2) var<uniform> params: Params;
@group(2) @binding(0) var highlights: texture_2d<f32>;

// A power of a value that may be 0: 0 there, whatever the GPU's pow gives.
fn power(v: vec3f, e: f32) -> vec3f {
  return select(pow(max(v, vec3f(1e-30)), vec3f(e)), vec3f(0.0), v <= vec3f(0.0));
}

fn to_linear(c: vec3f) -> vec3f {
  let v = max(c, vec3f(0.0));
  if (SRGB_CURVE) {
    return select(power((v + 0.055) / 1.055, 2.4), v / 12.92, v <= vec3f(0.04045));
  }
  return power(v, 2.2);
}

// Black at b of the paper white; a negative b sinks the values below -b to
// black and stretches the rest back to 1.
fn black_level(lin: vec3f) -> vec3f {
  let b = params.d.z;
  if (b >= 0.0) {
    return lin * (1.0 - b) + b;
  }
  return max(lin + b, vec3f(0.0)) / (1.0 + b);
}

// Light above three quarters of the peak eases towards the peak.
fn shoulder(n: vec3f) -> vec3f {
  let p = params.d.y;
  let k = 0.75 * p;
  let eased = k + (p - k) * (1.0 - exp(-(n - k) / max(p - k, 1e-6)));
  return select(n, eased, n > vec3f(k));
}

fn encode_out(nits: vec3f) -> vec3f {
  if (PQ_OUT) {
    let r = vec3f(dot(vec3f(0.6274040, 0.3292820, 0.0433136), nits),
                  dot(vec3f(0.0690970, 0.9195400, 0.0113612), nits),
                  dot(vec3f(0.0163916, 0.0880132, 0.8955950), nits));
    let y = power(clamp(r / 10000.0, vec3f(0.0), vec3f(1.0)), 0.1593017578125);
    return power((0.8359375 + 18.8515625 * y) / (1.0 + 18.6875 * y), 78.84375);
  }
  return nits / LINEAR_NITS;
}

// The calibration patterns' eleven grey steps, black to `top`.
fn grey_steps(p: vec2f, top: f32) -> vec3f {
  var v = 0.0;
  if (abs(p.y) < 0.09 && abs(p.x) < 0.55) {
    v = min(floor((p.x + 0.55) / 0.1), 10.0) / 10.0 * top;
  }
  return encode_out(black_level(to_linear(vec3f(v))) * params.d.x);
}

@fragment fn present(in: VOut) -> @location(0) vec4f {
  let pattern = i32(params.d.w);
  let size = vec2f(textureDimensions(efb_texture, 0));
  let p = (in.uv - 0.5) * vec2f(size.x / max(size.y, 1.0), 1.0);
  if (pattern == 1) {
    // The peak: a box at the peak with a ring at 10000 nits, which
    // disappears once the box reaches what the display can show.
    var n = 0.0;
    if (abs(p.x) < 0.16 && abs(p.y) < 0.16) {
      n = select(params.d.y, 10000.0, abs(length(p) - 0.07) < 0.018);
    }
    return vec4f(encode_out(vec3f(n)), 1.0);
  }
  if (pattern == 4) {
    return vec4f(grey_steps(p, 1.0), 1.0);
  }
  if (pattern == 3) {
    return vec4f(grey_steps(p, 20.0 / 255.0), 1.0);
  }
  let c = textureSampleLevel(efb_texture, efb_sampler, in.uv, 0.0).rgb;
  let g = tent(in.uv) * params.a.x * params.c.y;
  let h = textureSampleLevel(highlights, samp, in.uv, 0.0);
  let k = clamp(max(h.r, max(h.g, h.b)) / max(params.b.z * 0.5, 0.001), 0.0, 1.0);
  let lin = black_level(to_linear(c + g)) * (1.0 + params.c.w * k);
  let white = select(params.d.x, params.c.z, params.c.x > 0.5);
  return vec4f(encode_out(shoulder(lin * white)), 1.0);
}

// A page over the picture, premultiplied: shown at the video reference white.
@fragment fn overlay(in: VOut) -> @location(0) vec4f {
  let c = textureSampleLevel(efb_texture, efb_sampler, in.uv, 0.0);
  if (c.a <= 0.0) {
    return vec4f(0.0);
  }
  return vec4f(encode_out(to_linear(c.rgb / c.a) * params.c.z) * c.a, c.a);
}
)";

// The full-screen triangle of every pass.
const char* const kTriangleWgsl = R"(
struct VOut {
  @builtin(position) pos: vec4f,
  @location(0) uv: vec2f,
};

// uv (0, 0) is the target's top left corner.
@vertex fn vs(@builtin(vertex_index) i: u32) -> VOut {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  var out: VOut;
  out.pos = vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
  out.uv = p;
  return out;
}
)";

// The shared record, and the 3 x 3 tent of `src` at its own texel steps,
// through `samp`.
const char* const kGlowInputWgsl = R"(
struct Params {
  a: vec4f,
  b: vec4f,
  c: vec4f,
  d: vec4f,
};

fn tent(uv: vec2f) -> vec3f {
  let texel = 1.0 / vec2f(textureDimensions(src, 0));
  var sum = vec3f(0.0);
  for (var y = -1; y <= 1; y++) {
    for (var x = -1; x <= 1; x++) {
      let w = f32((2 - abs(x)) * (2 - abs(y)));
      sum += w * textureSampleLevel(src, samp, uv + vec2f(f32(x), f32(y)) * texel, 0.0).rgb;
    }
  }
  return sum / 16.0;
}
)";

}  // namespace vantor::post
