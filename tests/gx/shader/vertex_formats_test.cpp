// GX attribute sizes and component counts, with their fatal table misses,
// and the names the messages print.
#include <gtest/gtest.h>

#include "gfx/log.h"
#include "gx/shader/vertex_formats.h"

namespace {

using namespace vantor::gx;

TEST(VertexFormats, SizesAndCounts) {
  // Size depends on attribute and type together: type 4 is four bytes for attribute 9 but three
  // for attribute 11, while attribute 8 gives one byte even for type 200.
  const struct {
    uint32_t attr, type, size;
  } sizes[] = {{0, 7, 1}, {8, 200, 1}, {11, 5, 4}, {12, 0, 2}, {11, 4, 3}, {9, 4, 4}, {10, 3, 2}, {13, 1, 1}};
  for (const auto& c : sizes) EXPECT_EQ(comp_type_size(c.attr, c.type), c.size) << c.attr << " " << c.type;
  // The same count value means different things by attribute: 0 is two components for 9, three for
  // 10 and one for 20.
  const struct {
    uint32_t attr, cnt, count;
  } counts[] = {{9, 0, 2},  {9, 1, 3},  {10, 0, 3}, {10, 1, 9}, {10, 2, 9},
                {13, 1, 2}, {20, 0, 1}, {12, 7, 1}, {3, 9, 1}};
  for (const auto& c : counts) EXPECT_EQ(comp_cnt_count(c.attr, c.cnt), c.count) << c.attr << " " << c.cnt;
  // This query answers false for the pair (9, 5), on which comp_type_size ends the process.
  EXPECT_FALSE(comp_type_known(9, 5));
  EXPECT_TRUE(comp_type_known(11, 5));
}

TEST(VertexFormatsDeathTest, TableMissesAreFatal) {
  // EXPECT_DEATH matches the child's stderr, so no callback may be left to take the message.
  vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
  EXPECT_DEATH(comp_type_size(9, 5), "comp_type_size: Unsupported component type GX_RGBA8");
  // Type 6 has no name and prints as a number; the pattern is a regex, hence the escaped
  // parentheses.
  EXPECT_DEATH(comp_type_size(12, 6), "Unsupported component type GXCompType\\(6\\)");
  EXPECT_DEATH(comp_cnt_count(9, 2), "comp_cnt_count: Unsupported attr/cnt GX_VA_POS GX_NRM_NBT3");
  EXPECT_DEATH(comp_cnt_count(21, 0), "Unsupported attr/cnt GX_POS_MTX_ARRAY");
}

TEST(VertexFormats, Names) {
  EXPECT_EQ(gx_attr_name(25), "GX_VA_NBT");
  EXPECT_EQ(gx_attr_name(255), "GX_VA_NULL");
  EXPECT_EQ(gx_attr_name(30), "GXAttr(30)");
  EXPECT_EQ(gx_channel_name(8), "GX_ALPHA_BUMPN");
  EXPECT_EQ(gx_channel_name(255), "GX_COLOR_NULL");
  // The name is looked up without the attribute, so it joins the meanings the value 1 has for each
  // kind.
  EXPECT_EQ(gx_comp_cnt_name(1), "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST");
}

}  // namespace
