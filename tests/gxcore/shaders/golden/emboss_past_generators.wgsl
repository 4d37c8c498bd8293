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
  posttransformmatrices: array<vec4f, 64>,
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
  @location(13) texmtxidx: vec2u,
  @location(14) rawbinormal: vec3f,
  @location(15) rawtangent: vec3f,
};
struct VertexOut {
  @invariant @builtin(position) pos: vec4f,
  @location(0) color0: vec4f,
  @location(1) color1: vec4f,
  @location(2) uv0: vec3f,
  @location(3) uv1: vec3f,
  @location(4) uv2: vec3f,
  @location(5) uv3: vec3f,
  @location(6) uv4: vec3f,
  @location(7) uv5: vec3f,
  @location(8) uv6: vec3f,
  @location(9) uv7: vec3f,
};
@vertex
fn vs_main(in: VertexIn) -> VertexOut {
  var o: VertexOut;
  let posidx = min(in.posmtx, 61u);
  let p0 = vxf.transformmatrices[posidx];
  let p1 = vxf.transformmatrices[posidx + 1u];
  let p2 = vxf.transformmatrices[posidx + 2u];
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
    coord = vec4f(in.rawpos, 1.0);
    coord.z = 1.0;
    let ti0 = min((in.texmtxidx.x >> (8u * 0u)) & 0xFFu, 61u);
    var uv = vec3f(dot(vxf.transformmatrices[ti0 + 0u], coord), dot(vxf.transformmatrices[ti0 + 1u], coord), 1.0);
    let pm0 = vxf.posttransformmatrices[40];
    let pm1 = vxf.posttransformmatrices[41];
    let pm2 = vxf.posttransformmatrices[42];
    uv = vec3f(dot(pm0.xyz, uv) + pm0.w, dot(pm1.xyz, uv) + pm1.w, dot(pm2.xyz, uv) + pm2.w);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv0 = uv;
  }
  { // texgen 1
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawnormal, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[3], coord), dot(vsc.texmatrices[4], coord), dot(vsc.texmatrices[5], coord));
    let pm0 = vxf.posttransformmatrices[49];
    let pm1 = vxf.posttransformmatrices[50];
    let pm2 = vxf.posttransformmatrices[51];
    uv = vec3f(dot(pm0.xyz, uv) + pm0.w, dot(pm1.xyz, uv) + pm1.w, dot(pm2.xyz, uv) + pm2.w);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv1 = uv;
  }
  { // texgen 2
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    let ti2 = min((in.texmtxidx.x >> (8u * 2u)) & 0xFFu, 61u);
    var uv = vec3f(dot(vxf.transformmatrices[ti2 + 0u], coord), dot(vxf.transformmatrices[ti2 + 1u], coord), 1.0);
    let pm0 = vxf.posttransformmatrices[58];
    let pm1 = vxf.posttransformmatrices[59];
    let pm2 = vxf.posttransformmatrices[60];
    uv = vec3f(dot(pm0.xyz, uv) + pm0.w, dot(pm1.xyz, uv) + pm1.w, dot(pm2.xyz, uv) + pm2.w);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv2 = uv;
  }
  { // texgen 3
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawtangent, 1.0);
    var uv = vec3f(dot(vsc.texmatrices[9], coord), dot(vsc.texmatrices[10], coord), dot(vsc.texmatrices[11], coord));
    let pm0 = vxf.posttransformmatrices[3];
    let pm1 = vxf.posttransformmatrices[4];
    let pm2 = vxf.posttransformmatrices[5];
    uv = vec3f(dot(pm0.xyz, uv) + pm0.w, dot(pm1.xyz, uv) + pm1.w, dot(pm2.xyz, uv) + pm2.w);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv3 = uv;
  }
  { // texgen 4
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawbinormal, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[12], coord), dot(vsc.texmatrices[13], coord), 1.0);
    let pm0 = vxf.posttransformmatrices[12];
    let pm1 = vxf.posttransformmatrices[13];
    let pm2 = vxf.posttransformmatrices[14];
    uv = normalize(uv);
    uv = vec3f(dot(pm0.xyz, uv) + pm0.w, dot(pm1.xyz, uv) + pm1.w, dot(pm2.xyz, uv) + pm2.w);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv4 = uv;
  }
  { // texgen 5
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawtex0, 1.0, 1.0);
    coord.z = 1.0;
    let tn5 = vec3f(dot(vsc.posnormalmatrix[3].xyz, in.rawtangent), dot(vsc.posnormalmatrix[4].xyz, in.rawtangent), dot(vsc.posnormalmatrix[5].xyz, in.rawtangent));
    let bn5 = vec3f(dot(vsc.posnormalmatrix[3].xyz, in.rawbinormal), dot(vsc.posnormalmatrix[4].xyz, in.rawbinormal), dot(vsc.posnormalmatrix[5].xyz, in.rawbinormal));
    let ld5 = normalize(vxf.lights[6].pos.xyz - viewpos.xyz);
    o.uv5 = o.uv2 + vec3f(dot(ld5, tn5), dot(ld5, bn5), 0.0);
  }
  { // texgen 6
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawtex7, 1.0, 1.0);
    let tn6 = vec3f(dot(vsc.posnormalmatrix[3].xyz, in.rawtangent), dot(vsc.posnormalmatrix[4].xyz, in.rawtangent), dot(vsc.posnormalmatrix[5].xyz, in.rawtangent));
    let bn6 = vec3f(dot(vsc.posnormalmatrix[3].xyz, in.rawbinormal), dot(vsc.posnormalmatrix[4].xyz, in.rawbinormal), dot(vsc.posnormalmatrix[5].xyz, in.rawbinormal));
    let ld6 = normalize(vxf.lights[0].pos.xyz - viewpos.xyz);
    o.uv6 = vec3f(0.0) + vec3f(dot(ld6, tn6), dot(ld6, bn6), 0.0);
  }
  { // texgen 7
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    o.uv7 = vec3f(o.color0.x, o.color0.y, 1.0);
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
    textemp = vec4i(255,255,255,255);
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
