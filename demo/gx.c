/* The GX calls of the demo's SDK layer: each writes its register loads into
 * the write-gather pipe as the console's graphics library does, keeping the
 * registers that several calls share (the vertex descriptor, the generation
 * mode, the pixel-engine mode, the copy rectangles) in the GX library's
 * state record. As the SDK's, the vertex descriptor is written only when a
 * draw or a display list needs it (__GXSetDirtyState), and the record's
 * address is the small-data word at r13 - 0x6840 (start.S), where the
 * host's GX calls find it. The host watches GXLoadPosMtxImm, GXCopyDisp,
 * GXCopyTex and GXSetDrawDone by name; on the host's GX path it takes over
 * GXSetArray, GXBegin and GXCallDisplayList and watches GXLoadTexObj and
 * GXLoadTlut. */
#include <stddef.h>

#include "gx_pipe.h"
#include "sdk.h"

/* The scissor and viewport registers count from 342 so that guard-band
 * coordinates stay positive. */
#define GX_SCREEN_OFFSET 342u
#define GX_DEPTH_MAX 16777215.0f

/* What __GXSetDirtyState writes before the next draw. */
#define GX_DIRTY_VERTEX_SPEC 1u

typedef struct {
  uint32_t vcd_low;
  uint32_t vcd_high;
  uint32_t colours;
  uint32_t normals;
  uint32_t texcoords;
  uint32_t gen_mode;
  uint32_t matrix_index;
  uint32_t pe_mode;       /* colour and alpha updates, blending */
  uint32_t tev_orders[8]; /* a register holds two stages' halves */
  /* The display and texture copies share the copy registers: each copy
   * writes its own source rectangle and destination stride. */
  uint32_t display_source[2];
  uint32_t display_stride;
  uint32_t texture_source[2];
  uint32_t texture_stride;
  uint32_t texture_format;
  uint32_t tlut_formats[16]; /* by palette name, as GXLoadTlut loaded it */
} DemoGxRegisters;

/* The record's two words the host reads: the first, 0 while a flush
 * primitive is due (the demo's graphics never need one, so it stays 1), and
 * the dirty word, non-zero while state waits for __GXSetDirtyState. */
typedef struct {
  uint32_t no_flush_due;
  DemoGxRegisters r;
  uint8_t unused[0x4F4 - 4 - sizeof(DemoGxRegisters)];
  uint32_t dirty;
} DemoGxState;
_Static_assert(offsetof(DemoGxState, dirty) == 0x4F4, "the SDK's dirty word");

DemoGxState demo_gx;
/* At r13 - 0x6840 (start.S). */
extern DemoGxState* gx_state_pointer;

void __GXSetDirtyState(void);

static void write_gen_mode(void) { gx_bp(0x00, demo_gx.r.gen_mode); }

static void write_vertex_spec(void) {
  gx_cp(0x50, demo_gx.r.vcd_low);
  gx_cp(0x60, demo_gx.r.vcd_high);
  gx_xf(0x1008, demo_gx.r.colours | demo_gx.r.normals << 2 | demo_gx.r.texcoords << 4);
}

/* The state the SDK writes only ahead of the next draw or display list. */
void __GXSetDirtyState(void) {
  if ((demo_gx.dirty & GX_DIRTY_VERTEX_SPEC) != 0) write_vertex_spec();
  demo_gx.dirty = 0;
}

void GXClearVtxDesc(void) {
  demo_gx.r.vcd_low = 0;
  demo_gx.r.vcd_high = 0;
  demo_gx.r.colours = 0;
  demo_gx.r.normals = 0;
  demo_gx.r.texcoords = 0;
  demo_gx.dirty |= GX_DIRTY_VERTEX_SPEC;
}

void GXSetVtxDesc(uint32_t attribute, uint32_t type) {
  DemoGxRegisters* r = &demo_gx.r;
  switch (attribute) {
    case GX_VA_POS:
      r->vcd_low = (r->vcd_low & ~(3u << 9)) | type << 9;
      break;
    case GX_VA_CLR0:
      r->vcd_low = (r->vcd_low & ~(3u << 13)) | type << 13;
      r->colours = type != GX_NONE;
      break;
    case GX_VA_NRM:
      r->vcd_low = (r->vcd_low & ~(3u << 11)) | type << 11;
      r->normals = type != GX_NONE;
      break;
    case GX_VA_TEX0:
      r->vcd_high = (r->vcd_high & ~3u) | type;
      if (type != GX_NONE && r->texcoords < 1) r->texcoords = 1;
      break;
    case GX_VA_TEX1:
      r->vcd_high = (r->vcd_high & ~(3u << 2)) | type << 2;
      if (type != GX_NONE) r->texcoords = 2;
      break;
    default:
      break;
  }
  demo_gx.dirty |= GX_DIRTY_VERTEX_SPEC;
}

/* The array's physical address and stride, in the CP registers of the
 * attribute (position first). */
void GXSetArray(uint32_t attribute, const void* base, uint8_t stride) {
  const uint8_t array = (uint8_t)(attribute - GX_VA_POS);
  gx_cp((uint8_t)(0xA0 + array), (uint32_t)base & 0x1FFFFFFFu);
  gx_cp((uint8_t)(0xB0 + array), stride);
}

void GXSetNumChans(uint8_t channels) {
  demo_gx.r.gen_mode = (demo_gx.r.gen_mode & ~(7u << 4)) | (uint32_t)channels << 4;
  gx_xf(0x1009, channels);
  write_gen_mode();
}

void GXSetNumTexGens(uint8_t texgens) {
  demo_gx.r.gen_mode = (demo_gx.r.gen_mode & ~0xFu) | texgens;
  gx_xf(0x103F, texgens);
  write_gen_mode();
}

void GXSetNumTevStages(uint8_t stages) {
  demo_gx.r.gen_mode = (demo_gx.r.gen_mode & ~(0xFu << 10)) | (uint32_t)(stages - 1) << 10;
  write_gen_mode();
}

/* Colour inputs: 0 the previous stage's colour, 8 texture colour, 10
 * rasterised colour, 15 zero; alpha inputs: 0 the previous stage's alpha, 4
 * texture alpha, 5 rasterised alpha, 7 zero. Replace and pass pass one input
 * on as d; modulate multiplies the texture (b) by the previous stage (c).
 * Clamped, no bias, scale 1, into the previous-stage register. */
void GXSetTevOp(uint32_t stage, uint32_t mode) {
  uint32_t colour = 0, alpha = 0;
  if (mode == GX_MODULATE) {
    colour = 15u | 0u << 4 | 8u << 8 | 15u << 12 | 1u << 19;
    alpha = 7u << 4 | 0u << 7 | 4u << 10 | 7u << 13 | 1u << 19;
  } else {
    const uint32_t colour_in = mode == GX_REPLACE ? 8u : 10u;
    const uint32_t alpha_in = mode == GX_REPLACE ? 4u : 5u;
    colour = colour_in | 15u << 4 | 15u << 8 | 15u << 12 | 1u << 19;
    alpha = alpha_in << 4 | 7u << 7 | 7u << 10 | 7u << 13 | 1u << 19;
  }
  gx_bp((uint8_t)(0xC0 + 2 * stage), colour);
  gx_bp((uint8_t)(0xC1 + 2 * stage), alpha);
}

void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t colour) {
  const uint32_t enable = map != GX_TEXMAP_NULL;
  const uint32_t channel = colour == GX_COLOR0A0 ? 0u : 7u;
  const uint32_t half = (map & 7u) | (coord & 7u) << 3 | enable << 6 | channel << 7;
  uint32_t* pair = &demo_gx.r.tev_orders[stage / 2];
  *pair = (stage & 1u) != 0 ? (*pair & 0xFFFu) | half << 12 : (*pair & ~0xFFFu) | half;
  gx_bp((uint8_t)(0x28 + stage / 2), *pair);
  if (enable) {
    /* Texture coordinate 0 from its own row, through the identity matrix. */
    gx_xf((uint16_t)(0x1040 + coord), 5u << 7);
  }
}

/* A regular generator from a texture coordinate row (row 5 holds the first
 * set, row 6 the second); the demo's only matrix is the identity. */
void GXSetTexCoordGen(uint32_t coord, uint32_t type, uint32_t source, uint32_t matrix) {
  (void)type;
  (void)matrix;
  gx_xf((uint16_t)(0x1040 + coord), (source - GX_TG_TEX0 + 5u) << 7);
}

void GXSetViewport(float left, float top, float width, float height, float near, float far) {
  gx_xf_head(0x101A, 6);
  GX_PIPE->f32 = width * 0.5f;
  GX_PIPE->f32 = -height * 0.5f;
  GX_PIPE->f32 = (far - near) * GX_DEPTH_MAX;
  GX_PIPE->f32 = left + width * 0.5f + (float)GX_SCREEN_OFFSET;
  GX_PIPE->f32 = top + height * 0.5f + (float)GX_SCREEN_OFFSET;
  GX_PIPE->f32 = far * GX_DEPTH_MAX;
}

void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  const uint32_t x0 = left + GX_SCREEN_OFFSET, y0 = top + GX_SCREEN_OFFSET;
  gx_bp(0x20, y0 | x0 << 12);
  gx_bp(0x21, (y0 + height - 1) | (x0 + width - 1) << 12);
  gx_bp(0x59, GX_SCREEN_OFFSET >> 1 | (GX_SCREEN_OFFSET >> 1) << 10);
}

void GXSetProjection(const float matrix[4][4], uint32_t type) {
  gx_xf_head(0x1020, 7);
  GX_PIPE->f32 = matrix[0][0];
  GX_PIPE->f32 = type == GX_ORTHOGRAPHIC ? matrix[0][3] : matrix[0][2];
  GX_PIPE->f32 = matrix[1][1];
  GX_PIPE->f32 = type == GX_ORTHOGRAPHIC ? matrix[1][3] : matrix[1][2];
  GX_PIPE->f32 = matrix[2][2];
  GX_PIPE->f32 = matrix[2][3];
  GX_PIPE->u32 = type;
}

void GXLoadPosMtxImm(const float matrix[3][4], uint32_t id) {
  gx_xf_head((uint16_t)(id * 4), 12);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) GX_PIPE->f32 = matrix[row][column];
  }
}

void GXSetCurrentMtx(uint32_t id) {
  demo_gx.r.matrix_index = (demo_gx.r.matrix_index & ~0x3Fu) | id;
  gx_cp(0x30, demo_gx.r.matrix_index);
  gx_xf(0x1018, demo_gx.r.matrix_index);
}

void GXBegin(uint8_t primitive, uint8_t format, uint16_t vertices) {
  if (demo_gx.dirty != 0) __GXSetDirtyState();
  GX_PIPE->u8 = (uint8_t)(primitive | (format & 7u));
  GX_PIPE->u16 = vertices;
}

/* The normal matrix of position matrix `id`: its upper 3 x 3. */
void GXLoadNrmMtxImm(const float matrix[3][4], uint32_t id) {
  gx_xf_head((uint16_t)(0x400 + id * 3), 9);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) GX_PIPE->f32 = matrix[row][column];
  }
}

void GXSetZMode(int enable, uint32_t function, int update) {
  gx_bp(0x40, (enable ? 1u : 0u) | (function & 7u) << 1 | (update ? 1u << 4 : 0u));
}

/* The fog's A and C terms are floats with their low 12 mantissa bits cut;
 * the orthographic fog takes the depth as it is: fog = A z - C. */
void GXSetFog(uint32_t type, float start, float end, float near, float far, uint32_t rgba) {
  if (type == GX_FOG_NONE) {
    gx_bp(0xF1, 0);
    return;
  }
  const float a = (far - near) / (end - start);
  const float c = (start - near) / (end - start);
  gx_bp(0xEE, gx_float_bits(a) >> 12);
  gx_bp(0xEF, 0);
  gx_bp(0xF0, 0);
  gx_bp(0xF2, rgba >> 8);
  gx_bp(0xF1, gx_float_bits(c) >> 12 | (type & 8u ? 1u << 20 : 0u) | (type & 7u) << 21);
}

/* Channel 0 and its alpha: material and ambient from the registers or the
 * vertex, the lights summed with the diffuse function, no attenuation. */
void GXSetChanCtrl(uint32_t channel, int enable, uint32_t ambient_source, uint32_t material_source,
                   uint32_t lights, uint32_t diffuse) {
  (void)channel;
  const uint32_t control = material_source | (enable ? 1u << 1 : 0u) | (lights & 0xFu) << 2 |
                           ambient_source << 6 | (enable ? diffuse << 7 : 0u);
  gx_xf(0x100E, control);
  gx_xf(0x1010, control);
}

void GXSetChanAmbColor(uint32_t channel, uint32_t rgba) {
  (void)channel;
  gx_xf(0x100A, rgba);
}

void GXSetChanMatColor(uint32_t channel, uint32_t rgba) {
  (void)channel;
  gx_xf(0x100C, rgba);
}

/* A light's sixteen words: three unused, the colour, the angle and distance
 * attenuation (1, 0, 0 each: none), the position and the direction. */
void demo_gx_load_light(uint32_t index, uint32_t rgba, float x, float y, float z) {
  gx_xf_head((uint16_t)(0x600 + 16 * index), 16);
  for (int k = 0; k < 3; ++k) GX_PIPE->u32 = 0;
  GX_PIPE->u32 = rgba;
  for (int k = 0; k < 2; ++k) {
    GX_PIPE->f32 = 1.0f;
    GX_PIPE->f32 = 0.0f;
    GX_PIPE->f32 = 0.0f;
  }
  GX_PIPE->f32 = x;
  GX_PIPE->f32 = y;
  GX_PIPE->f32 = z;
  GX_PIPE->f32 = 0.0f;
  GX_PIPE->f32 = 0.0f;
  GX_PIPE->f32 = -1.0f;
}

/* The list's physical address and byte count, both multiples of 32. */
void GXCallDisplayList(const void* list, uint32_t bytes) {
  if (demo_gx.dirty != 0) __GXSetDirtyState();
  GX_PIPE->u8 = 0x40;
  GX_PIPE->u32 = (uint32_t)list & 0x1FFFFFFFu;
  GX_PIPE->u32 = bytes;
}

static void set_copy_source(uint32_t source[2], uint16_t left, uint16_t top, uint16_t width,
                            uint16_t height) {
  source[0] = left | (uint32_t)top << 10;
  source[1] = (uint32_t)(width - 1) | (uint32_t)(height - 1) << 10;
}

static void write_copy(const uint32_t source[2], uint32_t stride, void* destination, uint32_t control) {
  gx_bp(0x49, source[0]);
  gx_bp(0x4A, source[1]);
  gx_bp(0x4D, stride);
  gx_bp(0x4B, ((uint32_t)destination & 0x1FFFFFFFu) >> 5);
  gx_bp(0x52, control);
}

void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  set_copy_source(demo_gx.r.display_source, left, top, width, height);
}

/* The destination stride in 32-byte units of two-byte pixels. */
void GXSetDispCopyDst(uint16_t width, uint16_t height) {
  (void)height;
  demo_gx.r.display_stride = (uint32_t)width * 2u / 32u;
}

/* Clamped at the top and bottom, no gamma, into the display buffer. */
void GXCopyDisp(void* destination, int clear) {
  write_copy(demo_gx.r.display_source, demo_gx.r.display_stride, destination,
             3u | (clear ? 1u << 11 : 0u) | 1u << 14);
}

void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  set_copy_source(demo_gx.r.texture_source, left, top, width, height);
}

/* The stride in 32-byte units: one row of 4 x 4 tiles of a 16-bit format,
 * the only kind the demo copies into. */
void GXSetTexCopyDst(uint16_t width, uint16_t height, uint32_t format, int mipmap) {
  (void)height;
  (void)mipmap;
  demo_gx.r.texture_stride = ((uint32_t)width + 3u) / 4u;
  demo_gx.r.texture_format = format;
}

/* Clamped at the top and bottom, no gamma; the format's low three bits sit
 * at bit 4, its fourth bit at bit 3. */
void GXCopyTex(void* destination, int clear) {
  const uint32_t format = demo_gx.r.texture_format;
  write_copy(demo_gx.r.texture_source, demo_gx.r.texture_stride, destination,
             3u | (format & 8u) | (format & 7u) << 4 | (clear ? 1u << 11 : 0u));
}

void GXSetAlphaUpdate(int update) {
  demo_gx.r.pe_mode = (demo_gx.r.pe_mode & ~(1u << 4)) | (update ? 1u << 4 : 0u);
  gx_bp(0x41, demo_gx.r.pe_mode);
}

/* The pixel-engine mode's blend bits (enable, logic op, the factors, the
 * subtract bit); its dither and updates stay as they were. */
void GXSetBlendMode(uint32_t type, uint32_t source, uint32_t destination, uint32_t op) {
  (void)op;
  demo_gx.r.pe_mode = (demo_gx.r.pe_mode & 0x1Cu) | (type == GX_BM_BLEND ? 1u : 0u) |
                      (destination & 7u) << 5 | (source & 7u) << 8;
  gx_bp(0x41, demo_gx.r.pe_mode);
}

/* The draw-done token, then a full pipe's worth of no-ops so that it leaves
 * the gather buffer now. */
void GXSetDrawDone(void) {
  gx_bp(0x45, 2);
  for (int i = 0; i < 32; ++i) GX_PIPE->u8 = 0;
}

void demo_gx_set_copy_clear(uint32_t rgba, uint32_t depth) {
  gx_bp(0x4F, (rgba & 0xFFu) << 8 | rgba >> 24);
  gx_bp(0x50, (rgba >> 16 & 0xFFu) << 8 | (rgba >> 8 & 0xFFu));
  gx_bp(0x51, depth);
}

/* Nearest both ways; the minification filter's register code follows the
 * SDK's filter numbers. */
void GXInitTexObj(GXTexObj* object, const void* texels, uint16_t width, uint16_t height, uint32_t format,
                  uint32_t wrap_s, uint32_t wrap_t, uint8_t mipmap) {
  object->mode0 = (wrap_s & 3u) | (wrap_t & 3u) << 2;
  object->mode1 = 0;
  object->image0 = (uint32_t)(width - 1) | (uint32_t)(height - 1) << 10 | (format & 0xFu) << 20;
  object->image3 = ((uint32_t)texels & 0x1FFFFFFFu) >> 5;
  object->user_data = 0;
  object->format = format;
  object->tlut_name = 0;
  object->load_count = 0;
  object->load_format = 0;
  object->flags = mipmap ? 1u : 0u;
}

void GXInitTexObjCI(GXTexObj* object, const void* texels, uint16_t width, uint16_t height, uint32_t format,
                    uint32_t wrap_s, uint32_t wrap_t, uint8_t mipmap, uint32_t tlut_name) {
  GXInitTexObj(object, texels, width, height, format, wrap_s, wrap_t, mipmap);
  object->tlut_name = tlut_name;
}

void GXInitTexObjLOD(GXTexObj* object, uint32_t min_filter, uint32_t mag_filter, float min_lod, float max_lod,
                     float lod_bias, uint8_t bias_clamp, uint8_t edge_lod, uint32_t max_aniso) {
  static const uint8_t min_codes[6] = {0, 4, 1, 5, 2, 6};
  (void)lod_bias;
  (void)bias_clamp;
  (void)edge_lod;
  (void)max_aniso;
  object->mode0 =
      (object->mode0 & ~0xF0u) | (mag_filter & 1u) << 4 | (uint32_t)min_codes[min_filter % 6] << 5;
  object->mode1 = (uint32_t)(min_lod * 16.0f) | (uint32_t)(max_lod * 16.0f) << 8;
}

/* Maps 0-3, each with its own place in texture memory; a palette format's
 * palette register first, so that the image registers find it bound. */
void GXLoadTexObj(const GXTexObj* object, uint32_t map) {
  const uint32_t tmem = map * 0x10000u;
  if (object->format == GX_TF_C4 || object->format == GX_TF_C8 || object->format == GX_TF_C14X2) {
    const uint32_t name = object->tlut_name & 15u;
    gx_bp((uint8_t)(0x98 + map), name | demo_gx.r.tlut_formats[name] << 10);
  }
  gx_bp((uint8_t)(0x80 + map), object->mode0);
  gx_bp((uint8_t)(0x84 + map), object->mode1);
  gx_bp((uint8_t)(0x88 + map), object->image0);
  gx_bp((uint8_t)(0x8C + map), (tmem >> 5) | 3u << 15 | 3u << 18);
  gx_bp((uint8_t)(0x90 + map), ((tmem + 0x8000u) >> 5) | 3u << 15 | 3u << 18);
  gx_bp((uint8_t)(0x94 + map), object->image3);
  gx_bp((uint8_t)(0x30 + 2 * map), object->image0 & 0x3FFu);
  gx_bp((uint8_t)(0x31 + 2 * map), object->image0 >> 10 & 0x3FFu);
}

void GXInitTlutObj(GXTlutObj* object, const void* entries, uint32_t format, uint16_t count) {
  object->tlut = (format & 3u) << 10;
  object->load_tlut = ((uint32_t)entries & 0x1FFFFFFFu) >> 5;
  object->entries = count;
  object->unused = 0;
}

/* The load names the palette's address and its size in 16-entry units,
 * into the palette memory of the name. */
void GXLoadTlut(const GXTlutObj* object, uint32_t tlut_name) {
  const uint32_t name = tlut_name & 15u;
  gx_bp(0x64, object->load_tlut);
  gx_bp(0x65, name | (uint32_t)(object->entries / 16u) << 10);
  demo_gx.r.tlut_formats[name] = object->tlut >> 10 & 3u;
}

/* Vertex format 0: float XYZ and an RGBA8 colour; format 1: float XYZ and a
 * float ST pair; format 2: float XYZ and two float ST pairs; format 3: float
 * XYZ and a float normal. The GX library's state record with no flush
 * primitive due, and its address where the host finds it. The identity texture matrix, the colour channel
 * taken from the vertex, the identity swap tables, alpha compare passing
 * always, no depth test or blending, and the display copy's plain vertical
 * filter. */
void demo_gx_init(void) {
  demo_gx.no_flush_due = 1;
  gx_state_pointer = &demo_gx;
  const uint32_t dequantise = 1u << 30;
  gx_cp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14 | dequantise);
  gx_cp(0x80, 1u << 31);
  gx_cp(0x90, 0);
  gx_cp(0x71, 1u | 4u << 1 | 1u << 21 | 4u << 22 | dequantise);
  gx_cp(0x81, 1u << 31);
  gx_cp(0x91, 0);
  gx_cp(0x72, 1u | 4u << 1 | 1u << 21 | 4u << 22 | dequantise);
  gx_cp(0x82, 1u << 31 | 1u | 4u << 1);
  gx_cp(0x92, 0);
  gx_cp(0x73, 1u | 4u << 1 | 4u << 10 | dequantise);
  gx_cp(0x83, 1u << 31);
  gx_cp(0x93, 0);

  static const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  gx_xf_head(GX_IDENTITY * 4, 12);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) GX_PIPE->f32 = identity[row][column];
  }
  demo_gx.r.matrix_index = GX_IDENTITY << 6;
  GXSetCurrentMtx(GX_PNMTX0);

  gx_xf(0x100E, 1);
  gx_xf(0x1010, 1);
  for (uint8_t reg = 0xF6; reg <= 0xFD; reg += 2) {
    gx_bp(reg, 0x4);
    gx_bp((uint8_t)(reg + 1), 0xE);
  }
  gx_bp(0xF3, 7u << 16 | 7u << 19);
  gx_bp(0x40, 0);
  demo_gx.r.pe_mode = 1u << 3 | 1u << 4;
  gx_bp(0x41, demo_gx.r.pe_mode);
  gx_bp(0x43, 1u << 6);
  gx_bp(0x4E, 256);
  gx_bp(0x53, 21u << 12 | 22u << 18);
  gx_bp(0x54, 21u);
}
