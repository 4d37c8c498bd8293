/* The SDK functions the demo calls, under the SDK's own names and with the
 * SDK's argument order, so that the host takes them over exactly as it takes
 * over the game's. Their bodies here do what the console's would need of
 * them: the VI calls keep the video state, PADRead answers "no pad", and the
 * GX calls write their commands into the write-gather pipe. */
#ifndef KV_DEMO_SDK_H
#define KV_DEMO_SDK_H

#include <stdint.h>

typedef struct {
  uint32_t tv_mode;
  uint16_t fb_width;
  uint16_t efb_height;
  uint16_t xfb_height;
  uint16_t vi_x_origin;
  uint16_t vi_y_origin;
  uint16_t vi_width;
  uint16_t vi_height;
} GXRenderModeObj;

typedef struct {
  uint16_t button;
  int8_t stick_x;
  int8_t stick_y;
  int8_t substick_x;
  int8_t substick_y;
  uint8_t trigger_l;
  uint8_t trigger_r;
  uint8_t analog_a;
  uint8_t analog_b;
  int8_t err;
} PADStatus;

/* The disc's file record: the host fills the place and size. */
typedef struct {
  uint8_t command_block[48];
  uint32_t start;
  uint32_t length;
  void* callback;
} DVDFileInfo;

#define PAD_BUTTON_LEFT 0x0001u
#define PAD_BUTTON_RIGHT 0x0002u
#define PAD_BUTTON_DOWN 0x0004u
#define PAD_BUTTON_UP 0x0008u
#define PAD_BUTTON_A 0x0100u
#define PAD_BUTTON_B 0x0200u
#define PAD_CHANNELS 4

void OSInit(void);
void OSReport(const char* format, ...);
void DCFlushRange(void* address, uint32_t size);

void VIInit(void);
void VIConfigure(const GXRenderModeObj* mode);
void VISetNextFrameBuffer(void* frame_buffer);
void VISetBlack(int black);
void VIFlush(void);
void VIWaitForRetrace(void);

#define PAD_MOTOR_STOP 0u
#define PAD_MOTOR_RUMBLE 1u

int PADInit(void);
uint32_t PADRead(PADStatus* status);
void PADControlMotor(int32_t channel, uint32_t command);

/* True when the file was found. */
int DVDOpen(const char* path, DVDFileInfo* file);
int DVDPrepareStreamAsync(DVDFileInfo* file, uint32_t length, uint32_t offset, void* callback);

enum { GX_VA_POS = 9, GX_VA_NRM = 10, GX_VA_CLR0 = 11, GX_VA_TEX0 = 13, GX_VA_TEX1 = 14 };
enum { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2 };
enum { GX_QUADS = 0x80 };
enum { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };
enum { GX_MODULATE = 0, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum { GX_TEXMAP0 = 0, GX_TEXMAP1 = 1, GX_TEXMAP_NULL = 0xFF };
enum { GX_TEXCOORD0 = 0, GX_TEXCOORD1 = 1, GX_TEXCOORD_NULL = 0xFF, GX_COLOR0A0 = 4, GX_COLOR_NULL = 0xFF };
enum { GX_PNMTX0 = 0, GX_IDENTITY = 60 };
enum { GX_TF_RGB565 = 4, GX_TF_C4 = 8, GX_TF_C8 = 9, GX_TF_C14X2 = 10, GX_TF_CMPR = 14 };
enum { GX_TL_RGB565 = 1 };
enum { GX_TLUT0 = 0 };
enum { GX_CLAMP = 0, GX_REPEAT = 1 };
enum { GX_NEAR = 0, GX_LINEAR = 1 };
enum { GX_ANISO_1 = 0 };
enum { GX_NEVER = 0, GX_LEQUAL = 3, GX_ALWAYS = 7 };
enum { GX_FOG_NONE = 0, GX_FOG_ORTHO_LIN = 0x0A };
enum { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum { GX_DF_NONE = 0, GX_DF_CLAMP = 2 };
enum { GX_LIGHT0 = 1 };
enum { GX_TG_MTX2x4 = 1 };
enum { GX_TG_TEX0 = 4, GX_TG_TEX1 = 5 };
enum { GX_BM_NONE = 0, GX_BM_BLEND = 1 };
enum { GX_BL_ZERO = 0, GX_BL_ONE = 1 };
enum { GX_LO_CLEAR = 0 };

/* A texture object in the SDK's layout: the texture's mode and image
 * registers as GXLoadTexObj writes them (image0: width - 1, height - 1 and
 * the format; image3: the texels' physical address / 32), its format and
 * palette, and its flags (bit 0: mipmapped). The host's GX path reads it. */
typedef struct {
  uint32_t mode0;
  uint32_t mode1;
  uint32_t image0;
  uint32_t image3;
  uint32_t user_data;
  uint32_t format;
  uint32_t tlut_name;
  uint16_t load_count;
  uint8_t load_format;
  uint8_t flags;
} GXTexObj;
_Static_assert(sizeof(GXTexObj) == 32, "the SDK's texture object");
_Static_assert(__builtin_offsetof(GXTexObj, image0) == 8, "its size word");
_Static_assert(__builtin_offsetof(GXTexObj, image3) == 12, "its image word");
_Static_assert(__builtin_offsetof(GXTexObj, format) == 20, "its format");
_Static_assert(__builtin_offsetof(GXTexObj, tlut_name) == 24, "its palette");
_Static_assert(__builtin_offsetof(GXTexObj, flags) == 31, "its flags");

/* A palette object in the SDK's layout: the palette's format (bits 10-11),
 * the entries' physical address / 32 and their count. */
typedef struct {
  uint32_t tlut;
  uint32_t load_tlut;
  uint16_t entries;
  uint16_t unused;
} GXTlutObj;
_Static_assert(sizeof(GXTlutObj) == 12, "the SDK's palette object");
_Static_assert(__builtin_offsetof(GXTlutObj, entries) == 8, "its entry count");

void GXSetVtxDesc(uint32_t attribute, uint32_t type);
void GXClearVtxDesc(void);
/* An indexed attribute's array: its elements `stride` bytes apart. */
void GXSetArray(uint32_t attribute, const void* base, uint8_t stride);
void GXSetNumChans(uint8_t channels);
void GXSetNumTexGens(uint8_t texgens);
void GXSetNumTevStages(uint8_t stages);
void GXSetTevOp(uint32_t stage, uint32_t mode);
void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t colour);
void GXSetTexCoordGen(uint32_t coord, uint32_t type, uint32_t source, uint32_t matrix);
void GXSetViewport(float left, float top, float width, float height, float near, float far);
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetProjection(const float matrix[4][4], uint32_t type);
void GXLoadPosMtxImm(const float matrix[3][4], uint32_t id);
void GXSetCurrentMtx(uint32_t id);
void GXBegin(uint8_t primitive, uint8_t format, uint16_t vertices);
void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetDispCopyDst(uint16_t width, uint16_t height);
void GXCopyDisp(void* destination, int clear);
void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetTexCopyDst(uint16_t width, uint16_t height, uint32_t format, int mipmap);
void GXCopyTex(void* destination, int clear);
void GXSetAlphaUpdate(int update);
/* Blending off or on with its two factors; no logic op. */
void GXSetBlendMode(uint32_t type, uint32_t source, uint32_t destination, uint32_t op);
void GXSetDrawDone(void);
void GXLoadNrmMtxImm(const float matrix[3][4], uint32_t id);
void GXSetZMode(int enable, uint32_t function, int update);
/* Only the orthographic linear fog, from start to end of the depth range
 * between near and far. */
void GXSetFog(uint32_t type, float start, float end, float near, float far, uint32_t rgba);
/* Colour channel 0 with its alpha. */
void GXSetChanCtrl(uint32_t channel, int enable, uint32_t ambient_source, uint32_t material_source,
                   uint32_t lights, uint32_t diffuse);
void GXSetChanAmbColor(uint32_t channel, uint32_t rgba);
void GXSetChanMatColor(uint32_t channel, uint32_t rgba);
void GXCallDisplayList(const void* list, uint32_t bytes);
/* Point-sampled (magnified and minified), no levels of detail but the top. */
void GXInitTexObj(GXTexObj* object, const void* texels, uint16_t width, uint16_t height, uint32_t format,
                  uint32_t wrap_s, uint32_t wrap_t, uint8_t mipmap);
/* A palette-format texture drawing with the palette loaded as `tlut_name`. */
void GXInitTexObjCI(GXTexObj* object, const void* texels, uint16_t width, uint16_t height, uint32_t format,
                    uint32_t wrap_s, uint32_t wrap_t, uint8_t mipmap, uint32_t tlut_name);
/* The filters and the range of levels (the bias, edge and anisotropy
 * arguments are taken as the demo passes them: none). */
void GXInitTexObjLOD(GXTexObj* object, uint32_t min_filter, uint32_t mag_filter, float min_lod, float max_lod,
                     float lod_bias, uint8_t bias_clamp, uint8_t edge_lod, uint32_t max_aniso);
/* Texture map 0-7 draws with the object; its texture coordinates (of the
 * same number) are scaled to its size. */
void GXLoadTexObj(const GXTexObj* object, uint32_t map);
void GXInitTlutObj(GXTlutObj* object, const void* entries, uint32_t format, uint16_t count);
/* The palette into palette memory under its name (0-15). */
void GXLoadTlut(const GXTlutObj* object, uint32_t tlut_name);

/* Not SDK calls: the demo's own set-up of what its SDK would keep in objects
 * (the vertex formats, the clear colour and the fixed pixel-engine state)
 * and of the GX library's state record, which the host's GX calls read. */
void demo_gx_init(void);
/* Light `index`: colour, and position in view space, no attenuation. */
void demo_gx_load_light(uint32_t index, uint32_t rgba, float x, float y, float z);
void demo_gx_set_copy_clear(uint32_t rgba, uint32_t depth);
/* The effects tone and the disc's music (sound.c). */
void demo_sound_start(void);

#endif
