// Painting: what a frame of a page draws through the render interface. A
// page that has not changed draws the same geometry in every frame, however
// often it is laid out again, and every text is drawn exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/frontend/document/document_fixture.h"

namespace {

// Keeps every draw of a frame: the texture, the vertices' positions and
// colours. The textures it generates are the glyph atlas pages; it loads no
// picture.
struct DrawLog final : Rml::RenderInterface {
  struct Draw {
    Rml::TextureHandle texture;
    std::vector<float> positions;
    std::vector<Rml::byte> colours;
    bool operator==(const Draw&) const = default;
    friend void PrintTo(const Draw& d, std::ostream* out) {
      *out << "texture " << d.texture << ", " << d.positions.size() / 2 << " vertices";
    }
  };
  std::map<Rml::CompiledGeometryHandle, std::vector<Rml::Vertex>> geometry;
  std::vector<Rml::TextureHandle> atlas_pages;
  std::vector<Draw> frame;
  Rml::CompiledGeometryHandle next_geometry = 0;

  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                              Rml::Span<const int> indices) override {
    std::vector<Rml::Vertex>& kept = geometry[++next_geometry];
    for (int i : indices) kept.push_back(vertices[size_t(i)]);
    return next_geometry;
  }
  void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f, Rml::TextureHandle texture) override {
    Draw draw{texture, {}, {}};
    for (const Rml::Vertex& v : geometry.at(g)) {
      draw.positions.insert(draw.positions.end(), {v.position.x, v.position.y});
      draw.colours.insert(draw.colours.end(), {v.colour.red, v.colour.green, v.colour.blue, v.colour.alpha});
    }
    frame.push_back(std::move(draw));
  }
  void ReleaseGeometry(Rml::CompiledGeometryHandle g) override { geometry.erase(g); }
  Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override {
    atlas_pages.push_back(1000 + atlas_pages.size());
    return atlas_pages.back();
  }
  void ReleaseTexture(Rml::TextureHandle) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rml::Rectanglei) override {}

  // The glyphs the frame drew: six vertices a glyph.
  size_t glyphs() const {
    size_t n = 0;
    for (const Draw& d : frame)
      if (std::find(atlas_pages.begin(), atlas_pages.end(), d.texture) != atlas_pages.end())
        n += d.positions.size() / 12;
    return n;
  }
};

class PaintTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Rml::SetRenderInterface(&render);
  }
  // One frame as the program runs it: update, then render.
  std::vector<DrawLog::Draw> frame() {
    context->Update();
    render.frame.clear();
    context->Render();
    return render.frame;
  }
  DrawLog render;
};

// The non-space characters of a UTF-8 text: one glyph each.
size_t glyphs_in(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if (c != ' ' && (c & 0xC0) != 0x80) ++n;
  return n;
}

// A menu page's shape: a heading in its block, rows of labels and values in
// spans (some nested), an inline block and a positioned box with text.
const char* const kPageSheet =
    "div { display: block; font-size: 20px; } .row { position: relative; height: 30px; }"
    ".value { position: absolute; right: 0px; } .tag { display: inline-block; }"
    ".row:hover { background-color: #202020; } body.dense .row { height: 28px; }";
const char* const kRows =
    "<div class=\"section\">Device</div>"
    "<div class=\"row\" id=\"first\"><span class=\"label\">Plays with</span><span class=\"value\"><span "
    "class=\"chev\">\u2039</span> <span>Toggle</span> <span class=\"chev\">\u203a</span></span></div>"
    "<div class=\"row\"><span class=\"label\">Rumble <b>strength</b></span><span "
    "class=\"tag\">new</span></div>";
const char* const kRowsText = "Device Plays with \u2039 Toggle \u203a Rumble strength new";

TEST_F(PaintTest, EveryFrameOfAnUnchangedPageDrawsEachTextOnce) {
  Rml::ElementDocument* doc = page("<div id=\"menu\"></div>", kPageSheet);
  ASSERT_NE(doc, nullptr);
  frame();
  // A page build: the rows replaced while the document stays.
  byId("menu")->SetInnerRML(kRows);
  const std::vector<DrawLog::Draw> built = frame();
  EXPECT_EQ(render.glyphs(), glyphs_in(kRowsText));
  // What may lay an unchanged page out again before the next frame.
  struct Cause {
    const char* name;
    std::function<void()> happen;
  };
  const Rml::Vector2f far_corner{790.0f, 590.0f};
  const Cause kCauses[] = {
      {"nothing", [] {}},
      {"a class set and taken off again",
       [&] {
         doc->SetClass("dense", true);
         context->Update();
         doc->SetClass("dense", false);
       }},
      {"the pointer resting outside every row",
       [&] { context->ProcessMouseMove(int(far_corner.x), int(far_corner.y), 0); }},
      {"the dimensions changed and changed back",
       [&] {
         context->SetDimensions({640, 480});
         context->Update();
         context->SetDimensions({800, 600});
       }},
  };
  for (const Cause& cause : kCauses) {
    SCOPED_TRACE(cause.name);
    cause.happen();
    EXPECT_EQ(frame(), built);
    EXPECT_EQ(render.glyphs(), glyphs_in(kRowsText));
  }
}

// The pointer resting where a page build puts a row: the first frame of the
// page already shows the row's hover, and the next frame draws the same.
TEST_F(PaintTest, APageBuiltUnderARestingPointerShowsItsHoverInItsFirstFrame) {
  Rml::ElementDocument* doc = page("<div id=\"menu\"></div>", kPageSheet);
  ASSERT_NE(doc, nullptr);
  context->ProcessMouseMove(20, 40, 0);
  frame();
  byId("menu")->SetInnerRML(kRows);
  const std::vector<DrawLog::Draw> built = frame();
  Rml::Element* row = byId("first");
  ASSERT_TRUE(row->IsPseudoClassSet("hover"));
  EXPECT_EQ(row->GetComputedValues().background_color(), (Rml::Colourb{0x20, 0x20, 0x20, 255}));
  EXPECT_EQ(frame(), built);
  EXPECT_EQ(render.glyphs(), glyphs_in(kRowsText));
}

}  // namespace
