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
enum { GX_NONE = 0, GX_DIRECT = 1 };
enum { GX_QUADS = 0x80 };
enum { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };
enum { GX_MODULATE = 0, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum { GX_TEXMAP0 = 0, GX_TEXMAP1 = 1, GX_TEXMAP_NULL = 0xFF };
enum { GX_TEXCOORD0 = 0, GX_TEXCOORD1 = 1, GX_TEXCOORD_NULL = 0xFF, GX_COLOR0A0 = 4, GX_COLOR_NULL = 0xFF };
enum { GX_PNMTX0 = 0, GX_IDENTITY = 60 };
enum { GX_TF_RGB565 = 4, GX_TF_C8 = 9, GX_TF_CMPR = 14 };
enum { GX_TL_RGB565 = 1 };
enum { GX_NEVER = 0, GX_LEQUAL = 3, GX_ALWAYS = 7 };
enum { GX_FOG_NONE = 0, GX_FOG_ORTHO_LIN = 0x0A };
enum { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum { GX_DF_NONE = 0, GX_DF_CLAMP = 2 };
enum { GX_LIGHT0 = 1 };
enum { GX_TG_MTX2x4 = 1 };
enum { GX_TG_TEX0 = 4, GX_TG_TEX1 = 5 };

void GXSetVtxDesc(uint32_t attribute, uint32_t type);
void GXClearVtxDesc(void);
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

/* Not SDK calls: the demo's own set-up of what its SDK would keep in objects
 * (the vertex formats, the one texture, the clear colour and the fixed
 * pixel-engine state). */
void demo_gx_init(void);
/* A texture of any format on map 0 or 1: repeating and point-sampled, or
 * clamped and filtered. */
void demo_gx_load_texture(uint32_t map, const void* texels, uint16_t width, uint16_t height, uint32_t format,
                          int filtered);
/* A palette of `entries` (a multiple of 16) at palette slot 0, bound to map 0. */
void demo_gx_load_tlut(const void* entries, uint32_t count, uint32_t format);
/* Light `index`: colour, and position in view space, no attenuation. */
void demo_gx_load_light(uint32_t index, uint32_t rgba, float x, float y, float z);
/* The vertex descriptor set by GXSetVtxDesc, ahead of a display list that
 * draws with it. */
void demo_gx_flush_vertex_spec(void);
void demo_gx_set_copy_clear(uint32_t rgba, uint32_t depth);
/* The effects tone and the disc's music (sound.c). */
void demo_sound_start(void);

#endif
