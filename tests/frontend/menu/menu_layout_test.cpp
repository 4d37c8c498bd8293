// The page's boxes in window pixels: the rounding of a pixel text, the
// picture fitted into the window with pillar and letter boxes, the 21:9
// picture's 16:9 page, one half of a split screen, the Tome page and its
// font size, the title look's backdrop and list, the veil over the other
// half, and every box cleared when the page leaves those looks.
#include <gtest/gtest.h>

#include "frontend/menu/menu_layout.h"
#include "frontend/settings.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::KeptElements;
using menu_test::MenuTest;
using menu_test::script;

class MenuLayoutTest : public MenuTest {
 protected:
  static std::string text(const ElementBox& b) {
    return px_text(b.left) + " " + px_text(b.top) + " " + px_text(b.width) + " " + px_text(b.height);
  }
};

TEST_F(MenuLayoutTest, PixelTextsRoundHalvesAwayFromZero) {
  EXPECT_EQ(px_text(22.5f), "23px");
  EXPECT_EQ(px_text(-22.5f), "-23px");
  EXPECT_EQ(px_text(38.88f), "39px");
  EXPECT_EQ(px_text(0.49f), "0px");
}

TEST_F(MenuLayoutTest, DesignBoxesFollowThePicture) {
  struct Case {
    const char* name;
    float aspect;
    uint32_t width, height;
    int32_t aspect_setting;
    int32_t split;
    int32_t half;
    float x0, y0, x1, y1;
    const char* box;
  };
  const Case cases[] = {
      {"tome page, 16:9", 16.0f / 9.0f, 1920, 1080, 2, 0, -1, 166, 10, 554, 384, "590px 23px 931px 842px"},
      {"4:3 in a 16:9 window", 4.0f / 3.0f, 1920, 1080, 1, 0, -1, 0, 0, 640, 480, "240px 0px 1440px 1080px"},
      {"21:9 keeps a 16:9 page", 2.3333333f, 2560, 1080, 4, 0, -1, -80, 0, 720, 480,
       "320px 0px 1920px 1080px"},
      {"right half side by side", 16.0f / 9.0f, 1920, 1080, 2, 0, 1, -80, 0, 720, 480,
       "960px 270px 960px 540px"},
      {"lower half stacked", 16.0f / 9.0f, 1920, 1080, 2, 1, 1, -80, 0, 720, 480, "480px 540px 960px 540px"},
      {"no window, no aspect", 0.0f, 0, 0, 2, 0, -1, -80, 0, 720, 480, "0px 0px 1280px 720px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.aspect = c.aspect;
    script.width = c.width;
    script.height = c.height;
    settings.aspect = c.aspect_setting;
    menu_state().split_at_open = c.split;
    EXPECT_EQ(text(design_box_to_window(menu_state(), c.half, c.x0, c.y0, c.x1, c.y1)), c.box);
  }
}

TEST_F(MenuLayoutTest, TheTomePageSitsOnTheBookWithItsFontAndTheVeil) {
  MenuState& m = menu_state();
  m.skin = PageSkin::Tome;
  KeptElements kept;
  layout_page(m, kept, false);
  EXPECT_EQ(kept.box("book"), "590px 23px 931px 842px");
  EXPECT_EQ(kept.properties["book"]["font-size"], "39px");
  EXPECT_FALSE(kept.classes.count("tome-halves"));
  m.half = 0;
  layout_page(m, kept, false);
  EXPECT_TRUE(kept.classes.count("tome-halves"));
  EXPECT_EQ(kept.box("veil"), "960px 0px 960px 1080px");
  m.half = 1;
  m.split_at_open = 1;
  layout_page(m, kept, false);
  EXPECT_EQ(kept.box("veil"), "0px 0px 1920px 540px");
  // Back to the plain look: every inline box goes.
  m.skin = PageSkin::Plain;
  layout_page(m, kept, false);
  EXPECT_TRUE(kept.properties["book"].empty());
  EXPECT_TRUE(kept.properties["veil"].empty());
  EXPECT_FALSE(kept.classes.count("tome-halves"));
}

TEST_F(MenuLayoutTest, TheTitleLookPlacesItsBackdropAndListOnTheTitlesPicture) {
  MenuState& m = menu_state();
  m.skin = PageSkin::Title;
  KeptElements kept;
  layout_page(m, kept, true);
  // 16:9 in 1920 x 1080: u = 2.4, the picture from x -62.4, 2042.4 wide.
  EXPECT_EQ(kept.box("backdrop"), "0px 0px 1920px 1080px");
  EXPECT_EQ(kept.box("backdrop-picture"), "-62px 0px 2042px 1080px");
  EXPECT_EQ(kept.box("book"), "298px 126px 793px 945px");
  EXPECT_EQ(kept.properties["book"]["font-size"], "54px");
  // Without its list the title look leaves the book to the style sheet.
  layout_page(m, kept, false);
  EXPECT_TRUE(kept.properties["book"].empty());
  // Without the backdrop elements only the book is placed.
  KeptElements bare;
  bare.ids = {"book"};
  layout_page(m, bare, true);
  EXPECT_EQ(bare.box("book"), "298px 126px 793px 945px");
  EXPECT_FALSE(bare.properties.count("backdrop"));
}

}  // namespace
