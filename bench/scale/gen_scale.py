#!/usr/bin/env python3
"""Writes the scale program: a freestanding C program shaped like compiled
game code, sized by its function count.

  gen_scale.py FUNCTIONS OUT.c

Each function is one of seven kinds (integer arithmetic, floating point,
switch tables, calls through function-pointer tables, structures in memory,
recursion, paired singles) with constants drawn from a fixed generator, so
the same count always writes the same bytes. scale_run() resets the program's
state, calls every function once through the table of all functions and
returns a checksum; built natively (KV_SCALE_NATIVE) it is native_scale_run()
and gives the checksum the translated run must match.

Everything is chosen so that both builds compute the same bits: unsigned
arithmetic, shift counts below 32, divisors that are never zero, doubles and
floats that stay far inside the range of a 32-bit integer before converting.
A signed field is computed unsigned, which wraps by definition, and converted
back: after a signed overflow either build may compute anything.
"""

import sys

KINDS = ("integer", "floating", "switch", "table", "record", "recursion", "paired")


class Draw:
    """A 64-bit linear congruential generator: fixed, so the output is too."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        return self.state >> 33

    def below(self, n):
        return self.next() % n

    def odd(self):
        return (self.next() | 1) & 0xFFFFFFFF

    def word(self):
        return self.next() & 0xFFFFFFFF


def integer_body(d, i):
    steps = []
    for _ in range(4 + d.below(5)):
        k = d.below(6)
        if k == 0:
            steps.append(f"x = x * 0x{d.odd():08X}u + y;")
        elif k == 1:
            steps.append(f"y ^= x >> {1 + d.below(31)};")
        elif k == 2:
            r = 1 + d.below(31)
            steps.append(f"x = (x << {r}) | (x >> {32 - r});")
        elif k == 3:
            steps.append("y += x / ((y & 0xFFu) | 1u);")
        elif k == 4:
            steps.append(f"x = ((int32_t)x < 0) ? x + 0x{d.word():08X}u : x - y;")
        else:
            steps.append(f"y = (uint32_t)((int32_t)y >> {1 + d.below(31)}) ^ words[(x >> 4) & 255];")
    n = 3 + d.below(6)
    body = "\n    ".join(steps)
    return (f"  uint32_t y = 0x{d.word():08X}u ^ depth;\n"
            f"  for (uint32_t k = 0; k < {n}u; ++k) {{\n    {body}\n  }}\n"
            f"  words[(y >> 8) & 255] += x;\n"
            f"  return x ^ y;\n")


def floating_body(d, i):
    # |v| stays below 4096 / (1 - 0.75) and |f| below 64 / (1 - 0.5).
    c1 = (1 + d.below(999)) / 1024.0
    c2 = 0.25 + d.below(50) / 100.0
    c3 = d.below(4096) - 2048.0
    fc = (d.below(64) - 32) / 2.0
    n = 3 + d.below(8)
    return (f"  double v = (double)(x & 0xFFFFu) * {c1!r};\n"
            f"  float f = (float)(int32_t)(x & 0x3Fu) - 16.0f;\n"
            f"  for (uint32_t k = 0; k < {n}u; ++k) {{\n"
            f"    v = v * {c2!r} + {c3!r} / (double)(k + 2u);\n"
            f"    f = f * 0.5f + {fc!r}f;\n"
            f"    if (v > dvals[k & 63]) v -= 1.5; else v += (double)f;\n"
            f"  }}\n"
            f"  dvals[x & 63] = v * 0.125;\n"
            f"  return (uint32_t)(int32_t)(v * 64.0) ^ (uint32_t)(int32_t)(f * 1024.0f) ^ depth;\n")


def switch_body(d, i):
    cases = []
    for c in range(12 + d.below(5)):
        k = d.below(4)
        if k == 0:
            e = f"x * 0x{d.odd():08X}u"
        elif k == 1:
            e = f"(x >> {1 + d.below(31)}) + 0x{d.word():08X}u"
        elif k == 2:
            e = f"x ^ words[{d.below(256)}]"
        else:
            e = f"(uint32_t)recs[{d.below(64)}].c - x"
        cases.append(f"    case {c}: r = {e}; break;")
    cases = "\n".join(cases)
    return (f"  uint32_t r = 0x{d.word():08X}u;\n"
            f"  switch ((x >> {d.below(28)}) & 15u) {{\n{cases}\n    default: r = x + depth; break;\n  }}\n"
            f"  return r;\n")


def table_body(d, i, table):
    # Calls reach only earlier functions and spend the depth, so every call
    # chain ends.
    return (f"  uint32_t r = x * 0x{d.odd():08X}u;\n"
            f"  if (depth == 0) return r ^ (r >> 15);\n"
            f"  r += {table}[(x >> 3) % {table}_size](r, depth - 1u);\n"
            f"  r ^= {table}[(r >> 7) % {table}_size](x ^ 0x{d.word():08X}u, depth - 1u);\n"
            f"  return r;\n")


def record_body(d, i):
    return (f"  Record* r = &recs[x & 63u];\n"
            f"  Record* s = &recs[(x >> 6) & 63u];\n"
            f"  r->a += x ^ 0x{d.word():08X}u;\n"
            f"  r->b ^= (r->a << {1 + d.below(31)}) | s->b;\n"
            f"  r->c = (int32_t)((uint32_t)r->c - ((x >> 2) - (uint32_t)s->c));\n"
            f"  r->h[x & 3u] = (uint16_t)(r->h[(x >> 2) & 3u] + (uint16_t)s->a);\n"
            f"  s->d = s->d * 0.5 + (double)(int32_t)(x & 0xFFFu);\n"
            f"  return r->a + r->b + (uint32_t)r->c + r->h[0] + (uint32_t)(int32_t)s->d + depth;\n")


def recursion_helper(d, i):
    return (f"static uint32_t recurse_{i}(uint32_t x, uint32_t n) {{\n"
            f"  if (n == 0) return x;\n"
            f"  if ((x & 3u) == 0) return recurse_{i}(x * 0x{d.odd():08X}u, n - 1u) + n;\n"
            f"  return recurse_{i}(x >> 1, n - 1u) ^ recurse_{i}(x + 0x{d.word():08X}u, n - 1u - (n > 1u));\n"
            f"}}\n\n")


def recursion_body(d, i):
    return f"  return recurse_{i}(x, (x & 3u) + 2u) + depth;\n"


def paired_body(d, i):
    # A pair from the source, a pair of the accumulators: acc = src * a + acc
    # with the product rounded to single first, as ps_madds0 does, then both
    # lanes summed. The accumulators grow by at most 32 a call.
    a = (1 + d.below(7)) / 8.0
    return (f"  const uint32_t j = (x & 31u) * 2u;\n"
            f"  const float a = {a!r}f;\n"
            f"#ifdef __powerpc__\n"
            f"  __asm__ volatile(\"psq_l 1,0(%0),0,0\\n\\tpsq_l 2,0(%1),0,0\\n\\tps_madds0 2,1,%2,2\\n\\t\"\n"
            f"                   \"ps_add 2,2,1\\n\\tpsq_st 2,0(%1),0,0\"\n"
            f"                   :\n"
            f"                   : \"b\"(&pair_src[j]), \"b\"(&pair_acc[j]), \"f\"(a)\n"
            f"                   : \"fr1\", \"fr2\", \"memory\");\n"
            f"#else\n"
            f"  pair_acc[j] = ((float)(pair_src[j] * a) + pair_acc[j]) + pair_src[j];\n"
            f"  pair_acc[j + 1] = ((float)(pair_src[j + 1] * a) + pair_acc[j + 1]) + pair_src[j + 1];\n"
            f"#endif\n"
            f"  return (uint32_t)(int32_t)pair_acc[j] * 3u + (uint32_t)(int32_t)pair_acc[j + 1] + depth;\n")


HEADER = """\
/* Generated by gen_scale.py. Do not edit. */
#include <stdint.h>

#ifdef KV_SCALE_NATIVE
#define SCALE_NAME(name) native_##name
#else
#define SCALE_NAME(name) name
#endif

typedef uint32_t (*ScaleFunction)(uint32_t x, uint32_t depth);

typedef struct {
  uint32_t a, b;
  int32_t c;
  uint16_t h[4];
  double d;
} Record;

static uint32_t words[256];
static double dvals[64];
static Record recs[64];
static float pair_src[64] __attribute__((aligned(8)));
static float pair_acc[64] __attribute__((aligned(8)));

"""


def generate(count):
    d = Draw(0x5CA1E)
    out = [HEADER]
    kinds = [KINDS[d.below(len(KINDS))] for _ in range(count)]
    out.append("".join(f"static uint32_t fn_{i}(uint32_t x, uint32_t depth);\n" for i in range(count)))
    out.append("\n")
    # Call tables of earlier functions; one table serves a run of functions.
    tables = {}
    for i, kind in enumerate(kinds):
        if kind != "table" or i < 4:
            continue
        name = f"calls_{i}"
        size = 4 + d.below(5)
        members = ", ".join(f"fn_{d.below(i)}" for _ in range(size))
        out.append(f"static ScaleFunction const {name}[{size}] = {{{members}}};\n")
        out.append(f"#define {name}_size {size}u\n")
        tables[i] = name
    out.append("\n")
    for i, kind in enumerate(kinds):
        if kind == "recursion":
            out.append(recursion_helper(d, i))
        out.append(f"__attribute__((noinline)) static uint32_t fn_{i}(uint32_t x, uint32_t depth) {{\n")
        if kind == "integer" or (kind == "table" and i not in tables):
            out.append(integer_body(d, i))
        elif kind == "floating":
            out.append(floating_body(d, i))
        elif kind == "switch":
            out.append(switch_body(d, i))
        elif kind == "table":
            out.append(table_body(d, i, tables[i]))
        elif kind == "record":
            out.append(record_body(d, i))
        elif kind == "recursion":
            out.append(recursion_body(d, i))
        else:
            out.append(paired_body(d, i))
        out.append("}\n\n")
    out.append(f"static ScaleFunction const all_functions[{count}] = {{\n")
    for i in range(0, count, 8):
        out.append("    " + ", ".join(f"fn_{j}" for j in range(i, min(i + 8, count))) + ",\n")
    out.append("};\n\n")
    out.append(f"""\
static void reset(void) {{
  uint32_t s = 0x2468ACE1u;
  for (uint32_t i = 0; i < 256; ++i) {{
    s = s * 1664525u + 1013904223u;
    words[i] = s;
  }}
  for (uint32_t i = 0; i < 64; ++i) {{
    s = s * 1664525u + 1013904223u;
    dvals[i] = (double)(s >> 20) - 2048.0;
    recs[i].a = s;
    recs[i].b = s >> 3;
    recs[i].c = (int32_t)(s >> 8) - 0x800000;
    for (uint32_t k = 0; k < 4; ++k) recs[i].h[k] = (uint16_t)(s >> (k * 4));
    recs[i].d = (double)(s & 0xFFFu);
    pair_src[i] = (float)(int32_t)(s >> 26) - 32.0f;
    pair_acc[i] = 0.0f;
  }}
}}

/* Every function once, through the table of all of them. */
uint32_t SCALE_NAME(scale_run)(void) {{
  reset();
  uint32_t h = 0x9E3779B9u;
  for (uint32_t i = 0; i < {count}u; ++i) h = h * 31u + all_functions[i](h ^ i, 2u);
  return h;
}}
""")
    return "".join(out)


def main(argv):
    if len(argv) != 3 or not argv[1].isdigit() or int(argv[1]) < 1:
        sys.stderr.write("usage: gen_scale.py FUNCTIONS OUT.c\n")
        return 2
    text = generate(int(argv[1]))
    # Replaced only when changed, so a rebuild recompiles nothing.
    try:
        with open(argv[2], encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    tmp = argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    import os
    os.replace(tmp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
