// GXCore shader module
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
@group(3) @binding(0) var tex0: texture_2d<f32>;
@group(3) @binding(1) var samp0: sampler;
@group(3) @binding(6) var tex3: texture_2d<f32>;
@group(3) @binding(7) var samp3: sampler;
@group(3) @binding(12) var tex6: texture_2d<f32>;
@group(3) @binding(13) var samp6: sampler;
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
};
struct VertexOut {
  @invariant @builtin(position) pos: vec4f,
  @location(0) color0: vec4f,
  @location(1) color1: vec4f,
  @location(2) uv0: vec3f,
  @location(3) uv1: vec3f,
};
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
  o.color0 = in.rawcolor0;
  o.color1 = vec4f(1.0);
  o.color1 = vec4f(0.0);
  { // texgen 0
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawtex0, 1.0, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[0], coord), dot(vsc.texmatrices[1], coord), 1.0);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv0 = uv;
  }
  { // texgen 1
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawtex1, 1.0, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[3], coord), dot(vsc.texmatrices[4], coord), dot(vsc.texmatrices[5], coord));
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv1 = uv;
  }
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
    { let uv = in.uv0.xy; rawtextemp = vec4i(round(textureSample(tex0, samp0, uv) * 255.0)); }
    textemp = rawtextemp.rgba;
    tevin_a = vec4i(textemp.rgb, 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.rgb, rastemp.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), prev.a);
    prev = vec4i(prev.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), 0, 255));
  }
  // TEV stage 1
  {
    rastemp = col0i.rgba;
    { let uv = in.uv1.xy / max(in.uv1.z, 1e-6); rawtextemp = vec4i(round(textureSample(tex3, samp3, uv) * 255.0)); }
    textemp = rawtextemp.rgba;
    tevin_a = vec4i(textemp.rgb, 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.rgb, rastemp.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), prev.a);
    prev = vec4i(prev.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), 0, 255));
  }
  // TEV stage 2
  {
    rastemp = col0i.rgba;
    { let uv = in.uv0.xy; rawtextemp = vec4i(round(textureSample(tex6, samp6, uv) * 255.0)); }
    textemp = rawtextemp.rgba;
    tevin_a = vec4i(textemp.rgb, 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.rgb, rastemp.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), prev.a);
    prev = vec4i(prev.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), 0, 255));
  }
  if (!( (true) && (true) )) { discard; }
  return vec4f(prev) / 255.0;
}
