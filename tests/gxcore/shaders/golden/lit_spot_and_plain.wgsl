// GXCore shader module
struct Light {
  color: vec4i,
  cosatt: vec4f,
  distatt: vec4f,
  pos: vec4f,
  dir: vec4f,
};
struct VertexShaderConstants {
  posnormalmatrix: array<vec4f, 6>,
  projection: array<vec4f, 4>,
  texmatrices: array<vec4f, 24>,
  materials: array<vec4i, 4>,
  cached_normal: vec4f,
  cached_tangent: vec4f,
  cached_binormal: vec4f,
  pixelcentercorrection: vec4f,
  viewport_size: vec4f,
};
struct VertexSharedConstants {
  transformmatrices: array<vec4f, 64>,
  lights: array<Light, 8>,
};
struct PixelShaderConstants {
  colors: array<vec4i, 4>,
  kcolors: array<vec4i, 4>,
  alpha_ref: vec4i,
  fogcolor: vec4i,
  fogi: vec4i,
  fogf: vec4f,
  fogrange: array<vec4f, 3>,
};
@group(1) @binding(0) var<uniform> vsc: VertexShaderConstants;
@group(1) @binding(1) var<uniform> vxf: VertexSharedConstants;
@group(2) @binding(0) var<uniform> psc: PixelShaderConstants;
struct VertexIn {
  @location(0) rawpos: vec3f,
  @location(1) posmtx: u32,
  @location(2) rawcolor0: vec4f,
  @location(3) rawcolor1: vec4f,
  @location(4) rawtex0: vec2f,
  @location(5) rawtex1: vec2f,
  @location(6) rawtex2: vec2f,
  @location(7) rawtex3: vec2f,
  @location(8) rawtex4: vec2f,
  @location(9) rawtex5: vec2f,
  @location(10) rawtex6: vec2f,
  @location(11) rawtex7: vec2f,
  @location(12) rawnormal: vec3f,
};
struct VertexOut {
  @invariant @builtin(position) pos: vec4f,
  @location(0) color0: vec4f,
  @location(1) color1: vec4f,
};
fn calc_lighting_chn0(base_color: vec4f, pos: vec3f, _normal: vec3f) -> vec4f {
  var lacc: vec4i;
  var mat: vec4i;
  var ldir: vec3f;
  var cosAttn: vec3f;
  var distAttn: vec3f;
  var dist: f32;
  var dist2: f32;
  var attn: f32;
  mat = vsc.materials[2];
  lacc = vsc.materials[0];
  lacc.w = i32(round(base_color.w * 255.0));
    { // light 0
      ldir = vxf.lights[0].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[0].dir.xyz));
      attn = max(0.0, vxf.lights[0].cosatt.x + vxf.lights[0].cosatt.y * attn + vxf.lights[0].cosatt.z * attn * attn) / dot(vxf.lights[0].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc = lacc + vec4i(vec3i(round(attn * (dot(ldir, _normal)) * vec3f(vxf.lights[0].color.rgb))), 0);
    }
    { // light 1
      ldir = vxf.lights[1].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[1].dir.xyz));
      attn = max(0.0, vxf.lights[1].cosatt.x + vxf.lights[1].cosatt.y * attn + vxf.lights[1].cosatt.z * attn * attn) / dot(vxf.lights[1].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc = lacc + vec4i(vec3i(round(attn * (dot(ldir, _normal)) * vec3f(vxf.lights[1].color.rgb))), 0);
    }
    { // light 2
      ldir = vxf.lights[2].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[2].dir.xyz));
      attn = max(0.0, vxf.lights[2].cosatt.x + vxf.lights[2].cosatt.y * attn + vxf.lights[2].cosatt.z * attn * attn) / dot(vxf.lights[2].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc = lacc + vec4i(vec3i(round(attn * (dot(ldir, _normal)) * vec3f(vxf.lights[2].color.rgb))), 0);
    }
    { // light 3
      ldir = vxf.lights[3].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[3].dir.xyz));
      attn = max(0.0, vxf.lights[3].cosatt.x + vxf.lights[3].cosatt.y * attn + vxf.lights[3].cosatt.z * attn * attn) / dot(vxf.lights[3].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc = lacc + vec4i(vec3i(round(attn * (dot(ldir, _normal)) * vec3f(vxf.lights[3].color.rgb))), 0);
    }
    { // light 0
      ldir = vxf.lights[0].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[0].dir.xyz));
      attn = max(0.0, vxf.lights[0].cosatt.x + vxf.lights[0].cosatt.y * attn + vxf.lights[0].cosatt.z * attn * attn) / dot(vxf.lights[0].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc.a = lacc.a + i32(round(attn * (dot(ldir, _normal)) * f32(vxf.lights[0].color.a)));
    }
    { // light 1
      ldir = vxf.lights[1].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[1].dir.xyz));
      attn = max(0.0, vxf.lights[1].cosatt.x + vxf.lights[1].cosatt.y * attn + vxf.lights[1].cosatt.z * attn * attn) / dot(vxf.lights[1].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc.a = lacc.a + i32(round(attn * (dot(ldir, _normal)) * f32(vxf.lights[1].color.a)));
    }
    { // light 2
      ldir = vxf.lights[2].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[2].dir.xyz));
      attn = max(0.0, vxf.lights[2].cosatt.x + vxf.lights[2].cosatt.y * attn + vxf.lights[2].cosatt.z * attn * attn) / dot(vxf.lights[2].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc.a = lacc.a + i32(round(attn * (dot(ldir, _normal)) * f32(vxf.lights[2].color.a)));
    }
    { // light 3
      ldir = vxf.lights[3].pos.xyz - pos;
      dist2 = dot(ldir, ldir);
      dist = sqrt(dist2);
      ldir = ldir / dist;
      attn = max(0.0, dot(ldir, vxf.lights[3].dir.xyz));
      attn = max(0.0, vxf.lights[3].cosatt.x + vxf.lights[3].cosatt.y * attn + vxf.lights[3].cosatt.z * attn * attn) / dot(vxf.lights[3].distatt.xyz, vec3f(1.0, dist, dist2));
      lacc.a = lacc.a + i32(round(attn * (dot(ldir, _normal)) * f32(vxf.lights[3].color.a)));
    }
  lacc = clamp(lacc, vec4i(0), vec4i(255));
  return vec4f((mat * (lacc + (lacc >> vec4u(7)))) >> vec4u(8)) / 255.0;
}
fn calc_lighting_chn1(base_color: vec4f, pos: vec3f, _normal: vec3f) -> vec4f {
  var lacc: vec4i;
  var mat: vec4i;
  var ldir: vec3f;
  var cosAttn: vec3f;
  var distAttn: vec3f;
  var dist: f32;
  var dist2: f32;
  var attn: f32;
  mat = vec4i(round(base_color * 255.0));
  lacc = vsc.materials[1];
  lacc.w = i32(round(base_color.w * 255.0));
    { // light 4
      ldir = normalize(vxf.lights[4].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc = lacc + vec4i(vec3i(round(attn * vec3f(vxf.lights[4].color.rgb))), 0);
    }
    { // light 5
      ldir = normalize(vxf.lights[5].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc = lacc + vec4i(vec3i(round(attn * vec3f(vxf.lights[5].color.rgb))), 0);
    }
    { // light 6
      ldir = normalize(vxf.lights[6].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc = lacc + vec4i(vec3i(round(attn * vec3f(vxf.lights[6].color.rgb))), 0);
    }
    { // light 7
      ldir = normalize(vxf.lights[7].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc = lacc + vec4i(vec3i(round(attn * vec3f(vxf.lights[7].color.rgb))), 0);
    }
    { // light 4
      ldir = normalize(vxf.lights[4].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc.a = lacc.a + i32(round(attn * f32(vxf.lights[4].color.a)));
    }
    { // light 5
      ldir = normalize(vxf.lights[5].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc.a = lacc.a + i32(round(attn * f32(vxf.lights[5].color.a)));
    }
    { // light 6
      ldir = normalize(vxf.lights[6].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc.a = lacc.a + i32(round(attn * f32(vxf.lights[6].color.a)));
    }
    { // light 7
      ldir = normalize(vxf.lights[7].pos.xyz - pos);
      attn = 1.0;
      if (length(ldir) == 0.0) { ldir = _normal; }
      lacc.a = lacc.a + i32(round(attn * f32(vxf.lights[7].color.a)));
    }
  lacc = clamp(lacc, vec4i(0), vec4i(255));
  return vec4f((mat * (lacc + (lacc >> vec4u(7)))) >> vec4u(8)) / 255.0;
}
@vertex
fn vs_main(in: VertexIn) -> VertexOut {
  var o: VertexOut;
  let p0 = vsc.posnormalmatrix[0];
  let p1 = vsc.posnormalmatrix[1];
  let p2 = vsc.posnormalmatrix[2];
  let pos4 = vec4f(in.rawpos, 1.0);
  let viewpos = vec4f(dot(p0, pos4), dot(p1, pos4), dot(p2, pos4), 1.0);
  var clip = vec4f(dot(vsc.projection[0], viewpos), dot(vsc.projection[1], viewpos), dot(vsc.projection[2], viewpos), dot(vsc.projection[3], viewpos));
  clip.z = clip.w * vsc.pixelcentercorrection.w - clip.z * vsc.pixelcentercorrection.z;
  let pcc_raw = sign(vsc.pixelcentercorrection.xy * vec2f(1.0, -1.0));
  let pcc_sign = select(vec2f(1.0), pcc_raw, pcc_raw != vec2f(0.0));
  clip = vec4f(clip.xy * pcc_sign, clip.z, clip.w);
  clip = vec4f(clip.xy - clip.w * vsc.pixelcentercorrection.xy, clip.z, clip.w);
  if (clip.z < 0.0 && clip.z >= -0.001 * abs(clip.w)) { clip.z = 0.0; }
  if (clip.z > clip.w && clip.z <= clip.w + 0.001 * abs(clip.w)) { clip.z = clip.w; }
  o.pos = clip;
  let _normal = normalize(vec3f(dot(vsc.posnormalmatrix[3].xyz, in.rawnormal), dot(vsc.posnormalmatrix[4].xyz, in.rawnormal), dot(vsc.posnormalmatrix[5].xyz, in.rawnormal)));
  o.color0 = calc_lighting_chn0(in.rawcolor0, viewpos.xyz, _normal);
  o.color1 = calc_lighting_chn1(in.rawcolor1, viewpos.xyz, _normal);
  return o;
}
@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4f {
  var prev = psc.colors[0];
  var c0 = psc.colors[1];
  var c1 = psc.colors[2];
  var c2 = psc.colors[3];
  var rastemp = vec4i(0, 0, 0, 0);
  var rawtextemp = vec4i(0, 0, 0, 0);
  var textemp = vec4i(0, 0, 0, 0);
  var konsttemp = vec4i(0, 0, 0, 0);
  var tevin_a = vec4i(0, 0, 0, 0);
  var tevin_b = vec4i(0, 0, 0, 0);
  var tevin_c = vec4i(0, 0, 0, 0);
  var tevin_d = vec4i(0, 0, 0, 0);
  let col0i = vec4i(round(in.color0 * 255.0));
  let col1i = vec4i(round(in.color1 * 255.0));
  // TEV stage 0
  {
    rastemp = col0i.rgba;
    textemp = vec4i(0,0,0,0);
    tevin_a = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.rgb, rastemp.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), prev.a);
    prev = vec4i(prev.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), 0, 255));
  }
  if (!( (true) && (true) )) { discard; }
  return vec4f(prev) / 255.0;
}
