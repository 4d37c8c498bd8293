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
    tevin_a = vec4i(prev.rgb, prev.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(0,0,0), c2.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(prev.rgb, rastemp.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(prev.rgb, c0.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), prev.a);
    c0 = vec4i(c0.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), -1024, 1023));
  }
  // TEV stage 1
  {
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(vec3i(191,191,191), psc.kcolors[2].a);
    tevin_a = vec4i(prev.aaa, c0.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(konsttemp.rgb, textemp.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(c1.aaa, konsttemp.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(c0.aaa, c1.a);
    c0 = vec4i(clamp(((tevin_d.rgb + 128) - ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 127) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), c0.a);
    c1 = vec4i(c1.rgb, clamp(((tevin_d.a) - ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 127) >> 8u)), -1024, 1023));
  }
  // TEV stage 2
  {
    rastemp = vec4i(0,0,0,0).bgba;
    textemp = vec4i(255,255,255,255);
    tevin_a = vec4i(c0.rgb, c1.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(128,128,128), rastemp.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(rastemp.rgb, 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(c2.rgb, c2.a);
    c1 = vec4i(clamp((((tevin_d.rgb - 128) << vec3u(1u)) + (((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) << vec3u(1u)) + 128) >> vec3u(8u))), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), c1.a);
    c2 = vec4i(c2.rgb, clamp(((tevin_d.a) + ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 128) >> 8u)), 0, 255));
  }
  // TEV stage 3
  {
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(vec3i(64,64,64), psc.kcolors[0].a);
    tevin_a = vec4i(c0.aaa, c2.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(vec3i(255,255,255), konsttemp.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(0,0,0), prev.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(textemp.aaa, textemp.a);
    c2 = vec4i(clamp((tevin_d.rgb + select(vec3i(0,0,0), tevin_c.rgb, ((tevin_a.r + tevin_a.g*256) == (tevin_b.r + tevin_b.g*256)))), vec3i(0,0,0), vec3i(255,255,255)), c2.a);
    prev = vec4i(prev.rgb, clamp(((tevin_d.a) - ((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) + 127) >> 8u)), 0, 255));
  }
  // TEV stage 4
  {
    rastemp = vec4i(0,0,0,0).rgba;
    textemp = vec4i(255,255,255,255);
    tevin_a = vec4i(c1.rgb, textemp.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(rastemp.aaa, 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(c1.rgb, c0.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(vec3i(255,255,255), rastemp.a);
    prev = vec4i(clamp((((tevin_d.rgb) << vec3u(2u)) + (((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) << vec3u(2u)) + 128) >> vec3u(8u))), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), prev.a);
    c0 = vec4i(c0.rgb, clamp((((tevin_d.a + 128) << 1u) + (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 1u) + 128) >> 8u)), -1024, 1023));
  }
  // TEV stage 5
  {
    rastemp = vec4i(0,0,0,0).ggba;
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(vec3i(0,0,0), psc.kcolors[2].b);
    tevin_a = vec4i(c1.aaa, rastemp.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(rastemp.rgb, prev.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(textemp.aaa, c1.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(vec3i(0,0,0), konsttemp.a);
    c0 = vec4i(clamp((((tevin_d.rgb + 128) << vec3u(2u)) - (((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) << vec3u(2u)) + 127) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), c0.a);
    c1 = vec4i(c1.rgb, clamp((((tevin_d.a + 128) << 1u) - (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 1u) + 127) >> 8u)), -1024, 1023));
  }
  // TEV stage 6
  {
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(psc.kcolors[0].rgb, psc.kcolors[1].b);
    tevin_a = vec4i(c2.rgb, konsttemp.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(textemp.aaa, c0.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(konsttemp.rgb, c2.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(c0.rgb, 0);
    c1 = vec4i(clamp((((tevin_d.rgb - 128) + (((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) >> vec3u(8u))) >> vec3u(1u)), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), c1.a);
    c2 = vec4i(c2.rgb, clamp((((tevin_d.a + 128) << 1u) + (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 1u) + 128) >> 8u)), 0, 255));
  }
  // TEV stage 7
  {
    textemp = vec4i(255,255,255,255);
    tevin_a = vec4i(c2.aaa, 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(textemp.rgb, c1.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(c0.aaa, textemp.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(c1.aaa, prev.a);
    c2 = vec4i(clamp((tevin_d.rgb + (vec3i(1,1,1) - sign(abs(tevin_a.rgb - tevin_b.rgb))) * tevin_c.rgb), vec3i(0,0,0), vec3i(255,255,255)), c2.a);
    prev = vec4i(prev.rgb, clamp((((tevin_d.a + 128) << 1u) - (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 1u) + 127) >> 8u)), 0, 255));
  }
  // TEV stage 8
  {
    rastemp = col1i.rgba;
    textemp = vec4i(255,255,255,255);
    tevin_a = vec4i(textemp.rgb, prev.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(c2.aaa, c2.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(textemp.rgb, rastemp.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(textemp.rgb, c0.a);
    prev = vec4i(clamp(((tevin_d.rgb) + ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 128) >> vec3u(8u))), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), prev.a);
    c0 = vec4i(c0.rgb, clamp((((tevin_d.a - 128) << 2u) + (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 2u) + 128) >> 8u)), -1024, 1023));
  }
  // TEV stage 9
  {
    rastemp = vec4i(0,0,0,0).ggba;
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(psc.kcolors[2].rrr, psc.kcolors[2].g);
    tevin_a = vec4i(textemp.aaa, c0.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(c2.rgb, textemp.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(128,128,128), konsttemp.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.aaa, c1.a);
    c0 = vec4i(clamp(((tevin_d.rgb + 128) - ((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) + 127) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), c0.a);
    c1 = vec4i(c1.rgb, clamp((((tevin_d.a - 128) << 2u) - (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 2u) + 127) >> 8u)), -1024, 1023));
  }
  // TEV stage 10
  {
    rastemp = vec4i(0,0,0,0).bgba;
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(psc.kcolors[0].ggg, psc.kcolors[1].g);
    tevin_a = vec4i(rastemp.rgb, c1.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(c1.aaa, rastemp.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(c0.rgb, 0) & vec4i(255,255,255,255);
    tevin_d = vec4i(konsttemp.rgb, c2.a);
    c1 = vec4i(clamp((((tevin_d.rgb - 128) << vec3u(1u)) + (((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) << vec3u(1u)) + 128) >> vec3u(8u))), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), c1.a);
    c2 = vec4i(c2.rgb, clamp((((tevin_d.a - 128) << 2u) + (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 2u) + 128) >> 8u)), 0, 255));
  }
  // TEV stage 11
  {
    rastemp = vec4i(0,0,0,0).agba;
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(psc.kcolors[2].ggg, psc.kcolors[0].g);
    tevin_a = vec4i(rastemp.aaa, c2.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(c1.rgb, konsttemp.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(c2.aaa, prev.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(prev.aaa, textemp.a);
    c2 = vec4i(clamp((tevin_d.rgb + select(vec3i(0,0,0), tevin_c.rgb, ((tevin_a.r + tevin_a.g*256) == (tevin_b.r + tevin_b.g*256)))), vec3i(0,0,0), vec3i(255,255,255)), c2.a);
    prev = vec4i(prev.rgb, clamp((((tevin_d.a - 128) << 2u) - (((((tevin_a.a << 8u) + (tevin_b.a - tevin_a.a) * (tevin_c.a + (tevin_c.a >> 7u))) << 2u) + 127) >> 8u)), 0, 255));
  }
  // TEV stage 12
  {
    rastemp = vec4i(0,0,0,0).rgba;
    textemp = vec4i(255,255,255,255);
    tevin_a = vec4i(vec3i(255,255,255), textemp.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(c0.aaa, 0) & vec4i(255,255,255,255);
    tevin_c = vec4i(vec3i(255,255,255), c0.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(c1.rgb, rastemp.a);
    prev = vec4i(clamp((((tevin_d.rgb) << vec3u(2u)) + (((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) << vec3u(2u)) + 128) >> vec3u(8u))), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), prev.a);
    c0 = vec4i(c0.rgb, clamp((tevin_d.a + select(0, tevin_c.a, (tevin_a.a > tevin_b.a))), -1024, 1023));
  }
  // TEV stage 13
  {
    rastemp = vec4i(0,0,0,0).ggba;
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(psc.kcolors[2].bbb, psc.kcolors[2].r);
    tevin_a = vec4i(vec3i(128,128,128), rastemp.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(c0.rgb, prev.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(prev.aaa, c1.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(c2.aaa, konsttemp.a);
    c0 = vec4i(clamp((((tevin_d.rgb + 128) << vec3u(2u)) - (((((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) << vec3u(2u)) + 127) >> vec3u(8u))), vec3i(0,0,0), vec3i(255,255,255)), c0.a);
    c1 = vec4i(c1.rgb, clamp((tevin_d.a + select(0, tevin_c.a, (tevin_a.a == tevin_b.a))), -1024, 1023));
  }
  // TEV stage 14
  {
    rastemp = col0i.bgba;
    textemp = vec4i(255,255,255,255);
    konsttemp = vec4i(psc.kcolors[0].aaa, psc.kcolors[1].r);
    tevin_a = vec4i(konsttemp.rgb, konsttemp.a) & vec4i(255,255,255,255);
    tevin_b = vec4i(prev.aaa, c0.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(c2.rgb, c2.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(rastemp.rgb, 0);
    c1 = vec4i(clamp((((tevin_d.rgb - 128) + (((tevin_a.rgb << vec3u(8u)) + (tevin_b.rgb - tevin_a.rgb) * (tevin_c.rgb + (tevin_c.rgb >> vec3u(7u)))) >> vec3u(8u))) >> vec3u(1u)), vec3i(-1024,-1024,-1024), vec3i(1023,1023,1023)), c1.a);
    c2 = vec4i(c2.rgb, clamp((tevin_d.a + select(0, tevin_c.a, (tevin_a.a > tevin_b.a))), 0, 255));
  }
  // TEV stage 15
  {
    rastemp = col1i.agba;
    textemp = vec4i(255,255,255,255);
    tevin_a = vec4i(vec3i(0,0,0), 0) & vec4i(255,255,255,255);
    tevin_b = vec4i(prev.rgb, c1.a) & vec4i(255,255,255,255);
    tevin_c = vec4i(rastemp.aaa, textemp.a) & vec4i(255,255,255,255);
    tevin_d = vec4i(vec3i(128,128,128), prev.a);
    c2 = vec4i(clamp((tevin_d.rgb + (vec3i(1,1,1) - sign(abs(tevin_a.rgb - tevin_b.rgb))) * tevin_c.rgb), vec3i(0,0,0), vec3i(255,255,255)), c2.a);
    prev = vec4i(prev.rgb, clamp((tevin_d.a + select(0, tevin_c.a, (tevin_a.a == tevin_b.a))), 0, 255));
  }
  prev = vec4i(c2.rgb, prev.a);
  if (!( (true) && (true) )) { discard; }
  return vec4f(prev) / 255.0;
}
