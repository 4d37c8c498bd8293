/* The console demo: a vertex-coloured square that the pad moves over a
 * fixed checkered square, drawn every frame through the GX pipe, copied to
 * the display buffer and shown. Before them each frame draws a red stamp and
 * copies it into a texture, as a game copies what it draws for later use,
 * with a clear of the colour but not of the alpha (its update is off): the
 * clear wipes the stamp, which never shows. In a corner a lit floor shows: the
 * checker modulated by a CMPR light map on the second texture coordinates. A
 * tone and music play, and the pad rumbles while A is held. Runs until the
 * host stops it. */
#include "gx_pipe.h"
#include "sdk.h"

#define SCREEN_WIDTH 640
#define SCREEN_HEIGHT 480
#define SQUARE_SIZE 96.0f
#define TEXTURE_SIZE 8
#define STAMP_AT_X 448
#define STAMP_AT_Y 320
#define STAMP_SIZE 64
/* Stick values run to about 100 at full tilt: 12 pixels a frame there. */
#define STICK_DIVISOR 8
#define DPAD_STEP 4

static const GXRenderModeObj demo_mode = {0, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_HEIGHT, 0,
                                          0, SCREEN_WIDTH, SCREEN_HEIGHT};

static uint16_t display_buffer[SCREEN_WIDTH * SCREEN_HEIGHT] __attribute__((aligned(32)));
static uint16_t checker_texels[TEXTURE_SIZE * TEXTURE_SIZE] __attribute__((aligned(32)));
/* The stamp's texture copy, RGB565. */
static uint16_t stamp_texels[STAMP_SIZE * STAMP_SIZE] __attribute__((aligned(32)));

/* A light map as the game's rooms carry them: an 8 x 8 CMPR texture of four
 * blocks, each white fading to grey row by row (colour 0 white, colour 1
 * dark grey, the rows picking colour 0, 2, 3, 1). */
#define LIGHT_MAP_SIZE 8
#define LIGHT_MAP_AT_X 16.0f
#define LIGHT_MAP_AT_Y 400.0f
#define LIGHT_MAP_SIDE 64.0f
#define LIGHT_MAP_BLOCK 0xFF, 0xFF, 0x42, 0x08, 0x00, 0xAA, 0xFF, 0x55
static const uint8_t light_map_texels[32]
    __attribute__((aligned(32))) = {LIGHT_MAP_BLOCK, LIGHT_MAP_BLOCK, LIGHT_MAP_BLOCK, LIGHT_MAP_BLOCK};

/* The square's top-left corner on screen; the quick states carry it. */
float demo_square_x = (SCREEN_WIDTH - SQUARE_SIZE) / 2;
float demo_square_y = (SCREEN_HEIGHT - SQUARE_SIZE) / 2;
uint32_t demo_frame;

/* Four 4x4 tiles, alternating white and blue: each tile is one colour, so
 * the tiled order of the texels draws a checkerboard of 4-texel squares. */
static void make_checker(void) {
  for (int tile = 0; tile < 4; ++tile) {
    const uint16_t colour = ((tile ^ tile >> 1) & 1) != 0 ? 0x001Fu : 0xFFFFu;
    for (int texel = 0; texel < 16; ++texel) checker_texels[tile * 16 + texel] = colour;
  }
  DCFlushRange(checker_texels, sizeof checker_texels);
}

static void set_up_frame(void) {
  static const float ortho[4][4] = {{2.0f / SCREEN_WIDTH, 0, 0, -1.0f},
                                    {0, -2.0f / SCREEN_HEIGHT, 0, 1.0f},
                                    {0, 0, -1.0f, -1.0f},
                                    {0, 0, 0, 1.0f}};
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  GXSetViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 1);
  GXSetScissor(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

static void load_translation(float x, float y) {
  const float matrix[3][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(matrix, GX_PNMTX0);
}

static void draw_checkered_square(void) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(0, GX_REPLACE);
  demo_gx_load_texture(0, checker_texels, TEXTURE_SIZE, TEXTURE_SIZE, GX_TF_RGB565);
  load_translation(64, 64);
  const float size = 2 * SQUARE_SIZE, repeats = 4;
  GXBegin(GX_QUADS, 1, 4);
  gx_position3f(0, 0, -0.5f);
  gx_texcoord2f(0, 0);
  gx_position3f(size, 0, -0.5f);
  gx_texcoord2f(repeats, 0);
  gx_position3f(size, size, -0.5f);
  gx_texcoord2f(repeats, repeats);
  gx_position3f(0, size, -0.5f);
  gx_texcoord2f(0, repeats);
}

/* A square of `size` at (x, y) with a colour in each corner. */
static void draw_coloured_quad(float x, float y, float size, const uint32_t colours[4]) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(0, GX_PASSCLR);
  load_translation(x, y);
  GXBegin(GX_QUADS, 0, 4);
  gx_position3f(0, 0, -0.25f);
  gx_colour_rgba(colours[0]);
  gx_position3f(size, 0, -0.25f);
  gx_colour_rgba(colours[1]);
  gx_position3f(size, size, -0.25f);
  gx_colour_rgba(colours[2]);
  gx_position3f(0, size, -0.25f);
  gx_colour_rgba(colours[3]);
}

static void draw_coloured_square(void) {
  static const uint32_t corners[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFF20FFu};
  draw_coloured_quad(demo_square_x, demo_square_y, SQUARE_SIZE, corners);
}

/* The stamp into a texture; the copy clears the EFB's colour to the copy
 * clear colour and, with the alpha update off, keeps its alpha. */
static void draw_and_copy_stamp(void) {
  static const uint32_t red[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
  draw_coloured_quad(STAMP_AT_X, STAMP_AT_Y, STAMP_SIZE, red);
  GXSetAlphaUpdate(0);
  GXSetTexCopySrc(STAMP_AT_X, STAMP_AT_Y, STAMP_SIZE, STAMP_SIZE);
  GXSetTexCopyDst(STAMP_SIZE, STAMP_SIZE, GX_TF_RGB565, 0);
  GXCopyTex(stamp_texels, 1);
  GXSetAlphaUpdate(1);
}

/* A lit floor as the game's rooms draw it: the checker on the first
 * texture coordinates, modulated by the light map on the second, which is
 * how the renderer knows light maps from other textures. */
static void draw_lit_floor(void) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  GXSetNumChans(0);
  GXSetNumTexGens(2);
  GXSetNumTevStages(2);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevOrder(1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY);
  GXSetTevOp(0, GX_REPLACE);
  GXSetTevOp(1, GX_MODULATE);
  demo_gx_load_texture(0, checker_texels, TEXTURE_SIZE, TEXTURE_SIZE, GX_TF_RGB565);
  demo_gx_load_texture(1, light_map_texels, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, GX_TF_CMPR);
  load_translation(LIGHT_MAP_AT_X, LIGHT_MAP_AT_Y);
  static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  GXBegin(GX_QUADS, 2, 4);
  for (int i = 0; i < 4; ++i) {
    gx_position3f(corners[i][0] * LIGHT_MAP_SIDE, corners[i][1] * LIGHT_MAP_SIDE, -0.5f);
    gx_texcoord2f(corners[i][0] * 2, corners[i][1] * 2);
    gx_texcoord2f(corners[i][0], corners[i][1]);
  }
}

static float clamp_to(float value, float high) { return value < 0 ? 0 : value > high ? high : value; }

static void move_square(const PADStatus* pad) {
  if (pad->err != 0) return;
  float dx = (float)(pad->stick_x / STICK_DIVISOR);
  float dy = (float)(-pad->stick_y / STICK_DIVISOR);
  if ((pad->button & PAD_BUTTON_LEFT) != 0) dx -= DPAD_STEP;
  if ((pad->button & PAD_BUTTON_RIGHT) != 0) dx += DPAD_STEP;
  if ((pad->button & PAD_BUTTON_UP) != 0) dy -= DPAD_STEP;
  if ((pad->button & PAD_BUTTON_DOWN) != 0) dy += DPAD_STEP;
  demo_square_x = clamp_to(demo_square_x + dx, SCREEN_WIDTH - SQUARE_SIZE);
  demo_square_y = clamp_to(demo_square_y + dy, SCREEN_HEIGHT - SQUARE_SIZE);
}

void demo_main(void) {
  OSInit();
  VIInit();
  VIConfigure(&demo_mode);
  PADInit();
  demo_gx_init();
  make_checker();
  demo_gx_set_copy_clear(0x203040FFu, 0xFFFFFF);
  GXSetDispCopySrc(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  GXSetDispCopyDst(SCREEN_WIDTH, SCREEN_HEIGHT);
  demo_sound_start();
  OSReport("demo: started\n");

  PADStatus pads[PAD_CHANNELS];
  for (;;) {
    PADRead(pads);
    move_square(&pads[0]);
    /* A held rumbles the pad, as a hit would in the game. */
    PADControlMotor(
        0, pads[0].err == 0 && (pads[0].button & PAD_BUTTON_A) != 0 ? PAD_MOTOR_RUMBLE : PAD_MOTOR_STOP);
    set_up_frame();
    draw_and_copy_stamp();
    draw_checkered_square();
    draw_lit_floor();
    draw_coloured_square();
    GXCopyDisp(display_buffer, 1);
    GXSetDrawDone();
    VISetNextFrameBuffer(display_buffer);
    if (demo_frame == 0) VISetBlack(0);
    VIFlush();
    VIWaitForRetrace();
    ++demo_frame;
  }
}
