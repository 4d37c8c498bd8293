// GX vertex attribute sizes and enumeration names (see vertex_formats.h).
#include "gx/shader/vertex_formats.h"

#include "gfx/log.h"

#include <array>

namespace vantor::gx {

namespace {

// Sizes are looked up by attribute and GX number, and names come from tables whose position is the
// enumeration value. The product of comp_type_size and comp_cnt_count is the byte size of an
// attribute's data: a position of count 1 and type 4 takes 3 * 4 = 12 bytes. Both functions are
// fatal on a combination outside their tables, while the name functions accept any number and so
// can word that fatal message.
constexpr LogModule kLog{"vantor::gx"};

// By component type: a numeric component, and a whole colour.
constexpr std::array<uint8_t, 5> kNumericSize{1, 1, 2, 2, 4};
constexpr std::array<uint8_t, 6> kColourSize{2, 3, 4, 2, 3, 4};

constexpr const char* kAttrNames[] = {
    "GX_VA_PNMTXIDX",   "GX_VA_TEX0MTXIDX", "GX_VA_TEX1MTXIDX", "GX_VA_TEX2MTXIDX", "GX_VA_TEX3MTXIDX",
    "GX_VA_TEX4MTXIDX", "GX_VA_TEX5MTXIDX", "GX_VA_TEX6MTXIDX", "GX_VA_TEX7MTXIDX", "GX_VA_POS",
    "GX_VA_NRM",        "GX_VA_CLR0",       "GX_VA_CLR1",       "GX_VA_TEX0",       "GX_VA_TEX1",
    "GX_VA_TEX2",       "GX_VA_TEX3",       "GX_VA_TEX4",       "GX_VA_TEX5",       "GX_VA_TEX6",
    "GX_VA_TEX7",       "GX_POS_MTX_ARRAY", "GX_NRM_MTX_ARRAY", "GX_TEX_MTX_ARRAY", "GX_LIGHT_ARRAY",
    "GX_VA_NBT"};
// A type number alone does not tell whether it belongs to a colour, so an entry carries both
// readings, the numeric one first.
constexpr const char* kCompTypeNames[] = {"GX_U8|GX_RGB565", "GX_S8|GX_RGB8",   "GX_U16|GX_RGBX8",
                                          "GX_S16|GX_RGBA4", "GX_F32|GX_RGBA6", "GX_RGBA8"};
constexpr const char* kCompCntNames[] = {"GX_POS_XY|GX_NRM_XYZ|GX_CLR_RGB|GX_TEX_S",
                                         "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST", "GX_NRM_NBT3"};
constexpr const char* kChannelNames[] = {"GX_COLOR0",     "GX_COLOR1",     "GX_ALPHA0",
                                         "GX_ALPHA1",     "GX_COLOR0A0",   "GX_COLOR1A1",
                                         "GX_COLOR_ZERO", "GX_ALPHA_BUMP", "GX_ALPHA_BUMPN"};

// N is deduced from the table, so the bound follows by itself when an entry is added.
template <size_t N>
std::string named(const char* const (&names)[N], uint32_t value, const char* enumeration) {
  if (value < N) return names[value];
  return fmt::format("{}({})", enumeration, value);
}

bool is_matrix_index(uint32_t attr) { return attr <= 8; }
bool is_colour(uint32_t attr) { return attr == GX_VA_CLR0 || attr == GX_VA_CLR1; }

}  // namespace

bool comp_type_known(uint32_t attr, uint32_t compType) {
  if (is_matrix_index(attr)) return true;
  return compType < (is_colour(attr) ? kColourSize.size() : kNumericSize.size());
}

// The attribute decides which table applies: type 4 is 4 bytes for a position but 3 for a colour.
uint8_t comp_type_size(uint32_t attr, uint32_t compType) {
  if (is_matrix_index(attr)) return 1;
  if (!comp_type_known(attr, compType))
    log_fatal(kLog, "comp_type_size: Unsupported component type {}", gx_comp_type_name(compType));
  return is_colour(attr) ? kColourSize[compType] : kNumericSize[compType];
}

// A colour counts as one component because comp_type_size already covers the whole of it.
uint8_t comp_cnt_count(uint32_t attr, uint32_t cnt) {
  if (is_matrix_index(attr) || is_colour(attr)) return 1;
  if (attr == GX_VA_POS && cnt <= 1) return cnt == 0 ? 2 : 3;
  // Counts 1 and 2 both mean nine components; they differ in the indices a vertex holds, not in
  // the component count.
  if (attr == GX_VA_NRM && cnt <= 2) return cnt == 0 ? 3 : 9;
  if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7 && cnt <= 1) return cnt == 0 ? 1 : 2;
  log_fatal(kLog, "comp_cnt_count: Unsupported attr/cnt {} {}", gx_attr_name(attr), gx_comp_cnt_name(cnt));
}

std::string gx_attr_name(uint32_t attr) {
  if (attr == GX_VA_NULL) return "GX_VA_NULL";
  return named(kAttrNames, attr, "GXAttr");
}
std::string gx_comp_type_name(uint32_t compType) { return named(kCompTypeNames, compType, "GXCompType"); }
std::string gx_comp_cnt_name(uint32_t cnt) { return named(kCompCntNames, cnt, "GXCompCnt"); }
// 255 lies outside the table, so it is tested before the lookup.
std::string gx_channel_name(uint32_t channel) {
  if (channel == 255) return "GX_COLOR_NULL";
  return named(kChannelNames, channel, "GXChannelID");
}

}  // namespace vantor::gx
