/* The write-gather pipe and the GX command encodings the demo's SDK layer
 * writes through it: CP, XF and BP register loads and the draw opcodes, all
 * big-endian as the console's graphics processor reads them. */
#ifndef KV_DEMO_GX_PIPE_H
#define KV_DEMO_GX_PIPE_H

#include <stdint.h>

typedef union {
  volatile uint8_t u8;
  volatile uint16_t u16;
  volatile uint32_t u32;
  volatile float f32;
} GatherPipe;

#define GX_PIPE ((GatherPipe*)0xCC008000u)

#define GX_CMD_LOAD_CP 0x08u
#define GX_CMD_LOAD_XF 0x10u
#define GX_CMD_LOAD_BP 0x61u
#define GX_CMD_QUADS 0x80u

/* A float's bits, as the GX registers and display lists carry floats. */
static inline uint32_t gx_float_bits(float value) {
  union {
    float f;
    uint32_t u;
  } pun;
  pun.f = value;
  return pun.u;
}

static inline void gx_cp(uint8_t reg, uint32_t value) {
  GX_PIPE->u8 = GX_CMD_LOAD_CP;
  GX_PIPE->u8 = reg;
  GX_PIPE->u32 = value;
}

static inline void gx_bp(uint8_t reg, uint32_t value) {
  GX_PIPE->u8 = GX_CMD_LOAD_BP;
  GX_PIPE->u32 = (uint32_t)reg << 24 | (value & 0xFFFFFFu);
}

/* The head of an XF load of `count` words at `address`. */
static inline void gx_xf_head(uint16_t address, uint32_t count) {
  GX_PIPE->u8 = GX_CMD_LOAD_XF;
  GX_PIPE->u32 = (count - 1u) << 16 | address;
}

static inline void gx_xf(uint16_t address, uint32_t value) {
  gx_xf_head(address, 1);
  GX_PIPE->u32 = value;
}

/* Vertex data after a draw command, in the order of the vertex format. */
static inline void gx_position3f(float x, float y, float z) {
  GX_PIPE->f32 = x;
  GX_PIPE->f32 = y;
  GX_PIPE->f32 = z;
}

static inline void gx_colour_rgba(uint32_t rgba) { GX_PIPE->u32 = rgba; }

static inline void gx_texcoord2f(float s, float t) {
  GX_PIPE->f32 = s;
  GX_PIPE->f32 = t;
}

#endif
