// FNV-1a: the published values of both widths, a hash carried on across calls
// and from a caller's own basis, and a step that folds a value in whole.
#include "platform/fnv1a.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(Fnv1a, PublishedValues) {
  struct Case {
    std::string_view text;
    uint32_t hash32;
    uint64_t hash64;
  };
  const Case cases[] = {
      {"", 0x811C9DC5u, 0xCBF29CE484222325ull},
      {"a", 0xE40C292Cu, 0xAF63DC4C8601EC8Cull},
      {"foobar", 0xBF9CF968u, 0x85944171F73967E8ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fnv1a32(bytes_of(c.text), c.text.size()), c.hash32) << c.text;
    EXPECT_EQ(fnv1a64(bytes_of(c.text), c.text.size()), c.hash64) << c.text;
    EXPECT_EQ(fnv1a64(c.text), c.hash64) << c.text;
  }
  static_assert(fnv1a64(std::string_view("a")) == 0xAF63DC4C8601EC8Cull);
}

TEST(Fnv1a, GoesOnFromAnEarlierHashOrAnotherBasis) {
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
  EXPECT_EQ(fnv1a32(bytes_of("bar"), 3, fnv1a32(bytes_of("foo"), 3)), fnv1a32(bytes_of("foobar"), 6));
  // A basis of the caller's own is where the hash starts.
  const uint64_t basis = 0x14650FB0739D0383ull;
  EXPECT_EQ(fnv1a64("", basis), basis);
  EXPECT_EQ(fnv1a64("x", basis), (basis ^ 'x') * FNV1A64_PRIME);
}

TEST(Fnv1a, AStepFoldsTheWholeValue) {
  // Over a byte a step is one round of the hash; a wider value is not split.
  EXPECT_EQ(fnv1a32_step(FNV1A32_BASIS, 'a'), 0xE40C292Cu);
  EXPECT_EQ(fnv1a64_step(FNV1A64_BASIS, 'a'), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(fnv1a64_step(0, 0x12345678u), 0x12345678ull * FNV1A64_PRIME);
}

}  // namespace
