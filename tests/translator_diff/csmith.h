/* The runtime that the random programs of the translator's differential
 * test (tools/translator-diff) include in place of the generator's own
 * headers, which its package does not carry: fixed-width integers, the safe
 * arithmetic the programs call, and the checksum of their globals. It is
 * freestanding, for the console build has no C library; each build defines
 * platform_main_end, which hands the checksum over (runtime_console.c,
 * runtime_native.c).
 *
 * Each safe operation gives the operation's value where C defines it, and
 * its first operand where C does not (an overflow, a division by zero, a
 * shift out of range or of a negative value): any such rule serves, as long
 * as both builds follow the same one. */
#ifndef KV_TRANSLATOR_DIFF_CSMITH_H
#define KV_TRANSLATOR_DIFF_CSMITH_H

#include <stdint.h>

/* The programs print only when asked to, which they never are here. */
#define printf(...) ((void)0)

void platform_main_end(uint32_t crc, int flag);
static inline void platform_main_begin(void) {}

static uint32_t crc32_tab[256];
static uint32_t crc32_context = 0xFFFFFFFFu;

static inline void crc32_gentab(void) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc32_tab[i] = c;
  }
}

static inline void crc32_byte(uint8_t b) {
  crc32_context = (crc32_context >> 8) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

/* The value's eight bytes, lowest first, whatever the byte order. */
static inline void transparent_crc(uint64_t value, const char* name, int flag) {
  (void)name;
  (void)flag;
  for (int i = 0; i < 8; i++) crc32_byte((uint8_t)(value >> (8 * i)));
}

static inline void transparent_crc_bytes(const void* bytes, int count, const char* name, int flag) {
  (void)name;
  (void)flag;
  for (int i = 0; i < count; i++) crc32_byte(((const uint8_t*)bytes)[i]);
}

/* Binary operations on two operands of type T (suffix s_s or u_u). */
#define KV_SAFE_SIGNED(T, MIN)                                                                      \
  static inline T safe_add_func_##T##_s_s(T a, T b) {                                               \
    T r;                                                                                            \
    return __builtin_add_overflow(a, b, &r) ? a : r;                                                \
  }                                                                                                 \
  static inline T safe_sub_func_##T##_s_s(T a, T b) {                                               \
    T r;                                                                                            \
    return __builtin_sub_overflow(a, b, &r) ? a : r;                                                \
  }                                                                                                 \
  static inline T safe_mul_func_##T##_s_s(T a, T b) {                                               \
    T r;                                                                                            \
    return __builtin_mul_overflow(a, b, &r) ? a : r;                                                \
  }                                                                                                 \
  static inline T safe_div_func_##T##_s_s(T a, T b) {                                               \
    return (b == 0 || (a == (MIN) && b == -1)) ? a : (T)(a / b);                                    \
  }                                                                                                 \
  static inline T safe_mod_func_##T##_s_s(T a, T b) {                                               \
    return (b == 0 || (a == (MIN) && b == -1)) ? a : (T)(a % b);                                    \
  }                                                                                                 \
  static inline T safe_unary_minus_func_##T##_s(T a) { return a == (MIN) ? a : (T) - a; }           \
  static inline T safe_lshift_func_##T##_s_s(T a, int b) {                                          \
    return (a < 0 || b < 0 || b >= (int)(8 * sizeof(T)) || a > (T)(~(MIN) >> b)) ? a : (T)(a << b); \
  }                                                                                                 \
  static inline T safe_lshift_func_##T##_s_u(T a, unsigned b) {                                     \
    return (a < 0 || b >= 8 * sizeof(T) || a > (T)(~(MIN) >> b)) ? a : (T)(a << b);                 \
  }                                                                                                 \
  static inline T safe_rshift_func_##T##_s_s(T a, int b) {                                          \
    return (a < 0 || b < 0 || b >= (int)(8 * sizeof(T))) ? a : (T)(a >> b);                         \
  }                                                                                                 \
  static inline T safe_rshift_func_##T##_s_u(T a, unsigned b) {                                     \
    return (a < 0 || b >= 8 * sizeof(T)) ? a : (T)(a >> b);                                         \
  }

/* Unsigned operands are widened to at least unsigned int before the
 * operation, so that none is done in a signed promoted type. */
#define KV_SAFE_UNSIGNED(T, W)                                                          \
  static inline T safe_add_func_##T##_u_u(T a, T b) { return (T)((W)a + (W)b); }        \
  static inline T safe_sub_func_##T##_u_u(T a, T b) { return (T)((W)a - (W)b); }        \
  static inline T safe_mul_func_##T##_u_u(T a, T b) { return (T)((W)a * (W)b); }        \
  static inline T safe_div_func_##T##_u_u(T a, T b) { return b == 0 ? a : (T)(a / b); } \
  static inline T safe_mod_func_##T##_u_u(T a, T b) { return b == 0 ? a : (T)(a % b); } \
  static inline T safe_unary_minus_func_##T##_u(T a) { return (T)(0 - (W)a); }          \
  static inline T safe_lshift_func_##T##_u_s(T a, int b) {                              \
    return (b < 0 || b >= (int)(8 * sizeof(T))) ? a : (T)((W)a << b);                   \
  }                                                                                     \
  static inline T safe_lshift_func_##T##_u_u(T a, unsigned b) {                         \
    return b >= 8 * sizeof(T) ? a : (T)((W)a << b);                                     \
  }                                                                                     \
  static inline T safe_rshift_func_##T##_u_s(T a, int b) {                              \
    return (b < 0 || b >= (int)(8 * sizeof(T))) ? a : (T)(a >> b);                      \
  }                                                                                     \
  static inline T safe_rshift_func_##T##_u_u(T a, unsigned b) { return b >= 8 * sizeof(T) ? a : (T)(a >> b); }

KV_SAFE_SIGNED(int8_t, INT8_MIN)
KV_SAFE_SIGNED(int16_t, INT16_MIN)
KV_SAFE_SIGNED(int32_t, INT32_MIN)
KV_SAFE_SIGNED(int64_t, INT64_MIN)
KV_SAFE_UNSIGNED(uint8_t, uint32_t)
KV_SAFE_UNSIGNED(uint16_t, uint32_t)
KV_SAFE_UNSIGNED(uint32_t, uint32_t)
KV_SAFE_UNSIGNED(uint64_t, uint64_t)

#endif
