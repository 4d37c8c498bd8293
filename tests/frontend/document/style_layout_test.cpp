// Style sheets, the cascade and layout: what the menu pages rely on to place
// their rows, values and boxes.
#include <gtest/gtest.h>

#include "frontend/document/style.h"
#include "tests/frontend/document/document_fixture.h"

namespace {

// Checks the style parser directly, on colours and whole sheets, and then through small pages
// whose computed values, box sizes and offsets are read back. The expected numbers follow from the
// lengths in each sheet, with the sums given where they are not plain. After a property is changed
// on a laid-out page, the context is updated before the result is read, because styles and boxes
// are worked out there. Warnings are compared as exact log lines where their wording and line
// numbers matter.
TEST(DocumentStyle, Colours) {
  struct Case {
    const char* text;
    std::optional<Rml::Colourb> colour;
  };
  // Three hex digits are each doubled, so #abc is AA BB CC. The fourth part of rgba may be a byte
  // or a fraction: 128 is kept, and 0.5 of 255 is 127.5, rounded to 128. Channels out of range are
  // clamped, 300 to 255 and -5 to 0, while a wrong count of digits or parts gives no colour.
  const Case kCases[] = {
      {"#abc", Rml::Colourb{0xAA, 0xBB, 0xCC, 255}},
      {"#11223344", Rml::Colourb{0x11, 0x22, 0x33, 0x44}},
      {"rgba(1, 2, 3, 128)", Rml::Colourb{1, 2, 3, 128}},
      {"rgba(1, 2, 3, 0.5)", Rml::Colourb{1, 2, 3, 128}},
      {"rgb(300, -5, 7)", Rml::Colourb{255, 0, 7, 255}},
      {"Transparent", Rml::Colourb{0, 0, 0, 0}},
      {"#12345", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"bogus", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Rml::parse_colour(c.text), c.colour);
  }
}

TEST_F(DocumentTest, CascadeOrdersBySpecificityThenSourceThenInline) {
  // The rules use distinct colours, so a computed value tells which rule won.
  page("<div id=\"x\" class=\"a\"><p class=\"b\" id=\"kid\">t</p></div><div class=\"a\" id=\"y\"></div>",
       "div { color: #ff0000; } .a { color: #0000ff; } #x { color: #00ff00; } div.a { color: #ffff00; }"
       ".a > .b { color: #010101; } div .b { color: #020202; } #y { color: #030303 !important; }");
  // The id wins although div.a also matches and stands later in the sheet; source order only
  // decides between equals.
  EXPECT_EQ(byId("x")->GetComputedValues().color(), (Rml::Colourb{0, 255, 0, 255}));
  // Two classes are more specific than a class and a tag, wherever they stand.
  EXPECT_EQ(byId("kid")->GetComputedValues().color(), (Rml::Colourb{1, 1, 1, 255}));
  // Both elements get the same inline colour. It beats the plain #x rule, but not the one on #y
  // marked !important.
  byId("x")->SetProperty("color", "#101010");
  byId("y")->SetProperty("color", "#101010");
  context->Update();
  EXPECT_EQ(byId("x")->GetComputedValues().color(), (Rml::Colourb{16, 16, 16, 255}));
  EXPECT_EQ(byId("y")->GetComputedValues().color(), (Rml::Colourb{3, 3, 3, 255}));
  // A value that cannot be read for its property and an unknown property name are both turned down
  // with false.
  EXPECT_FALSE(byId("x")->SetProperty("width", "wide"));
  EXPECT_FALSE(byId("x")->SetProperty("no-such-thing", "1px"));
  // Taking the inline value away uncovers the sheet's colour again, so green returns.
  byId("x")->RemoveProperty("color");
  context->Update();
  EXPECT_EQ(byId("x")->GetComputedValues().color(), (Rml::Colourb{0, 255, 0, 255}));
}

TEST_F(DocumentTest, ASheetWithAnUnclosedCommentOrBlockIsRefusedWithOneLine) {
  // The first sheet has a complete rule before its open comment and is still refused whole. The
  // last one closes a block that was not opened.
  for (const char* sheet : {"div { color: red; } /* never closed", "div { color: red;", "} div { }"}) {
    SCOPED_TRACE(sheet);
    log.lines.clear();
    EXPECT_EQ(Rml::parse_style_sheet(sheet, "/s.rcss"), nullptr);
    EXPECT_EQ(log.lines.size(), 1u);
  }
  // Unknown properties and at-rules inside a sound sheet are skipped.
  const auto sheet =
      Rml::parse_style_sheet("@media (x) { a { b: c } } div { zoom: 2; color: red; }", "/s.rcss");
  ASSERT_NE(sheet, nullptr);
  // The block nested in the at-rule is passed over with it, so the rule for a is not counted and
  // only div remains.
  ASSERT_EQ(sheet->rules.size(), 1u);
  EXPECT_EQ(sheet->rules[0].declarations.size(), 1u);
}

TEST_F(DocumentTest, ARuleWhoseSelectorDoesNotParseIsSkippedAloneWithOneWarning) {
  // Ten rules the layer knows, and among them one it does not, each kind of
  // selector in turn; a comment before it moves its line.
  struct Case {
    const char* selectors;
    const char* named;  // the one that does not parse
  };
  // In the last case p alone would parse, but one bad selector in a list drops the rule for the
  // whole list; the warning names only the bad one.
  const Case kCases[] = {
      {"#a + #b", "#a + #b"},     {"[data-x]", "[data-x]"}, {"p:nth-child(2)", "p:nth-child(2)"},
      {"p::before", "p::before"}, {"#a ~ #b", "#a ~ #b"},   {"p, #a > [x]", "#a > [x]"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.selectors);
    std::string sheet;
    for (int n = 0; n < 10; ++n) {
      if (n == 5)
        sheet += "/* a comment\n   of two lines */\n" + std::string(c.selectors) + " { color: #ffffff; }\n";
      sheet += "#r" + std::to_string(n) + " { width: " + std::to_string(10 + n) + "px; }\n";
    }
    log.lines.clear();
    const auto parsed = Rml::parse_style_sheet(sheet, "/pages/s.rcss");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->rules.size(), 10u);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Style sheet /pages/s.rcss:8: the selector '" + std::string(c.named) +
                                       "' is not supported; its rule is skipped"});
  }
  // In a page: the ten rules apply around the one skipped.
  std::string body, sheet;
  for (int n = 0; n < 10; ++n) {
    body += "<div id=\"r" + std::to_string(n) + "\"></div>";
    sheet += "#r" + std::to_string(n) + " { width: " + std::to_string(10 + n) + "px; }";
    // The element r2 directly follows r1, so if this rule were applied its width would be 500 and
    // not 12.
    if (n == 4) sheet += "#r1 + #r2 { width: 500px; }";
  }
  log.lines.clear();
  page("<div>" + body + "</div>", sheet);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(byId(("r" + std::to_string(n)).c_str())->GetBoxSize().x, 10.0f + n);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(DocumentTest, ValuesTheLayoutDoesNotModelAreToldOncePerSheetAndPropertyAndLaidOutAsBefore) {
  const std::string body =
      "<div id=\"row\"><div id=\"a\" style=\"width: 40px; height: 10px;\"></div>"
      "<div id=\"b\" style=\"width: 40px; height: 10px;\"></div></div>";
  Rml::ElementDocument* before = page(body, "#row { display: block; width: 300px; }");
  // The offsets are kept as values before this page is unloaded; the second page uses the same ids
  // for its own elements.
  const Rml::Vector2f a = byId("a")->GetAbsoluteOffset(), b = byId("b")->GetAbsoluteOffset();
  context->UnloadDocument(before);
  context->Update();
  log.lines.clear();
  page(body,
       "#row { display: flex; width: 300px; }\n#a { float: left; transform: rotate(3deg); }\n"
       "#b { float: right; display: table-cell; }");
  EXPECT_EQ(byId("a")->GetAbsoluteOffset(), a);
  EXPECT_EQ(byId("b")->GetAbsoluteOffset(), b);
  // Three lines, not five: display was already told for #row and float for #a, so the other values
  // of these properties on #b add nothing.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "Style sheet /pages/page.rml:1: display: flex is not supported by the layout; laid out "
                "as a block",
                "Style sheet /pages/page.rml:2: float: left is not supported by the layout; laid out "
                "without it",
                "Style sheet /pages/page.rml:2: transform: rotate(3deg) is not supported by the layout; "
                "laid out without it",
            }));
}

TEST_F(DocumentTest, BlocksFillAndCentreAbsoluteBoxesAnchor) {
  page(
      "<div id=\"outer\"><div id=\"fill\"></div><div id=\"centred\"></div>"
      "<div id=\"corner\"></div><div id=\"boxed\"></div></div>",
      "#outer { display: block; position: relative; width: 400px; height: 300px; padding: 10px; }"
      "#fill { display: block; height: 20px; margin: 5px 30px; }"
      "#centred { display: block; width: 100px; height: 10px; margin: 0 auto; }"
      "#corner { position: absolute; right: 0px; bottom: 10%; width: 50%; height: 40px; }"
      "#boxed { display: block; width: 50%; height: 20px; padding: 5px; border: 5px #ffffff; box-sizing: "
      "border-box; }");
  // Offsets of the children in normal flow are measured from the content box, which leaves the 10
  // px of padding out of the sums.
  const Rml::Vector2f outer = byId("outer")->GetAbsoluteOffset(Rml::BoxArea::Content);
  // An automatic width fills what the margins leave: 400 - 2 * 30 = 340.
  EXPECT_FLOAT_EQ(byId("fill")->GetBoxSize().x, 340.0f);
  EXPECT_FLOAT_EQ(byId("fill")->GetAbsoluteOffset().x - outer.x, 30.0f);
  EXPECT_FLOAT_EQ(byId("fill")->GetAbsoluteOffset().y - outer.y, 5.0f);
  // Automatic side margins share the free space: (400 - 100) / 2 = 150.
  EXPECT_FLOAT_EQ(byId("centred")->GetAbsoluteOffset().x - outer.x, 150.0f);
  // Margins between siblings collapse to the larger: 5 below #fill, 0 above #centred.
  EXPECT_FLOAT_EQ(byId("centred")->GetAbsoluteOffset().y - outer.y, 30.0f);
  // Against the padding box: 420 x 320.
  const Rml::Vector2f padding = byId("outer")->GetAbsoluteOffset(Rml::BoxArea::Padding);
  // Half of 420 is 210, and right: 0 then puts the left edge at 420 - 210 = 210. The bottom gap is
  // 10% of 320, so the top edge is at 320 - 32 - 40 = 248.
  EXPECT_FLOAT_EQ(byId("corner")->GetBoxSize().x, 210.0f);
  EXPECT_FLOAT_EQ(byId("corner")->GetAbsoluteOffset(Rml::BoxArea::Border).x - padding.x, 210.0f);
  EXPECT_FLOAT_EQ(byId("corner")->GetAbsoluteOffset(Rml::BoxArea::Border).y - padding.y,
                  320.0f - 32.0f - 40.0f);
  // With border-box the 50% covers padding and border too: 200 outside, and 200 - 2 * 5 - 2 * 5 =
  // 180 for the content.
  EXPECT_FLOAT_EQ(byId("boxed")->GetBoxSize(Rml::BoxArea::Border).x, 200.0f);
  EXPECT_FLOAT_EQ(byId("boxed")->GetBoxSize().x, 180.0f);
}

TEST_F(DocumentTest, TextWrapsInsideItsBlockAndAligns) {
  page(
      "<div id=\"narrow\">one two three four five six seven eight nine ten</div>"
      "<div id=\"wide\">one</div><div id=\"centred\">one</div><div id=\"nowrap\">one two three four "
      "five</div>",
      "div { display: block; font-size: 20px; line-height: 24px; }"
      "#narrow { width: 120px; } #wide { width: 400px; } #centred { width: 400px; text-align: center; }"
      "#nowrap { width: 60px; white-space: nowrap; }");
  EXPECT_FLOAT_EQ(byId("wide")->GetBoxSize().y, 24.0f);
  // A lower bound and not an exact height, because where the lines break depends on the widths of
  // the face's glyphs.
  EXPECT_GE(byId("narrow")->GetBoxSize().y, 24.0f * 4);
  // The five words stay on one line although the box is only 60 px wide.
  EXPECT_FLOAT_EQ(byId("nowrap")->GetBoxSize().y, 24.0f);
  const Rml::TextRun& left = byId("wide")->GetChild(0)->layout().runs.at(0);
  const Rml::TextRun& mid = byId("centred")->GetChild(0)->layout().runs.at(0);
  EXPECT_FLOAT_EQ(left.position.x, 0.0f);
  // The space left on the line is halved, so the run's own measured width enters the expected
  // position.
  EXPECT_NEAR(mid.position.x, (400.0f - mid.width) * 0.5f, 0.01f);
  for (const Rml::TextRun& run : byId("narrow")->GetChild(0)->layout().runs) EXPECT_LE(run.width, 120.0f);
}

// Boxes side by side with nothing between them still start a new line when
// the line is full, as words do, unless the content does not wrap.
TEST_F(DocumentTest, InlineBoxesWrapWithoutSpacesBetweenThem) {
  // Two boxes take 80 of the 100 px; a third would end at 120, so it moves to the next line in
  // #grid. #row holds the same boxes but may not wrap.
  page(
      "<div id=\"grid\"><div class=\"b\"></div><div class=\"b\"></div><div class=\"b\" id=\"third\"></div>"
      "</div><div id=\"row\"><div class=\"b\"></div><div class=\"b\"></div><div class=\"b\"></div></div>",
      "#grid, #row { display: block; width: 100px; } #row { white-space: nowrap; }"
      ".b { display: inline-block; width: 40px; height: 10px; }");
  const Rml::Vector2f grid = byId("grid")->GetAbsoluteOffset(Rml::BoxArea::Content);
  EXPECT_FLOAT_EQ(byId("third")->GetAbsoluteOffset().x - grid.x, 0.0f);
  EXPECT_GT(byId("third")->GetAbsoluteOffset().y - grid.y, 9.0f);
  EXPECT_GT(byId("grid")->GetBoxSize().y, byId("row")->GetBoxSize().y);
}

TEST_F(DocumentTest, ThePointFindsTheDeepestBoxOutsideClipsAndPointerlessOnes) {
  page(
      "<div id=\"list\"><div id=\"row0\" class=\"row\"><span id=\"label0\">Label</span></div>"
      "<div id=\"row1\" class=\"row\">Two</div></div><div id=\"ghost\"></div>",
      "body { height: 100%; }"
      "#list { display: block; position: absolute; left: 100px; top: 100px; width: 200px; height: 30px;"
      " overflow: hidden; }"
      ".row { display: block; height: 30px; }"
      "#ghost { position: absolute; left: 0px; top: 0px; width: 800px; height: 600px; pointer-events: none; "
      "}");
  // Gives the id of the element hit, with a word of its own for no element at all.
  auto at = [&](float x, float y) {
    Rml::Element* e = context->GetElementAtPoint({x, y});
    return e != nullptr ? e->GetId() : std::string("none");
  };
  // #ghost covers the whole 800 x 600 area and comes later in the page, so it would be found here
  // if pointer-events: none were not respected.
  EXPECT_EQ(at(110, 110), "label0");
  // Still inside the row, which ends at x = 300, but past the end of the label's text.
  EXPECT_EQ(at(290, 110), "row0");
  // Row 1 lies below the list's clip.
  EXPECT_EQ(at(150, 145), "page");
  EXPECT_EQ(at(50, 50), "page");
  byId("list")->SetProperty("display", "none");
  context->Update();
  EXPECT_EQ(at(110, 110), "page");
  // The row is hidden only through its parent: with true the ancestors count, with false only the
  // row's own state does.
  EXPECT_FALSE(byId("row0")->IsVisible(true));
  EXPECT_TRUE(byId("row0")->IsVisible(false));
}

TEST_F(DocumentTest, HiddenDocumentsNeitherShowNorTakeThePointer) {
  Rml::ElementDocument* doc = page("<div id=\"box\"></div>", "#box { display: block; height: 100px; }");
  EXPECT_TRUE(byId("box")->IsVisible(true));
  doc->Hide();
  context->Update();
  EXPECT_FALSE(byId("box")->IsVisible(true));
  // Not even the page's own body is found once its document is hidden.
  EXPECT_EQ(context->GetElementAtPoint({10, 10}), nullptr);
}

TEST_F(DocumentTest, ScrollingBoxesKeepTheirOffsetInsideTheirContent) {
  std::string rows;
  for (int i = 0; i < 10; ++i) rows += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"></div>";
  page("<div id=\"list\">" + rows + "</div>",
       "#list { display: block; height: 100px; overflow: auto; } .row { display: block; height: 40px; }");
  Rml::Element* list = byId("list");
  // Ten rows of 40 px in a box 100 px high: the offset can run from 0 to 400 - 100 = 300, and
  // values outside are clamped to these ends.
  EXPECT_FLOAT_EQ(list->GetScrollHeight(), 400.0f);
  list->SetScrollTop(1000.0f);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 300.0f);
  list->SetScrollTop(-5.0f);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 0.0f);
  // With false the row is brought to the box's lower edge: r5 ends at 240, so the offset is 240 -
  // 100 = 140 and the row's top shows at 200 - 140 = 60.
  byId("r5")->ScrollIntoView(false);
  context->Update();
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 140.0f);
  EXPECT_FLOAT_EQ(byId("r5")->GetAbsoluteOffset().y, 60.0f);
  // A wheel notch down over the list moves it on; the list stops at its end.
  context->ProcessMouseMove(10, 50, 0);
  // The wheel event carries no position and goes to where the pointer was last moved. From 140
  // there are 160 px left, and the notches are plenty to use them up, so the step's exact size
  // does not matter.
  for (int i = 0; i < 20; ++i) context->ProcessMouseWheel({0, 1}, 0);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 300.0f);
}

}  // namespace
