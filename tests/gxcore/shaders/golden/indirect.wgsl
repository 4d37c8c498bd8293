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
  indtexscale: array<vec4i, 2>,
  indtexmtx: array<vec4i, 6>,
  texdims: array<vec4f, 8>,
};
@group(1) @binding(0) var<uniform> vsc: VertexShaderConstants;
@group(1) @binding(1) var<uniform> vxf: VertexSharedConstants;
@group(2) @binding(0) var<uniform> psc: PixelShaderConstants;
@group(3) @binding(0) var tex0: texture_2d<f32>;
@group(3) @binding(1) var samp0: sampler;
@group(3) @binding(2) var tex1: texture_2d<f32>;
@group(3) @binding(3) var samp1: sampler;
@group(3) @binding(4) var tex2: texture_2d<f32>;
@group(3) @binding(5) var samp2: sampler;
@group(3) @binding(6) var tex3: texture_2d<f32>;
@group(3) @binding(7) var samp3: sampler;
@group(3) @binding(8) var tex4: texture_2d<f32>;
@group(3) @binding(9) var samp4: sampler;
@group(3) @binding(10) var tex5: texture_2d<f32>;
@group(3) @binding(11) var samp5: sampler;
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
  @location(4) uv2: vec3f,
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
    coord = vec4f(in.rawpos, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[0], coord), dot(vsc.texmatrices[1], coord), 1.0);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv0 = uv;
  }
  { // texgen 1
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawpos, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[3], coord), dot(vsc.texmatrices[4], coord), dot(vsc.texmatrices[5], coord));
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv1 = uv;
  }
  { // texgen 2
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawpos, 1.0);
    coord.z = 1.0;
    var uv = vec3f(dot(vsc.texmatrices[6], coord), dot(vsc.texmatrices[7], coord), 1.0);
    if (uv.z == 0.0) { uv = vec3f(clamp(uv.xy * 0.5, vec2f(-1.0), vec2f(1.0)), uv.z); }
    o.uv2 = uv;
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
  var tevcoord = vec3i(0, 0, 0);
  var wrappedcoord = vec2i(0, 0);
  var alphabump = 0;
  let fixpoint_uv0 = vec2i(in.uv0.xy * psc.texdims[0].zw * 128.0);
  let fixpoint_uv1 = vec2i((in.uv1.xy / max(in.uv1.z, 1e-6)) * psc.texdims[1].zw * 128.0);
  let fixpoint_uv2 = vec2i(in.uv2.xy * psc.texdims[2].zw * 128.0);
  var iindtex0 = vec3i(0, 0, 0);
  {
    let tempcoord = fixpoint_uv0 >> vec2u(u32(psc.indtexscale[0].x), u32(psc.indtexscale[0].y));
    let ind_uv = vec2f(tempcoord) / (psc.texdims[4].xy * 128.0);
    let ind_s = vec4i(round(textureSample(tex4, samp4, ind_uv) * 255.0));
    iindtex0 = ind_s.abg;
  }
  var iindtex1 = vec3i(0, 0, 0);
  {
    let tempcoord = fixpoint_uv2 >> vec2u(u32(psc.indtexscale[0].z), u32(psc.indtexscale[0].w));
    let ind_uv = vec2f(tempcoord) / (psc.texdims[5].xy * 128.0);
    let ind_s = vec4i(round(textureSample(tex5, samp5, ind_uv) * 255.0));
    iindtex1 = ind_s.abg;
  }
  var iindtex2 = vec3i(0, 0, 0);
  {
    let tempcoord = fixpoint_uv0 >> vec2u(u32(psc.indtexscale[1].x), u32(psc.indtexscale[1].y));
    let ind_uv = vec2f(tempcoord) / (psc.texdims[6].xy * 128.0);
    let ind_s = vec4i(round(textureSample(tex6, samp6, ind_uv) * 255.0));
    iindtex2 = ind_s.abg;
  }
  // TEV stage 0
  {
    rastemp = vec4i(alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5)).rgba;
    // indirect op
    var iindtevcrd0 = iindtex0 >> vec3u(0u);
    iindtevcrd0.x += -128;
    iindtevcrd0.y += -128;
    iindtevcrd0.z += -128;
    var indtevtrans0 = vec2i(dot(psc.indtexmtx[0].xyz, iindtevcrd0) >> 3u, dot(psc.indtexmtx[1].xyz, iindtevcrd0) >> 3u);
    if (psc.indtexmtx[0].w >= 0) { indtevtrans0 = indtevtrans0 >> vec2u(u32(psc.indtexmtx[0].w)); } else { indtevtrans0 = indtevtrans0 << vec2u(u32(-psc.indtexmtx[0].w)); }
    wrappedcoord.x = fixpoint_uv0.x;
    wrappedcoord.y = 0;
    tevcoord = vec3i(wrappedcoord + indtevtrans0, tevcoord.z);
    tevcoord = vec3i((tevcoord.xy << vec2u(8u)) >> vec2u(8u), tevcoord.z);
    { let uv = vec2f(tevcoord.xy) / (psc.texdims[0].xy * 128.0); rawtextemp = vec4i(round(textureSample(tex0, samp0, uv) * 255.0)); }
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
    rastemp = vec4i(alphabump, alphabump, alphabump, alphabump).rgba;
    // indirect op
    alphabump = (iindtex1.x << 5u) & 248;
    var iindtevcrd1 = iindtex1 >> vec3u(3u);
    iindtevcrd1.y += 1;
    iindtevcrd1.z += 1;
    var indtevtrans1 = (fixpoint_uv1 * iindtevcrd1.x) >> vec2u(8u);
    if (psc.indtexmtx[0].w >= 0) { indtevtrans1 = indtevtrans1 >> vec2u(u32(psc.indtexmtx[0].w)); } else { indtevtrans1 = indtevtrans1 << vec2u(u32(-psc.indtexmtx[0].w)); }
    wrappedcoord.x = fixpoint_uv1.x & ((128 << 7) - 1);
    wrappedcoord.y = fixpoint_uv1.y & ((16 << 7) - 1);
    tevcoord = vec3i(tevcoord.xy + wrappedcoord + indtevtrans1, tevcoord.z);
    tevcoord = vec3i((tevcoord.xy << vec2u(8u)) >> vec2u(8u), tevcoord.z);
    { let uv = vec2f(tevcoord.xy) / (psc.texdims[1].xy * 128.0); rawtextemp = vec4i(round(textureSample(tex1, samp1, uv) * 255.0)); }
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
    rastemp = vec4i(alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5)).rgba;
    // indirect op
    alphabump = (iindtex2.y << 4u) & 248;
    var iindtevcrd2 = iindtex2 >> vec3u(4u);
    iindtevcrd2.x += 1;
    iindtevcrd2.z += 1;
    var indtevtrans2 = (fixpoint_uv2 * iindtevcrd2.y) >> vec2u(8u);
    if (psc.indtexmtx[2].w >= 0) { indtevtrans2 = indtevtrans2 >> vec2u(u32(psc.indtexmtx[2].w)); } else { indtevtrans2 = indtevtrans2 << vec2u(u32(-psc.indtexmtx[2].w)); }
    wrappedcoord.x = fixpoint_uv2.x & ((32 << 7) - 1);
    wrappedcoord.y = fixpoint_uv2.y & ((32 << 7) - 1);
    tevcoord = vec3i(wrappedcoord + indtevtrans2, tevcoord.z);
    tevcoord = vec3i((tevcoord.xy << vec2u(8u)) >> vec2u(8u), tevcoord.z);
    { let uv = vec2f(fixpoint_uv2) / (psc.texdims[2].xy * 128.0); rawtextemp = vec4i(round(textureSample(tex2, samp2, uv) * 255.0)); }
    textemp = rawtextemp.rgba;
    tevin_a = vec4i(textemp.rgb, 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.rgb, rastemp.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), prev.a);
    prev = vec4i(prev.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), 0, 255));
  }
  // TEV stage 3
  {
    rastemp = vec4i(alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5), alphabump | (alphabump >> 5)).rgba;
    // indirect op
    var indtevtrans3 = vec2i(0, 0);
    wrappedcoord.x = 0;
    wrappedcoord.y = fixpoint_uv0.y & ((64 << 7) - 1);
    tevcoord = vec3i(tevcoord.xy + wrappedcoord + indtevtrans3, tevcoord.z);
    tevcoord = vec3i((tevcoord.xy << vec2u(8u)) >> vec2u(8u), tevcoord.z);
    { let uv = vec2f(tevcoord.xy) / (psc.texdims[3].xy * 128.0); rawtextemp = vec4i(round(textureSample(tex3, samp3, uv) * 255.0)); }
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
