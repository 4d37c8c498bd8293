/* The shaped program's game: two player characters in one room with a door,
 * drawn as coloured boxes on a floor before a backdrop through the GX pipe,
 * seen from the camera record, which follows player 1. The player object
 * pointer and the characters' list are small-data words at the game's
 * offsets from r13, and the controller routine moves player 1 from pad 1 as
 * the game's moves its player. It is a stand-in of our own, not the game. */
#include "gx_pipe.h"
#include "sdk.h"

#define SCREEN_WIDTH 640
#define SCREEN_HEIGHT 480
#define STICK_SCALE (1.0f / 512.0f)

/* The small-data words the co-op mode reads at r13 + offset. */
#define GAME_R13 0x80625420u
#define PLAYER_OBJECT_OFFSET (-26524)
#define SMALL_DATA_WORD(offset) (*(void* volatile*)(GAME_R13 + (uint32_t)(int32_t)(offset)))

/* A character's control block: its position first, its room at +592. */
typedef struct {
  float x, y, z;
  uint8_t unused[592 - 12];
  int32_t room;
  uint8_t tail[12];
} Control;
_Static_assert(__builtin_offsetof(Control, room) == 592, "the control block's room");

/* A character object in the game's list: the next node at +4, the id at
 * +16, the control block at +52. */
typedef struct CharacterNode {
  uint32_t unused0;
  struct CharacterNode* next;
  uint32_t unused8[2];
  uint32_t id;
  uint8_t unused20[32];
  Control* control;
  uint8_t tail[12];
} CharacterNode;
_Static_assert(__builtin_offsetof(CharacterNode, next) == 4, "the node's next");
_Static_assert(__builtin_offsetof(CharacterNode, id) == 16, "the node's id");
_Static_assert(__builtin_offsetof(CharacterNode, control) == 52, "the node's control block");

/* The camera record: where it stands and what it looks at. */
typedef struct {
  float eye[3];
  float target[3];
} Camera;

static Control controls[2];
static CharacterNode characters[2];
Camera game_camera;
uint32_t game_frame;

static uint16_t display_buffer[SCREEN_WIDTH * SCREEN_HEIGHT] __attribute__((aligned(32)));
static const GXRenderModeObj shaped_mode = {0, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_HEIGHT, 0,
                                            0, SCREEN_WIDTH, SCREEN_HEIGHT};

static void set_up_characters(void) {
  for (int i = 0; i < 2; ++i) {
    controls[i].x = i == 0 ? -1.0f : 1.0f;
    controls[i].y = 0;
    controls[i].z = -6.0f;
    controls[i].room = 1;
    characters[i].id = (uint32_t)i + 1;
    characters[i].control = &controls[i];
    characters[i].next = i == 0 ? &characters[1] : 0;
  }
  SMALL_DATA_WORD(PLAYER_OBJECT_OFFSET) = &characters[0];
}

/* The game's controller routine: the current player walks with the stick. */
void game_control_player(const PADStatus* pad) {
  CharacterNode* player = SMALL_DATA_WORD(PLAYER_OBJECT_OFFSET);
  if (pad->err != 0 || player == 0) return;
  player->control->x += (float)pad->stick_x * STICK_SCALE;
  player->control->z -= (float)pad->stick_y * STICK_SCALE;
}

/* The camera follows player 1 from behind and above. */
void game_camera_follow(void) {
  const Control* c = &controls[0];
  game_camera.target[0] = c->x;
  game_camera.target[1] = c->y;
  game_camera.target[2] = c->z;
  game_camera.eye[0] = c->x;
  game_camera.eye[1] = c->y + 2.0f;
  game_camera.eye[2] = c->z + 6.0f;
}

/* The view: the camera's eye moved to the origin, looking down -z. */
static void load_view(float model_x, float model_y, float model_z) {
  const float m[3][4] = {{1, 0, 0, model_x - game_camera.eye[0]},
                         {0, 1, 0, model_y - game_camera.eye[1]},
                         {0, 0, 1, model_z - game_camera.eye[2]}};
  GXLoadPosMtxImm(m, GX_PNMTX0);
}

static void coloured_vertices(void) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(0, GX_PASSCLR);
}

static void quad(const float corners[4][3], uint32_t rgba) {
  GXBegin(GX_QUADS, 0, 4);
  for (int i = 0; i < 4; ++i) {
    gx_position3f(corners[i][0], corners[i][1], corners[i][2]);
    gx_colour_rgba(rgba);
  }
}

static void draw_backdrop(void) {
  static const float corners[4][3] = {{-40, 20, -30}, {40, 20, -30}, {40, -20, -30}, {-40, -20, -30}};
  load_view(game_camera.eye[0], game_camera.eye[1], game_camera.eye[2] - 0);
  quad(corners, 0x305070FFu);
}

static void draw_floor(void) {
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 6; ++column) {
      const float x0 = -6.0f + 2.0f * (float)column, z0 = -1.0f - 2.0f * (float)row;
      const float corners[4][3] = {
          {x0, -0.5f, z0}, {x0 + 2, -0.5f, z0}, {x0 + 2, -0.5f, z0 - 2}, {x0, -0.5f, z0 - 2}};
      load_view(0, 0, 0);
      quad(corners, ((row + column) & 1) != 0 ? 0x806040FFu : 0xB09070FFu);
    }
  }
}

/* A box of half-width 0.5 standing on the floor at a character's place:
 * its top, front and sides, each face a shade of its colour. */
static void draw_box(const Control* c, uint32_t top, uint32_t front, uint32_t side) {
  static const float faces[4][4][3] = {
      {{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}},
      {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
      {{-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
      {{0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}};
  load_view(c->x, c->y, c->z);
  quad(faces[0], top);
  quad(faces[1], front);
  quad(faces[2], side);
  quad(faces[3], side);
}

static void draw_scene(void) {
  /* 60 degrees over 4:3, from 0.5 to 50 units. */
  static const float perspective[4][4] = {
      {1.29903811f, 0, 0, 0}, {0, 1.73205081f, 0, 0}, {0, 0, -0.01010101f, -0.50505051f}, {0, 0, -1, 0}};
  GXSetProjection(perspective, GX_PERSPECTIVE);
  GXSetViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 1);
  GXSetScissor(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  GXSetZMode(1, GX_LEQUAL, 1);
  coloured_vertices();
  draw_backdrop();
  draw_floor();
  draw_box(&controls[0], 0xF06060FFu, 0xC03030FFu, 0x902020FFu);
  draw_box(&controls[1], 0x6080F0FFu, 0x3050C0FFu, 0x203890FFu);
}

void shaped_main(void) {
  OSInit();
  VIInit();
  VIConfigure(&shaped_mode);
  PADInit();
  demo_gx_init();
  demo_gx_set_copy_clear(0x000000FFu, 0xFFFFFF);
  GXSetDispCopySrc(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  GXSetDispCopyDst(SCREEN_WIDTH, SCREEN_HEIGHT);
  set_up_characters();
  OSReport("shaped: started\n");

  PADStatus pads[PAD_CHANNELS];
  for (;;) {
    PADRead(pads);
    game_control_player(&pads[0]);
    game_camera_follow();
    draw_scene();
    GXCopyDisp(display_buffer, 1);
    GXSetDrawDone();
    VISetNextFrameBuffer(display_buffer);
    if (game_frame == 0) VISetBlack(0);
    VIFlush();
    VIWaitForRetrace();
    ++game_frame;
  }
}
