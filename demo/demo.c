/* The console demo: a red stamp copied into a texture by a copy whose clear
 * wipes it (the colour, not the alpha), then a vertex-coloured square that
 * the pad moves over a fixed checkered square, beside a lit cube in a fogged
 * 3D view (a cube, its corners and normals indexed in arrays, over a floor
 * of tiles) whose viewport and scissor are smaller than the screen. Each
 * frame
 * the whole picture is copied into a texture and drawn back small in a
 * corner; a square of one colour is peeked back from the EFB (colour and
 * depth) and shown as two markers; a CMPR texture and a paletted one (its
 * quad drawn from a display list) sit at the bottom, and at the left a lit
 * floor: the checker modulated by a CMPR light map on the second texture
 * coordinates. Last a 432 x 480 CMPR page of paper and print, the size of
 * the game's Tome controls page, drawn at a quarter of its size right of the
 * coloured square. The textures and the palette are loaded as the SDK's
 * objects. Everything goes through the GX pipe, is copied to the display
 * buffer and shown. A tone and music play, and the pad rumbles while A is
 * held. Holding B writes a command the GX does not know into the frame (the
 * host drops the rest of that frame). Runs until the host stops it. */
#include "gx_pipe.h"
#include "sdk.h"

#define SCREEN_WIDTH 640
#define SCREEN_HEIGHT 480
#define SQUARE_SIZE 96.0f
#define TEXTURE_SIZE 8
/* Stick values run to about 100 at full tilt: 12 pixels a frame there. */
#define STICK_DIVISOR 8
#define DPAD_STEP 4

/* The 3D view: its viewport, and the scissor inside it. The renderer takes
 * a perspective viewport at least 320 wide for the game's 3D scene, and an
 * EFB copy after more than 15 of its draws for the end of the scene, where
 * the post effects run: the view is that wide and draws a floor of tiles. */
#define VIEW_X 304
#define VIEW_Y 16
#define VIEW_WIDTH 320
#define VIEW_HEIGHT 160
#define CUT_X 320
#define CUT_Y 32
#define CUT_WIDTH 288
#define CUT_HEIGHT 128
#define FLOOR_TILES 4
/* The picture-in-picture: the whole screen at a quarter of its size. */
#define PIP_X 16
#define PIP_Y 336
#define PIP_WIDTH 160
#define PIP_HEIGHT 120
/* The peeked square, its depth (the ortho projection's z = -0.5 lands half
 * way through the depth range) and the two markers below it. */
#define PEEK_X 576
#define PEEK_Y 300
#define PEEK_SIZE 48
#define PEEK_COLOUR 0xC040A0FFu
#define MARKER_X 576
#define COLOUR_MARKER_Y 364
#define DEPTH_MARKER_Y 428
/* The two small textures at the bottom. */
#define CMPR_X 208
#define PALETTED_X 336
#define SMALL_Y 368
#define SMALL_SIZE 96
#define SMALL_TEXELS 16
/* The lit floor, left of the coloured square's start and under the
 * checkered square. */
#define LIGHT_MAP_SIZE 8
#define LIGHT_MAP_AT_X 16.0f
#define LIGHT_MAP_AT_Y 264.0f
#define LIGHT_MAP_SIDE 64.0f
/* The page: 432 x 480 CMPR texels drawn 108 x 120, its first texel row at
 * the bottom as the game's pages keep theirs. */
#define PAGE_TEXELS_WIDE 432
#define PAGE_TEXELS_HIGH 480
#define PAGE_X 448
#define PAGE_Y 188
#define PAGE_WIDE 108
#define PAGE_HIGH 120
/* The stamp copied into a texture with a clear that wipes it. */
#define STAMP_AT_X 448
#define STAMP_AT_Y 320
#define STAMP_SIZE 64

static const GXRenderModeObj demo_mode = {0, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_HEIGHT, 0,
                                          0, SCREEN_WIDTH, SCREEN_HEIGHT};

static uint16_t display_buffer[SCREEN_WIDTH * SCREEN_HEIGHT] __attribute__((aligned(32)));
static uint16_t checker_texels[TEXTURE_SIZE * TEXTURE_SIZE] __attribute__((aligned(32)));
/* The stamp's texture copy, RGB565. */
static uint16_t stamp_texels[STAMP_SIZE * STAMP_SIZE] __attribute__((aligned(32)));
/* A light map as the game's rooms carry them: an 8 x 8 CMPR texture of four
 * blocks, each white fading to grey row by row (colour 0 white, colour 1
 * dark grey, the rows picking colour 0, 2, 3, 1). */
#define LIGHT_MAP_BLOCK 0xFF, 0xFF, 0x42, 0x08, 0x00, 0xAA, 0xFF, 0x55
static const uint8_t light_map_texels[32]
    __attribute__((aligned(32))) = {LIGHT_MAP_BLOCK, LIGHT_MAP_BLOCK, LIGHT_MAP_BLOCK, LIGHT_MAP_BLOCK};
/* The screen's texture copy, RGB565. */
static uint16_t pip_texels[SCREEN_WIDTH * SCREEN_HEIGHT] __attribute__((aligned(32)));
/* CMPR: 8 bytes a 4 x 4 block. */
static uint8_t cmpr_texels[SMALL_TEXELS * SMALL_TEXELS / 2] __attribute__((aligned(32)));
/* The page's CMPR blocks, 103,680 bytes: past what the data area has room
 * for, so they lie at the arena's low end (the word the boot leaves at
 * 0x80000030), which nothing else of the demo takes. */
#define PAGE_BYTES (PAGE_TEXELS_WIDE * PAGE_TEXELS_HIGH / 2)
static uint8_t* page_texels;
/* C8: a byte a texel, and its 16 RGB565 palette entries. */
static uint8_t paletted_texels[SMALL_TEXELS * SMALL_TEXELS] __attribute__((aligned(32)));
static uint16_t palette[16] __attribute__((aligned(32)));
/* The paletted quad's display list: its draw. */
static uint8_t display_list[256] __attribute__((aligned(32)));
static uint32_t display_list_bytes;
/* The texture and palette objects of the textures above. */
static GXTexObj checker_object, light_map_object, pip_object, cmpr_object, paletted_object, page_object;
static GXTlutObj palette_object;
/* The cube's eight corners (x, y and z each -1 or 1, from bits 0, 1 and 2 of
 * the index) and its faces' normals, which its draw indexes. */
static float cube_positions[8][3] __attribute__((aligned(32)));
static const float cube_normals[6][3]
    __attribute__((aligned(32))) = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

/* The square's top-left corner on screen; the quick states carry it. */
float demo_square_x = (SCREEN_WIDTH - SQUARE_SIZE) / 2;
float demo_square_y = (SCREEN_HEIGHT - SQUARE_SIZE) / 2;
uint32_t demo_frame;
/* What the last peeks read: 0xAARRGGBB and the 24-bit depth. */
uint32_t demo_peeked_colour;
uint32_t demo_peeked_depth;

/* Four 4x4 tiles, alternating white and blue: each tile is one colour, so
 * the tiled order of the texels draws a checkerboard of 4-texel squares. */
static void make_checker(void) {
  for (int tile = 0; tile < 4; ++tile) {
    const uint16_t colour = ((tile ^ tile >> 1) & 1) != 0 ? 0x001Fu : 0xFFFFu;
    for (int texel = 0; texel < 16; ++texel) checker_texels[tile * 16 + texel] = colour;
  }
  DCFlushRange(checker_texels, sizeof checker_texels);
  GXInitTexObj(&checker_object, checker_texels, TEXTURE_SIZE, TEXTURE_SIZE, GX_TF_RGB565, GX_REPEAT,
               GX_REPEAT, 0);
  GXInitTexObj(&light_map_object, light_map_texels, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, GX_TF_CMPR, GX_REPEAT,
               GX_REPEAT, 0);
  /* The screen's copy, clamped and filtered. */
  GXInitTexObj(&pip_object, pip_texels, SCREEN_WIDTH, SCREEN_HEIGHT, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, 0);
  GXInitTexObjLOD(&pip_object, GX_LINEAR, GX_LINEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
}

static void put16(uint8_t* p, uint16_t value) {
  p[0] = (uint8_t)(value >> 8);
  p[1] = (uint8_t)value;
}

/* CMPR keeps 8 x 8 tiles of four 4 x 4 blocks (top left, top right, bottom
 * left, bottom right), each two big-endian RGB565 colours and a row of four
 * 2-bit indices per byte. With the first colour above the second, index 0
 * is the first, 1 the second, 2 and 3 the two between: every row runs from
 * the first colour to the second. */
static void make_cmpr(void) {
  static const uint16_t ends[4][2] = {{0xF800, 0xFFE0}, {0x07FF, 0x07E0}, {0xF81F, 0x001F}, {0xFFFF, 0x0000}};
  uint8_t* p = cmpr_texels;
  for (int tile = 0; tile < 4; ++tile) {
    for (int block = 0; block < 4; ++block) {
      put16(p, ends[tile][0]);
      put16(p + 2, ends[tile][1]);
      for (int row = 0; row < 4; ++row) p[4 + row] = 0u << 6 | 2u << 4 | 3u << 2 | 1u;
      p += 8;
    }
  }
  DCFlushRange(cmpr_texels, sizeof cmpr_texels);
  GXInitTexObj(&cmpr_object, cmpr_texels, SMALL_TEXELS, SMALL_TEXELS, GX_TF_CMPR, GX_REPEAT, GX_REPEAT, 0);
}

/* Whether the page's 4 x 4 block (in blocks from the top left, as shown)
 * carries print: two header lines, and nine rows of a button and a label. */
static int page_print(int x, int y) {
  if ((y == 13 || y == 22) && x >= 12 && x < 96) return 1;
  for (int row = 0; row < 9; ++row) {
    if (y == 33 + 7 * row && ((x >= 28 && x < 43) || (x >= 49 && x < 90))) return 1;
  }
  return 0;
}

/* Paper and dark print, one colour a block (both ends alike, every index 0);
 * the block rows run from the page's bottom up. */
static void make_page(void) {
  page_texels = (uint8_t*)((*(volatile uint32_t*)0x80000030u + 31u) & ~31u);
  uint8_t* p = page_texels;
  for (int tile_y = 0; tile_y < PAGE_TEXELS_HIGH / 8; ++tile_y) {
    for (int tile_x = 0; tile_x < PAGE_TEXELS_WIDE / 8; ++tile_x) {
      for (int block = 0; block < 4; ++block) {
        const int x = tile_x * 2 + (block & 1);
        const int y = PAGE_TEXELS_HIGH / 4 - 1 - (tile_y * 2 + (block >> 1));
        const uint16_t colour = page_print(x, y) ? 0x3985 : 0xD655;
        put16(p, colour);
        put16(p + 2, colour);
        for (int row = 0; row < 4; ++row) p[4 + row] = 0;
        p += 8;
      }
    }
  }
  DCFlushRange(page_texels, PAGE_BYTES);
  /* Clamped and filtered: it is drawn at a quarter of its size. */
  GXInitTexObj(&page_object, page_texels, PAGE_TEXELS_WIDE, PAGE_TEXELS_HIGH, GX_TF_CMPR, GX_CLAMP, GX_CLAMP,
               0);
  GXInitTexObjLOD(&page_object, GX_LINEAR, GX_LINEAR, 0, 0, 0, 0, 0, GX_ANISO_1);
}

/* C8 keeps 8 x 4 tiles; the texel at (x, y) takes palette entry
 * (x + y) / 4 mod 8, so diagonal bands of eight colours cross the square. */
static void make_paletted(void) {
  static const uint16_t colours[8] = {0xF800, 0xFC00, 0xFFE0, 0x07E0, 0x07FF, 0x001F, 0x801F, 0xF81F};
  for (int i = 0; i < 16; ++i) palette[i] = colours[i % 8];
  uint8_t* p = paletted_texels;
  for (int tile_y = 0; tile_y < SMALL_TEXELS / 4; ++tile_y) {
    for (int tile_x = 0; tile_x < SMALL_TEXELS / 8; ++tile_x) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) *p++ = (uint8_t)(((tile_x * 8 + x + tile_y * 4 + y) / 4) % 8);
      }
    }
  }
  DCFlushRange(paletted_texels, sizeof paletted_texels);
  DCFlushRange(palette, sizeof palette);
  GXInitTexObjCI(&paletted_object, paletted_texels, SMALL_TEXELS, SMALL_TEXELS, GX_TF_C8, GX_REPEAT,
                 GX_REPEAT, 0, GX_TLUT0);
  GXInitTlutObj(&palette_object, palette, GX_TL_RGB565, 16);
}

static void make_cube(void) {
  for (int corner = 0; corner < 8; ++corner) {
    for (int axis = 0; axis < 3; ++axis)
      cube_positions[corner][axis] = (corner >> axis & 1) != 0 ? 1.0f : -1.0f;
  }
  DCFlushRange(cube_positions, sizeof cube_positions);
}

/* The display list's bytes, as the GX reads them. */
static void list_u8(uint8_t value) { display_list[display_list_bytes++] = value; }
static void list_u32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) list_u8((uint8_t)(value >> shift));
}
static void list_f32(float value) { list_u32(gx_float_bits(value)); }

/* The paletted quad of SMALL_SIZE at the origin, in format 1; the list ends
 * in no-ops up to a multiple of 32 bytes. */
static void make_display_list(void) {
  list_u8(GX_CMD_QUADS | 1u);
  list_u8(0);
  list_u8(4);
  static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    list_f32(corners[i][0] * SMALL_SIZE);
    list_f32(corners[i][1] * SMALL_SIZE);
    list_f32(-0.5f);
    list_f32(corners[i][0]);
    list_f32(corners[i][1]);
  }
  while (display_list_bytes % 32 != 0) list_u8(0);
  DCFlushRange(display_list, display_list_bytes);
}

static void set_orthographic(void) {
  static const float ortho[4][4] = {{2.0f / SCREEN_WIDTH, 0, 0, -1.0f},
                                    {0, -2.0f / SCREEN_HEIGHT, 0, 1.0f},
                                    {0, 0, -1.0f, -1.0f},
                                    {0, 0, 0, 1.0f}};
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
}

static void set_up_frame(void) {
  set_orthographic();
  GXSetViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 1);
  GXSetScissor(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

static void load_translation(float x, float y) {
  const float matrix[3][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(matrix, GX_PNMTX0);
}

/* Positions and colours in the vertices. */
static void describe_coloured_vertices(void) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
}

static void use_vertex_colours(void) {
  describe_coloured_vertices();
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(0, GX_PASSCLR);
}

static void use_texture(void) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(0, GX_REPLACE);
}

/* A quad of width x height at the origin of the loaded matrix, in texture
 * coordinates 0..repeats. */
static void textured_quad(float width, float height, float repeats, float z) {
  GXBegin(GX_QUADS, 1, 4);
  gx_position3f(0, 0, z);
  gx_texcoord2f(0, 0);
  gx_position3f(width, 0, z);
  gx_texcoord2f(repeats, 0);
  gx_position3f(width, height, z);
  gx_texcoord2f(repeats, repeats);
  gx_position3f(0, height, z);
  gx_texcoord2f(0, repeats);
}

static void coloured_quad(float width, float height, float z, const uint32_t colours[4]) {
  GXBegin(GX_QUADS, 0, 4);
  gx_position3f(0, 0, z);
  gx_colour_rgba(colours[0]);
  gx_position3f(width, 0, z);
  gx_colour_rgba(colours[1]);
  gx_position3f(width, height, z);
  gx_colour_rgba(colours[2]);
  gx_position3f(0, height, z);
  gx_colour_rgba(colours[3]);
}

static void solid_quad(float x, float y, float size, uint32_t rgba) {
  const uint32_t colours[4] = {rgba, rgba, rgba, rgba};
  load_translation(x, y);
  coloured_quad(size, size, -0.5f, colours);
}

/* The stamp into a texture; the copy clears the EFB's colour to the copy
 * clear colour and, with the alpha update off, keeps its alpha. */
static void draw_and_copy_stamp(void) {
  use_vertex_colours();
  solid_quad(STAMP_AT_X, STAMP_AT_Y, STAMP_SIZE, 0xFF0000FFu);
  GXSetAlphaUpdate(0);
  GXSetTexCopySrc(STAMP_AT_X, STAMP_AT_Y, STAMP_SIZE, STAMP_SIZE);
  GXSetTexCopyDst(STAMP_SIZE, STAMP_SIZE, GX_TF_RGB565, 0);
  GXCopyTex(stamp_texels, 1);
  GXSetAlphaUpdate(1);
}

static void draw_checkered_square(void) {
  use_texture();
  GXLoadTexObj(&checker_object, GX_TEXMAP0);
  load_translation(64, 64);
  textured_quad(2 * SQUARE_SIZE, 2 * SQUARE_SIZE, 4, -0.5f);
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
  GXLoadTexObj(&checker_object, GX_TEXMAP0);
  GXLoadTexObj(&light_map_object, GX_TEXMAP1);
  load_translation(LIGHT_MAP_AT_X, LIGHT_MAP_AT_Y);
  static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  GXBegin(GX_QUADS, 2, 4);
  for (int i = 0; i < 4; ++i) {
    gx_position3f(corners[i][0] * LIGHT_MAP_SIDE, corners[i][1] * LIGHT_MAP_SIDE, -0.5f);
    gx_texcoord2f(corners[i][0] * 2, corners[i][1] * 2);
    gx_texcoord2f(corners[i][0], corners[i][1]);
  }
}

static void draw_coloured_square(void) {
  static const uint32_t corners[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFF20FFu};
  use_vertex_colours();
  load_translation(demo_square_x, demo_square_y);
  coloured_quad(SQUARE_SIZE, SQUARE_SIZE, -0.25f, corners);
}

/* The cube's faces: four corners each, as indices into cube_positions. */
static const uint8_t cube_faces[6][4] = {{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7},
                                         {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}};

/* A floor under the cube: FLOOR_TILES x FLOOR_TILES tiles of two warm
 * browns, one draw each, 1.5 units below the view's centre and from 2.5 to
 * 8.5 units away. Each tile is a mesh of its own, its vertices described
 * anew as the game describes each of its meshes', so that no renderer
 * joins two tiles into one draw. */
static void draw_floor(void) {
  static const uint32_t tile_colours[2] = {0xC08850FFu, 0x604030FFu};
  for (int row = 0; row < FLOOR_TILES; ++row) {
    for (int column = 0; column < FLOOR_TILES; ++column) {
      const uint32_t colour = tile_colours[(row + column) & 1];
      const float x0 = -4.0f + 2.0f * (float)column, x1 = x0 + 2.0f;
      const float z0 = -2.5f - 1.5f * (float)row, z1 = z0 - 1.5f;
      describe_coloured_vertices();
      GXBegin(GX_QUADS, 0, 4);
      gx_position3f(x0, -1.5f, z0);
      gx_colour_rgba(colour);
      gx_position3f(x1, -1.5f, z0);
      gx_colour_rgba(colour);
      gx_position3f(x1, -1.5f, z1);
      gx_colour_rgba(colour);
      gx_position3f(x0, -1.5f, z1);
      gx_colour_rgba(colour);
    }
  }
}

/* A lamp before the cube's dark face, 3.2 units away: added onto what is
 * behind it, as the game's lights and spell effects are. A draw blended
 * with the destination factor one is what the renderer redraws into its
 * glow buffer; it tests the depth but does not write it. */
static void draw_lamp(void) {
  static const float corners[4][2] = {{0.26f, -0.06f}, {0.66f, -0.06f}, {0.66f, -0.46f}, {0.26f, -0.46f}};
  GXSetZMode(1, GX_LEQUAL, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  GXBegin(GX_QUADS, 0, 4);
  for (int i = 0; i < 4; ++i) {
    gx_position3f(corners[i][0], corners[i][1], -3.2f);
    gx_colour_rgba(0xFF7010FFu);
  }
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

/* The 3D view: a perspective of 45 degrees over the viewport's 2:1, from 1
 * to 10 units; a backdrop near the far plane, the cube 4 units away, turned
 * 35 degrees about y, then 25 about x, and the floor below it. Fog thickens
 * over the last fifth of the depth range, so the backdrop shows the fog
 * colour and the cube only a little of it. The backdrop covers the
 * viewport; the scissor cuts it to its own rectangle. A lamp glows before
 * the cube. */
static void draw_3d_view(void) {
  static const float perspective[4][4] = {
      {1.20710678f, 0, 0, 0}, {0, 2.41421356f, 0, 0}, {0, 0, -0.11111111f, -1.11111111f}, {0, 0, -1, 0}};
  static const float backdrop[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  static const float cube[3][4] = {{0.81915204f * 0.8f, 0, 0.57357644f * 0.8f, 0},
                                   {0.24240388f * 0.8f, 0.90630779f * 0.8f, -0.34618861f * 0.8f, 0},
                                   {-0.51983679f * 0.8f, 0.42261826f * 0.8f, 0.74240388f * 0.8f, -4.0f}};
  static const float cube_turn[3][4] = {{0.81915204f, 0, 0.57357644f, 0},
                                        {0.24240388f, 0.90630779f, -0.34618861f, 0},
                                        {-0.51983679f, 0.42261826f, 0.74240388f, 0}};
  static const uint32_t backdrop_colours[4] = {0x104060FFu, 0x104060FFu, 0x206080FFu, 0x206080FFu};
  GXSetProjection(perspective, GX_PERSPECTIVE);
  GXSetViewport(VIEW_X, VIEW_Y, VIEW_WIDTH, VIEW_HEIGHT, 0, 1);
  GXSetScissor(CUT_X, CUT_Y, CUT_WIDTH, CUT_HEIGHT);
  GXSetZMode(1, GX_LEQUAL, 1);
  GXSetFog(GX_FOG_ORTHO_LIN, 0.8f, 1.0f, 0.0f, 1.0f, 0x8898A8FFu);

  use_vertex_colours();
  GXLoadPosMtxImm(backdrop, GX_PNMTX0);
  GXBegin(GX_QUADS, 0, 4);
  gx_position3f(-9, 5, -9.5f);
  gx_colour_rgba(backdrop_colours[0]);
  gx_position3f(9, 5, -9.5f);
  gx_colour_rgba(backdrop_colours[1]);
  gx_position3f(9, -5, -9.5f);
  gx_colour_rgba(backdrop_colours[2]);
  gx_position3f(-9, -5, -9.5f);
  gx_colour_rgba(backdrop_colours[3]);

  /* Lit: a warm material under a white light above, left and in front of
   * the viewer, with a dim blue ambient. */
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxDesc(GX_VA_NRM, GX_INDEX8);
  GXSetArray(GX_VA_POS, cube_positions, sizeof cube_positions[0]);
  GXSetArray(GX_VA_NRM, cube_normals, sizeof cube_normals[0]);
  GXSetChanCtrl(GX_COLOR0A0, 1, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP);
  GXSetChanAmbColor(GX_COLOR0A0, 0x202040FFu);
  GXSetChanMatColor(GX_COLOR0A0, 0xE0A060FFu);
  demo_gx_load_light(0, 0xFFFFFFFFu, -20.0f, 20.0f, 20.0f);
  GXLoadPosMtxImm(cube, GX_PNMTX0);
  GXLoadNrmMtxImm(cube_turn, GX_PNMTX0);
  GXBegin(GX_QUADS, 3, 24);
  for (int face = 0; face < 6; ++face) {
    for (int corner = 0; corner < 4; ++corner) {
      GX_PIPE->u8 = cube_faces[face][corner];
      GX_PIPE->u8 = (uint8_t)face;
    }
  }
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE);

  use_vertex_colours();
  GXLoadPosMtxImm(backdrop, GX_PNMTX0);
  draw_floor();
  draw_lamp();

  GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, 0);
  GXSetZMode(0, GX_ALWAYS, 0);
  set_up_frame();
}

/* The peeked square writes its depth (always passing) for the depth peek. */
static void draw_peek_square(void) {
  use_vertex_colours();
  GXSetZMode(1, GX_ALWAYS, 1);
  solid_quad(PEEK_X, PEEK_Y, PEEK_SIZE, PEEK_COLOUR);
  GXSetZMode(0, GX_ALWAYS, 0);
}

/* Everything drawn so far, copied into a texture without a clear and drawn
 * back at a quarter of its size. */
static void draw_picture_in_picture(void) {
  GXSetTexCopySrc(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  GXSetTexCopyDst(SCREEN_WIDTH, SCREEN_HEIGHT, GX_TF_RGB565, 0);
  GXCopyTex(pip_texels, 0);
  use_texture();
  GXLoadTexObj(&pip_object, GX_TEXMAP0);
  load_translation(PIP_X, PIP_Y);
  GXBegin(GX_QUADS, 1, 4);
  gx_position3f(0, 0, -0.5f);
  gx_texcoord2f(0, 0);
  gx_position3f(PIP_WIDTH, 0, -0.5f);
  gx_texcoord2f(1, 0);
  gx_position3f(PIP_WIDTH, PIP_HEIGHT, -0.5f);
  gx_texcoord2f(1, 1);
  gx_position3f(0, PIP_HEIGHT, -0.5f);
  gx_texcoord2f(0, 1);
}

static void draw_small_textures(void) {
  use_texture();
  GXLoadTexObj(&cmpr_object, GX_TEXMAP0);
  load_translation(CMPR_X, SMALL_Y);
  textured_quad(SMALL_SIZE, SMALL_SIZE, 1, -0.5f);
  /* The palette, then the texture drawing with it. */
  GXLoadTlut(&palette_object, GX_TLUT0);
  GXLoadTexObj(&paletted_object, GX_TEXMAP0);
  load_translation(PALETTED_X, SMALL_Y);
  GXCallDisplayList(display_list, display_list_bytes);
}

/* The page upright: its texture's first row at the quad's bottom. */
static void draw_page(void) {
  use_texture();
  GXLoadTexObj(&page_object, GX_TEXMAP0);
  load_translation(PAGE_X, PAGE_Y);
  GXBegin(GX_QUADS, 1, 4);
  gx_position3f(0, 0, -0.5f);
  gx_texcoord2f(0, 1);
  gx_position3f(PAGE_WIDE, 0, -0.5f);
  gx_texcoord2f(1, 1);
  gx_position3f(PAGE_WIDE, PAGE_HIGH, -0.5f);
  gx_texcoord2f(1, 0);
  gx_position3f(0, PAGE_HIGH, -0.5f);
  gx_texcoord2f(0, 0);
}

/* The EFB window: a pixel's colour at 0xC8000000 + y * 4096 + x * 4, its
 * depth 0x400000 above. The answers come from the picture the host read
 * back at an earlier frame end; the first frames read 0. */
#define EFB_PIXEL(kind, x, y) (*(volatile uint32_t*)(0xC8000000u | (kind) << 22 | (y) << 12 | (x) << 2))

static void peek_and_draw_markers(void) {
  const uint32_t x = PEEK_X + PEEK_SIZE / 2, y = PEEK_Y + PEEK_SIZE / 2;
  demo_peeked_colour = EFB_PIXEL(0u, x, y);
  demo_peeked_depth = EFB_PIXEL(1u, x, y) & 0xFFFFFFu;
  const uint32_t c = demo_peeked_colour;
  const uint32_t grey = demo_peeked_depth >> 16;
  use_vertex_colours();
  solid_quad(MARKER_X, COLOUR_MARKER_Y, PEEK_SIZE, (c << 8) | 0xFFu);
  solid_quad(MARKER_X, DEPTH_MARKER_Y, PEEK_SIZE, grey << 24 | grey << 16 | grey << 8 | 0xFFu);
  if (demo_frame == 20) OSReport("demo: peeked 0x%08X z=0x%06X\n", c, demo_peeked_depth);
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
  make_cmpr();
  make_paletted();
  make_page();
  make_cube();
  make_display_list();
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
    /* 0x0B is no GX command: the host rejects the rest of the run. */
    if (pads[0].err == 0 && (pads[0].button & PAD_BUTTON_B) != 0) GX_PIPE->u8 = 0x0B;
    draw_coloured_square();
    draw_3d_view();
    draw_peek_square();
    draw_picture_in_picture();
    draw_small_textures();
    peek_and_draw_markers();
    draw_page();
    GXCopyDisp(display_buffer, 1);
    GXSetDrawDone();
    VISetNextFrameBuffer(display_buffer);
    if (demo_frame == 0) VISetBlack(0);
    VIFlush();
    VIWaitForRetrace();
    ++demo_frame;
  }
}
