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
@group(1) @binding(0) var<uniform> vsc: VertexShaderConstants;
@group(1) @binding(1) var<uniform> vxf: VertexSharedConstants;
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
  o.color0 = in.rawcolor1;
  o.color1 = vec4f(1.0);
  { // texgen 0
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawpos, 1.0);
    coord.z = 1.0;
    o.uv0 = vec3f(o.color0.x, o.color0.y, 1.0);
  }
  { // texgen 1
    var coord = vec4f(0.0, 0.0, 1.0, 1.0);
    coord = vec4f(in.rawpos, 1.0);
    coord.z = 1.0;
    o.uv1 = vec3f(o.color1.x, o.color1.y, 1.0);
  }
  return o;
}
@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4f {
  var prev = in.color0;
  return prev;
}
