// The occlusion shader. Depth is reversed (the cleared far plane is 0);
// view space looks down -z, so a point's z is negative and its distance is
// |z|. Positions are in the scene's target pixels, y down.
#include "post/ssao/ssao.h"

namespace vantor::post {

// Holds the WGSL text for all the occlusion draws: one vertex stage and the fragment stages ao,
// gtao, blur and apply. Either ao or gtao writes openness into red, 1 meaning unoccluded; blur
// filters it once per direction, and apply raises it to the strength. Params must match SsaoParams
// field for field, as its bytes are uploaded unchanged. DEPTH_TYPE is a placeholder to be replaced
// before compiling. Each fragment stage tests for the sky first, because the far plane has no
// finite distance to work with.
const char* const kSsaoWgsl = R"(
struct Params {
  proj: vec4f,
  depth: vec4f,
  vp: vec4f,
  misc: vec4f,
  size: vec4f,
  extra: vec4f,
};

@group(0) @binding(0) var depthTex: DEPTH_TYPE;
@group(0) @binding(1) var aoTex: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;
@group(0) @binding(3) var<uniform> P: Params;
@group(0) @binding(4) var colorTex: texture_2d<f32>;

struct VOut {
  @builtin(position) pos: vec4f,
  @location(0) uv: vec2f,
};

@vertex fn vs(@builtin(vertex_index) i: u32) -> VOut {
  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  var o: VOut;
  o.pos = vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
  o.uv = p;
  return o;
}

const SKY: f32 = 0.0000001;
const PI: f32 = 3.14159265;

// Sample 0 of a multisampled depth, level 0 of a plain one.
fn depth_at(p: vec2i) -> f32 {
  let q = clamp(p, vec2i(0), vec2i(P.size.xy) - 1);
  return textureLoad(depthTex, q, 0);
}

fn view_z(d: f32) -> f32 {
  let n = (d - P.depth.z) / (P.depth.w - P.depth.z);
  return P.depth.y / (n - P.depth.x);
}

fn view_pos(p: vec2f, d: f32) -> vec3f {
  let z = view_z(d);
  let nx = (p.x - P.vp.x) / P.vp.z * 2.0 - 1.0;
  let ny = 1.0 - (p.y - P.vp.y) / P.vp.w * 2.0;
  return vec3f(-z * (nx + P.proj.y) / P.proj.x, -z * (ny + P.proj.w) / P.proj.z, z);
}

fn to_pixel(v: vec3f) -> vec2f {
  let nx = -v.x * P.proj.x / v.z - P.proj.y;
  let ny = -v.y * P.proj.z / v.z - P.proj.w;
  return vec2f(P.vp.x + (nx + 1.0) * 0.5 * P.vp.z, P.vp.y + (1.0 - ny) * 0.5 * P.vp.w);
}

fn pos_at(p: vec2i) -> vec3f {
  return view_pos(vec2f(p) + 0.5, depth_at(p));
}

// From the neighbour on the same surface as the centre on each axis (the
// nearer in depth), facing the eye.
fn normal_at(c: vec3f, r: vec3f, l: vec3f, u: vec3f, dn: vec3f) -> vec3f {
  var dx = c - l;
  if (abs(r.z - c.z) < abs(c.z - l.z)) {
    dx = r - c;
  }
  var dy = c - u;
  if (abs(dn.z - c.z) < abs(c.z - u.z)) {
    dy = dn - c;
  }
  var n = normalize(cross(dx, dy));
  if (dot(n, -c) < 0.0) {
    n = -n;
  }
  return n;
}

// Interleaved gradient noise.
fn noise_at(p: vec2f) -> f32 {
  return fract(52.9829189 * fract(dot(p, vec2f(0.06711056, 0.00583715))));
}

// Bright pixels are lit, not in shade.
fn lit_at(p: vec2i) -> f32 {
  let c = textureLoad(colorTex, clamp(p, vec2i(0), vec2i(P.size.xy) - 1), 0).rgb;
  return smoothstep(0.25, 0.6, max(c.r, max(c.g, c.b)));
}

// Normal quality: each occlusion pixel stands for 2 x 2 scene pixels.
@fragment fn ao(in: VOut) -> @location(0) vec4f {
  let px = vec2i(in.pos.xy) * 2;
  if (depth_at(px) <= SKY) {
    return vec4f(1.0, 0.0, 0.0, 1.0);
  }
  let c = pos_at(px);
  let n = normal_at(c, pos_at(px + vec2i(2, 0)), pos_at(px - vec2i(2, 0)), pos_at(px - vec2i(0, 2)),
                    pos_at(px + vec2i(0, 2)));
  var t0 = cross(n, vec3f(0.0, 1.0, 0.0));
  if (abs(n.y) > 0.9) {
    t0 = cross(n, vec3f(1.0, 0.0, 0.0));
  }
  t0 = normalize(t0);
  let b0 = cross(n, t0);
  let noise = noise_at(in.pos.xy);
  let turn = noise * 6.2831853;
  let t = t0 * cos(turn) + b0 * sin(turn);
  let b = cross(n, t);
  let radius = P.misc.x;
  var occlusion = 0.0;
  for (var i = 0; i < 12; i++) {
    let a = f32(i) * 2.3999632;
    let rr = sqrt((f32(i) + 0.5) / 12.0);
    let dir = t * (cos(a) * rr) + b * (sin(a) * rr) + n * sqrt(max(0.0, 1.0 - rr * rr));
    let k = (f32(i) + noise) / 12.0;
    let s = c + dir * radius * mix(0.15, 1.0, k * k);
    let ds = depth_at(vec2i(to_pixel(s)));
    if (ds <= SKY) {
      continue;
    }
    let sz = abs(view_z(ds));
    // Something nearer the eye hides the sample point.
    if (sz < abs(s.z) - 0.02 * radius) {
      occlusion += smoothstep(0.0, 1.0, radius / max(abs(abs(c.z) - sz), 0.001));
    }
  }
  return vec4f(1.0 - occlusion / 12.0 * (1.0 - lit_at(px)), 0.0, 0.0, 1.0);
}

// High quality: ground-truth ambient occlusion over four slices.
@fragment fn gtao(in: VOut) -> @location(0) vec4f {
  let px = vec2i(in.pos.xy) * i32(P.extra.x);
  if (depth_at(px) <= SKY) {
    return vec4f(1.0, 0.0, 0.0, 1.0);
  }
  let c = pos_at(px);
  let n = normal_at(c, pos_at(px + vec2i(1, 0)), pos_at(px - vec2i(1, 0)), pos_at(px - vec2i(0, 1)),
                    pos_at(px + vec2i(0, 1)));
  let v = normalize(-c);
  let noise = noise_at(in.pos.xy);
  let noise2 = fract(noise + 0.61803399);
  // Wider than the hemisphere's radius: the falloff takes the far part back.
  let R = P.misc.x * 2.0;
  let reach = clamp(R * P.proj.x * P.vp.z * 0.5 / max(abs(c.z), 0.001), 4.0, 0.15 * P.vp.w);
  var visibility = 0.0;
  for (var i = 0; i < 4; i++) {
    let phi = (f32(i) + noise) * 0.78539816;
    let sd = vec2f(cos(phi), sin(phi));
    var c0 = -1.0;
    var c1 = -1.0;
    for (var j = 0; j < 6; j++) {
      let t = (f32(j) + noise2) / 6.0;
      let offset = vec2i(sd * max(t * t * reach, f32(j + 1)));
      for (var side = 0; side < 2; side++) {
        var q = px + offset;
        if (side == 1) {
          q = px - offset;
        }
        let dq = depth_at(q);
        if (dq <= SKY) {
          continue;
        }
        let dd = view_pos(vec2f(q) + 0.5, dq) - c;
        let dd2 = dot(dd, dd);
        if (dd2 < 0.0001) {
          continue;
        }
        let h = mix(-1.0, dot(dd, v) / sqrt(dd2), clamp(1.0 - dd2 / (R * R), 0.0, 1.0));
        if (side == 0) {
          c0 = max(c0, h);
        } else {
          c1 = max(c1, h);
        }
      }
    }
    let dir3 = vec3f(sd.x, -sd.y, 0.0);
    let ortho = normalize(dir3 - dot(dir3, v) * v);
    let axis = normalize(cross(ortho, v));
    let pn = n - axis * dot(n, axis);
    let plen = length(pn);
    let cosn = clamp(dot(pn / max(plen, 0.0001), v), -1.0, 1.0);
    let gamma = sign(dot(ortho, pn)) * acos(cosn);
    let h0 = gamma + clamp(-acos(clamp(c1, -1.0, 1.0)) - gamma, -PI / 2.0, PI / 2.0);
    let h1 = gamma + clamp(acos(clamp(c0, -1.0, 1.0)) - gamma, -PI / 2.0, PI / 2.0);
    visibility += plen * ((cosn + 2.0 * h0 * sin(gamma) - cos(2.0 * h0 - gamma)) +
                          (cosn + 2.0 * h1 * sin(gamma) - cos(2.0 * h1 - gamma))) * 0.25;
  }
  return vec4f(mix(clamp(visibility * 0.25, 0.0, 1.0), 1.0, lit_at(px)), 0.0, 0.0, 1.0);
}

// Nine taps along misc.zw, weighed down across depth steps.
@fragment fn blur(in: VOut) -> @location(0) vec4f {
  let f = i32(P.extra.x);
  let q = vec2i(in.pos.xy);
  let dc = depth_at(q * f);
  // The sky has no occlusion to blur (and no finite depth to weigh by).
  if (dc <= SKY) {
    return vec4f(1.0, 0.0, 0.0, 1.0);
  }
  let zc = abs(view_z(dc));
  let stride = vec2i(i32(P.misc.z), i32(P.misc.w));
  var sum = 0.0;
  var total = 0.0;
  for (var k = -4; k <= 4; k++) {
    let p = clamp(q + stride * k, vec2i(0), vec2i(P.size.zw) - 1);
    let z = abs(view_z(depth_at(p * f)));
    let w = exp(-f32(k * k) / 8.0) * exp(-abs(z - zc) / max(0.03 * zc, 0.001));
    sum += textureLoad(aoTex, p, 0).r * w;
    total += w;
  }
  return vec4f(sum / max(total, 0.00001), 0.0, 0.0, 1.0);
}

// The multiply blend (or, for the debug view, no blend) applies this. The
// sky keeps its colour even where the filtered occlusion of the ground
// beside it reaches it.
@fragment fn apply(in: VOut) -> @location(0) vec4f {
  if (depth_at(vec2i(in.pos.xy)) <= SKY) {
    return vec4f(1.0);
  }
  let ao = textureSampleLevel(aoTex, samp, in.pos.xy / P.size.xy, 0.0).r;
  let v = pow(clamp(ao, 0.0, 1.0), P.misc.y);
  return vec4f(v, v, v, 1.0);
}
)";

}  // namespace vantor::post
