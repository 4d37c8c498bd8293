// The render interface's recorded passes and draws: empty frames, the base
// layer, compositing with filters folded or dropped, the blur's levels, the
// clip mask's references, gradients and the bound uniform windows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/log.h"
#include "tests/frontend/rmlui/recording_fixture.h"
#include "textures/image_io.h"

namespace {

using vantor::rmlui::WebGPURenderInterface;

// The fixture gives each test a fresh interface built from rec.services(), so the passes, draws,
// viewports and uniform bytes it asks for land in rec, where the test reads them back. A frame is
// begin, then geometry, layer and clip calls, then end_ui_frame. The layer is the target drawn
// into, and the game texture is the picture that a showing page starts from. Both start at the
// context size of 200 by 100, which is why the expected values below divide by 200 across and 100
// down.
class RenderInterfaceTest : public ::testing::Test {
 protected:
  // A missing device is a fatal failure, so gtest skips the test body instead of running it
  // against an interface that was not made.
  void SetUp() override {
    ASSERT_TRUE(null_device());
    ri = std::make_unique<WebGPURenderInterface>(rec.services());
    ri->set_color_format(uint32_t(wgpu::TextureFormat::BGRA8Unorm));
    ri->init_resources();
    ri->set_context_size(200, 100);
    layer = null_layer(200, 100);
    game = null_layer(200, 100);
  }
  // With showing false the base layer starts transparent, and with true it starts as the game's
  // picture. The copy count stays 0 here, so a test about a changing count calls begin_ui_frame
  // itself.
  void begin(bool showing = false) { ri->begin_ui_frame(layer, game_frame(), showing); }
  // The count tells the interface whether the game has made a new picture since the last frame.
  // The same count keeps the picture already held, and another count has it copied again.
  vantor::rmlui::GameFrame game_frame(uint64_t copies = 0) const {
    return {game.view, game.width, game.height, copies};
  }
  // An opaque white square from (10, 10) to (50, 50), as two triangles that share the diagonal
  // from corner 0 to corner 2. The test that asks for it releases the handle.
  Rml::CompiledGeometryHandle square() {
    const Rml::Vertex v[4] = {{{10, 10}, {255, 255, 255, 255}, {0, 0}},
                              {{50, 10}, {255, 255, 255, 255}, {1, 0}},
                              {{50, 50}, {255, 255, 255, 255}, {1, 1}},
                              {{10, 50}, {255, 255, 255, 255}, {0, 1}}};
    const int i[6] = {0, 1, 2, 0, 2, 3};
    return ri->CompileGeometry(v, i);
  }
  Rml::CompiledFilterHandle filter(const char* name, Rml::Dictionary params) {
    return ri->CompileFilter(name, params);
  }

  // Declared before the interface and so destroyed after it: members go in reverse order, and the
  // interface is built on the services this recording hands out.
  Recording rec;
  std::unique_ptr<WebGPURenderInterface> ri;
  vantor::gpu::RenderTexture layer, game;
};

// A page is showing, so the layer would start as the game's picture, yet without a draw not even
// that copy is recorded. Passes open on the first draw, and the false from end_ui_frame tells the
// caller that the layer holds nothing new.
TEST_F(RenderInterfaceTest, AFrameWhereNothingDrawsRecordsNothing) {
  begin(true);
  EXPECT_FALSE(ri->end_ui_frame());
  EXPECT_TRUE(rec.passes.empty());
  EXPECT_TRUE(rec.draws.empty());
}

// Two frames on two interfaces: the first without a page, the second with one. Each has a single
// square drawn, because the base pass does not open without a draw.
TEST_F(RenderInterfaceTest, TheBaseLayerStartsTransparentOrAsTheGamePicture) {
  const auto g = square();
  begin(false);
  ri->RenderGeometry(g, {}, 0);
  EXPECT_TRUE(ri->end_ui_frame());
  ASSERT_EQ(rec.labels(), std::vector<std::string>{"RmlUi transparent base layer pass"});
  EXPECT_EQ(rec.passes[0].load, uint32_t(wgpu::LoadOp::Clear));
  EXPECT_TRUE(rec.passes[0].clear_stencil);

  // A new recording and a new interface, so that the second half counts its passes and draws from
  // 0 and holds no picture from before.
  rec = Recording{};
  ri = std::make_unique<WebGPURenderInterface>(rec.services());
  ri->init_resources();
  ri->set_context_size(200, 100);
  const auto g2 = square();
  begin(true);
  ri->RenderGeometry(g2, {}, 0);
  EXPECT_TRUE(ri->end_ui_frame());
  // One draw falls in each pass: draw 0 keeps the game's picture, draw 1 copies it into the layer
  // and draw 2 is the square. The indexes below rely on that order.
  EXPECT_EQ(rec.labels(), (std::vector<std::string>{"RmlUi kept game picture pass",
                                                    "RmlUi game frame copy pass", "RmlUi base layer pass"}));
  const auto& seed = rec.config_of(rec.draws[1]);
  EXPECT_EQ(seed.shader, vantor::rmlui::kShaderSeed);
  EXPECT_EQ(seed.blend_mode, 0u);
  vantor::rmlui::SeedUniforms block;
  // Uniforms are recorded as plain bytes. Copying them into the struct avoids reading through a
  // pointer that may be misaligned or of the wrong type.
  std::memcpy(&block, rec.uniform_at(rec.draws[1].group2_offset).data(), sizeof block);
  EXPECT_EQ(block.sampler_mode, 1u);  // the Null backend averages by area
  // Texture 0 is RmlUi's way of saying no texture, and the square still goes through the textured
  // shader.
  EXPECT_EQ(rec.config_of(rec.draws[2]).shader, vantor::rmlui::kShaderTextured);
  ri->ReleaseGeometry(g2);
  ri->ReleaseGeometry(g);
}

// Follows one kept picture through its life. It is copied when a page opens, when the copy count
// changes and when a page opens again after closing, and it is reused in between. A pass labelled
// as keeping the picture means a new copy, and the bind group of the layer's first draw shows
// which picture was used.
TEST_F(RenderInterfaceTest, ThePageDrawsOverTheGamePictureKeptWhenItOpenedInItsLetterboxAtAnySize) {
  const auto g = square();
  // Passes, draws and viewports are emptied first, so every index after a call is counted within
  // that one frame.
  auto frame = [&](bool showing, uint64_t copies) {
    rec.passes.clear();
    rec.draws.clear();
    rec.viewports.clear();
    ri->begin_ui_frame(layer, game_frame(copies), showing);
    ri->RenderGeometry(g, {}, 0);
    ri->end_ui_frame();
  };
  // Reads the block that a copy draw was bound with. The draw's index is 1 in a frame that also
  // keeps the picture and 0 in a frame that reuses it. A missing draw throws from at() instead of
  // reading past the end.
  auto seed_of = [&](size_t draw) {
    vantor::rmlui::SeedUniforms block;
    std::memcpy(&block, rec.uniform_at(rec.draws.at(draw).group2_offset).data(), sizeof block);
    return block;
  };
  // Its pipeline is asked for at start, before any page.
  ri->prepare_pipelines();
  // Looking at back() ties this to the order of the requests: the copy's pipeline has to be the
  // last one that prepare_pipelines asks for.
  EXPECT_EQ(rec.configs.back().shader, vantor::rmlui::kShaderSeed);
  // The page opens: the game's picture is kept, and the layer starts as it.
  frame(true, 7);
  ASSERT_EQ(rec.labels(), (std::vector<std::string>{"RmlUi kept game picture pass",
                                                    "RmlUi game frame copy pass", "RmlUi base layer pass"}));
  // The first draw reads the game's own view and the second reads another group, the kept copy.
  // That group is remembered so that later frames can be shown to use the very same one.
  EXPECT_EQ(rec.draws[0].group1, rec.group_of(game.view));
  const uint64_t kept = rec.draws[1].group1;
  EXPECT_NE(kept, rec.group_of(game.view));
  // draw_pass runs parallel to draws, so entry 1 names the pass that draw 1 was recorded in.
  EXPECT_EQ(rec.draw_pass[1], "RmlUi game frame copy pass");
  // The game is held: its picture is whatever its targets hold now, and the
  // page draws over the kept one.
  frame(true, 7);
  // The count is still 7, so nothing is copied from the game and the draw into the layer moves up
  // to index 0.
  ASSERT_EQ(rec.labels(), (std::vector<std::string>{"RmlUi game frame copy pass", "RmlUi base layer pass"}));
  EXPECT_EQ(rec.draws[0].group1, kept);
  EXPECT_EQ(seed_of(0).frame_width, 200.0f);
  // A wider window: the kept picture in its letterbox, the bars left clear.
  layer = null_layer(400, 100);
  frame(true, 7);
  ASSERT_EQ(rec.labels(), (std::vector<std::string>{"RmlUi game frame copy pass", "RmlUi base layer pass"}));
  EXPECT_EQ(rec.draws[0].group1, kept);
  // The layer is now 400 by 100 and the picture 200 by 100. The height allows a scale of 1, so the
  // picture stays 200 wide and (400 - 200) / 2 = 100 pixels are left on each side. The viewport
  // and the uniform block must agree on this.
  EXPECT_EQ(rec.viewports.at(1).left, 100.0f);
  EXPECT_EQ(rec.viewports.at(1).width, 200.0f);
  EXPECT_EQ(seed_of(0).frame_left, 100.0f);
  EXPECT_EQ(seed_of(0).frame_width, 200.0f);
  EXPECT_EQ(seed_of(0).frame_height, 100.0f);
  // The game made a picture under the page (it runs under a live page):
  // kept afresh.
  frame(true, 8);
  EXPECT_EQ(rec.labels().front(), "RmlUi kept game picture pass");
  // Closed, then opened again: the new page keeps the picture of its frame.
  frame(false, 8);
  EXPECT_EQ(rec.labels(), std::vector<std::string>{"RmlUi transparent base layer pass"});
  // The count is 8 as before, so it is the closing of the page, not a new picture, that makes this
  // frame copy again.
  frame(true, 8);
  EXPECT_EQ(rec.labels().front(), "RmlUi kept game picture pass");
  // The copy's pipeline still building (a busy machine): the copy is not
  // drawn, so the game's own picture stands in and the copy is tried again
  // next frame, until it is drawn.
  frame(false, 8);
  rec.pipelines_ready = false;
  // The second round matters: had the undrawn copy been taken as kept, this frame would have no
  // pass for keeping it and would show a texture without a picture.
  for (int n = 0; n < 2; ++n) {
    frame(true, 8);
    ASSERT_EQ(rec.labels(),
              (std::vector<std::string>{"RmlUi kept game picture pass", "RmlUi game frame copy pass",
                                        "RmlUi base layer pass"}));
    EXPECT_EQ(rec.draws[1].group1, rec.group_of(game.view));
  }
  rec.pipelines_ready = true;
  frame(true, 8);
  EXPECT_EQ(rec.labels().front(), "RmlUi kept game picture pass");
  // Now the copy is drawn, so the layer reads from it again, and the next frame reuses it without
  // another copy.
  EXPECT_NE(rec.draws[1].group1, rec.group_of(game.view));
  frame(true, 8);
  EXPECT_EQ(rec.labels().front(), "RmlUi game frame copy pass");
  ri->ReleaseGeometry(g);
}

// A uniform block is pushed at the full size of the window it is bound with, not at the size of
// its struct. WebGPU checks the whole bound range from the dynamic offset, so a shorter push at
// the end of a buffer could leave the window reaching past it. The struct fills the start of the
// window.
TEST_F(RenderInterfaceTest, UniformsAndEffectsArePushedAsTheWholeWindowTheyAreBoundWith) {
  const auto g = square();
  begin();
  ri->RenderGeometry(g, {3, 4}, 0);
  const Rml::Dictionary opacity{{"value", 0.5f}};
  const auto f = filter("opacity", opacity);
  const Rml::LayerHandle top = ri->PushLayer();
  // The pushed layer is drawn onto layer 0, the base, while it is still on the stack. Popping it
  // first would give up the source.
  ri->CompositeLayers(top, 0, Rml::BlendMode::Blend, std::span(&f, 1));
  ri->PopLayer();
  ri->end_ui_frame();
  const auto& geometry = rec.uniform_at(rec.draws[0].uniforms.offset);
  EXPECT_EQ(geometry.size(), vantor::rmlui::kUniformsWindow);
  vantor::rmlui::Uniforms u;
  std::memcpy(&u, geometry.data(), sizeof u);
  EXPECT_FLOAT_EQ(u.translation[0], 3.0f);
  // The projection maps 200 pixels across and 100 down onto a clip space 2 units wide and high, so
  // a pixel is 0.01 across and 0.02 down. The second scale is negative because pixel rows count
  // downwards while clip space points up.
  EXPECT_FLOAT_EQ(u.mvp[0], 2.0f / 200.0f);
  EXPECT_FLOAT_EQ(u.mvp[5], -2.0f / 100.0f);
  EXPECT_FLOAT_EQ(u.gamma, 1.0f);
  EXPECT_EQ(rec.uniform_at(rec.draws.back().group2_offset).size(), vantor::rmlui::kEffectWindow);
  ri->ReleaseFilter(f);
  ri->ReleaseGeometry(g);
}

// Both cases must cost a single draw. An opacity of 1.0001 changes nothing and becomes a plain
// copy, while 0.5 followed by a brightness of 2 is merged into one colour matrix draw instead of
// one pass for each filter.
TEST_F(RenderInterfaceTest, OpacityNearOneDrawsDirectlyAndAHalfFoldsIntoOneDraw) {
  struct Case {
    float opacity;
    uint32_t shader;
    const char* pass;
  };
  const Case kCases[] = {{1.0001f, vantor::rmlui::kShaderCopy, "RmlUi layer direct composite pass"},
                         {0.5f, vantor::rmlui::kShaderColourMatrix, "RmlUi simple filter composite pass"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.opacity);
    rec.draws.clear();
    rec.passes.clear();
    const Rml::Dictionary params{{"value", c.opacity}};
    const auto f = filter("opacity", params);
    const Rml::Dictionary bright{{"value", 2.0f}};
    const auto b = filter("brightness", bright);
    begin();
    const Rml::LayerHandle top = ri->PushLayer();
    // Taken after the push, so that the difference counts just what the composite draws.
    const size_t before = rec.draws.size();
    // The first case passes 0 as its second filter, so a handle of 0 in a chain must be passed
    // over without a draw of its own.
    const Rml::CompiledFilterHandle chain[2] = {f, c.opacity < 1.0f ? b : 0};
    ri->CompositeLayers(top, 0, Rml::BlendMode::Blend, chain);
    ri->PopLayer();
    ri->end_ui_frame();
    ASSERT_EQ(rec.draws.size() - before, 1u);
    EXPECT_EQ(rec.config_of(rec.draws.back()).shader, c.shader);
    EXPECT_EQ(rec.draw_pass.back(), c.pass);
    if (c.shader == vantor::rmlui::kShaderColourMatrix) {
      vantor::rmlui::SimpleFilterUniforms block;
      std::memcpy(&block, rec.uniform_at(rec.draws.back().group2_offset).data(), sizeof block);
      // The opacity stays in its own field and is not multiplied into the matrix. The matrix holds
      // the brightness, 2 on the colour diagonal, and its last diagonal entry leaves alpha at 1.
      EXPECT_FLOAT_EQ(block.opacity[0], 0.5f);
      EXPECT_FLOAT_EQ(block.matrix[0], 2.0f);   // the brightness, folded in
      EXPECT_FLOAT_EQ(block.matrix[15], 1.0f);  // alpha kept
    }
    ri->ReleaseFilter(f);
    ri->ReleaseFilter(b);
  }
}

// Each level halves the picture and with it the sigma still to be blurred: 3 becomes 1.5 after one
// level, and 6 becomes 3 and then 1.5 after two. The transfer pass appears at levels 0 and 2 but
// not at 1, so an odd number of downsamples goes without it.
TEST_F(RenderInterfaceTest, BlurLevelsHalveTheRadiusIntoTheKernel) {
  struct Case {
    float sigma;
    int level;
    float remaining;
    bool transfer;
    bool draws;
  };
  const Case kCases[] = {
      {0.4f, 0, 0.4f, false, false},
      {1.0f, 0, 1.0f, true, true},
      {3.0f, 1, 1.5f, false, true},
      {6.0f, 2, 1.5f, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sigma);
    // No case expects -1 or a sigma of 0, so an output that blur_level leaves unwritten fails the
    // comparison.
    int level = -1;
    float s = 0;
    WebGPURenderInterface::blur_level(c.sigma, &level, &s);
    if (c.draws) {
      EXPECT_EQ(level, c.level);
      EXPECT_FLOAT_EQ(s, c.remaining);
    }
    rec.passes.clear();
    const Rml::Dictionary params{{"sigma", c.sigma}};
    const auto f = filter("blur", params);
    begin();
    const Rml::LayerHandle top = ri->PushLayer();
    ri->CompositeLayers(top, 0, Rml::BlendMode::Blend, std::span(&f, 1));
    ri->PopLayer();
    ri->end_ui_frame();
    const std::vector<std::string> labels = rec.labels();
    auto count = [&](const char* label) {
      return std::count(labels.begin(), labels.end(), std::string(label));
    };
    // A sigma of 0.4 is too small to blur. The filter drops out and the layer is composited as if
    // the chain were empty.
    if (!c.draws) {
      EXPECT_EQ(count("RmlUi layer direct composite pass"), 1);
      EXPECT_EQ(count("RmlUi vertical blur pass"), 0);
    } else {
      EXPECT_EQ(count("RmlUi blur downsample pass"), c.level);
      EXPECT_EQ(count("RmlUi blur transfer pass"), c.transfer ? 1 : 0);
      EXPECT_EQ(count("RmlUi vertical blur pass"), 1);
      EXPECT_EQ(count("RmlUi horizontal blur pass"), 1);
      EXPECT_EQ(count("RmlUi blur upscale pass"), 1);
    }
    ri->ReleaseFilter(f);
  }
}

// Set leaves the reference at 1 and each intersection adds 1, so after two of them a pixel inside
// all three shapes holds 3. Geometry is then drawn where the stencil equals 3. An increment is
// drawn with the reference from before it, hence 1 and then 2 in the table below.
TEST_F(RenderInterfaceTest, NestedIntersectionsRaiseTheReferenceAndDisablingResetsIt) {
  const auto g = square();
  begin();
  ri->EnableClipMask(true);
  ri->RenderToClipMask(Rml::ClipMaskOperation::Set, g, {});
  ri->RenderToClipMask(Rml::ClipMaskOperation::Intersect, g, {});
  ri->RenderToClipMask(Rml::ClipMaskOperation::Intersect, g, {});
  EXPECT_EQ(ri->stencil_reference(), 3u);
  const size_t before = rec.draws.size();
  ri->RenderGeometry(g, {}, 0);
  // The reference into draws is taken after the draw, since recording another one may move the
  // vector's storage.
  const auto& clipped = rec.draws[before];
  EXPECT_EQ(clipped.stencil_reference, 3u);
  EXPECT_EQ(rec.config_of(clipped).stencil_mode, vantor::rmlui::kStencilEqual);
  // The mask draws: quad to 0, shape to 1, then two increments; none writes colour.
  ASSERT_EQ(before, 4u);
  const uint32_t modes[4] = {vantor::rmlui::kStencilReplace, vantor::rmlui::kStencilReplace,
                             vantor::rmlui::kStencilIncrement, vantor::rmlui::kStencilIncrement};
  const uint32_t refs[4] = {0, 1, 1, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rec.config_of(rec.draws[i]).stencil_mode, modes[i]);
    EXPECT_EQ(rec.config_of(rec.draws[i]).write_mask, 0u);
    EXPECT_EQ(rec.draws[i].stencil_reference, refs[i]);
  }
  ri->EnableClipMask(false);
  EXPECT_EQ(ri->stencil_reference(), 0u);
  ri->end_ui_frame();
  ri->ReleaseGeometry(g);
}

// Set makes the reference 1, and 254 of the 256 intersections raise it to 255, the most that eight
// stencil bits hold. The last two are refused with one warning each, which gives the two lines.
// The mask is not enabled here, so the nesting is counted regardless of that.
TEST_F(RenderInterfaceTest, NestingPast255IsRefusedWithAWarning) {
  KeptRendererLog log;
  std::vector<std::string>& lines = log.lines;
  const auto g = square();
  begin();
  ri->RenderToClipMask(Rml::ClipMaskOperation::Set, g, {});
  for (int i = 0; i < 256; ++i) ri->RenderToClipMask(Rml::ClipMaskOperation::Intersect, g, {});
  EXPECT_EQ(ri->stencil_reference(), 255u);
  EXPECT_EQ(lines.size(), 2u);
  ri->end_ui_frame();
  ri->ReleaseGeometry(g);
}

TEST_F(RenderInterfaceTest, AGradientKeepsItsFirstSixteenStops) {
  Rml::ColorStopList stops;
  // Stop i has red i and position i / 19, so a stop can be recognised by either value.
  for (int i = 0; i < 20; ++i) stops.push_back({{uint8_t(i), 0, 0, 255}, float(i) / 19.0f});
  // The repeat flag arrives as text in capitals and must still count as true, as the function
  // number below shows.
  const Rml::Dictionary params{{"color_stop_list", stops},
                               {"p0", Rml::Vector2f{0, 0}},
                               {"p1", Rml::Vector2f{100, 0}},
                               {"repeating", "TRUE"}};
  const auto shader = ri->CompileShader("linear-gradient", params);
  ASSERT_NE(shader, 0u);
  // The shader handle is the address of the uniform block itself, so the block has to be read
  // before ReleaseShader.
  const auto& block = *reinterpret_cast<const vantor::rmlui::GradientUniforms*>(shader);
  EXPECT_EQ(block.num_stops, 16);
  EXPECT_EQ(block.function, 3);  // repeating linear
  EXPECT_FLOAT_EQ(block.stop_colors[15][0], 15.0f / 255.0f);
  // Positions are packed four to a vector. Stop 15, the last one kept, is therefore entry 15 % 4 =
  // 3 of vector 15 / 4 = 3.
  EXPECT_FLOAT_EQ(block.stop_positions[3][3], 15.0f / 19.0f);
  EXPECT_FLOAT_EQ(block.v[0], 100.0f);
  ri->ReleaseShader(shader);
  // No stop list, an empty stop list and an unknown shader name each give handle 0, which RmlUi
  // takes as a failed compile.
  EXPECT_EQ(ri->CompileShader("linear-gradient", {}), 0u);
  EXPECT_EQ(ri->CompileShader("linear-gradient", {{"color_stop_list", Rml::ColorStopList{}}}), 0u);
  EXPECT_EQ(ri->CompileShader("shiny", params), 0u);
}

// The base layer stays on the stack when it is alone there, so a pop too many is ignored and the
// next draw still lands in the base pass.
TEST_F(RenderInterfaceTest, PopWithOnlyTheBaseKeepsDrawingOnIt) {
  const auto g = square();
  begin();
  ri->PopLayer();
  ri->RenderGeometry(g, {}, 0);
  EXPECT_EQ(rec.draw_pass.back(), "RmlUi transparent base layer pass");
  ri->end_ui_frame();
  ri->ReleaseGeometry(g);
}

TEST_F(RenderInterfaceTest, AScissorWithRightBeforeLeftIsNoScissor) {
  const auto g = square();
  begin();
  // The left edge is 50 and the right edge 20, a width of -30. WebGPU has no such rectangle, so
  // the whole 200 by 100 target is set instead.
  ri->SetScissorRegion(Rml::Rectanglei::FromCorners({50, 10}, {20, 40}));
  ri->EnableScissorRegion(true);
  ri->RenderGeometry(g, {}, 0);
  EXPECT_EQ(rec.scissors.back(), (vantor::gfx::ScissorRect{0, 0, 200, 100}));
  // Left -10 and right 500 are clamped to 0 and 200, and rows 10 to 40 give a height of 30. The
  // pass is already open, so the new scissor is recorded at once, without waiting for a draw.
  ri->SetScissorRegion(Rml::Rectanglei::FromCorners({-10, 10}, {500, 40}));
  EXPECT_EQ(rec.scissors.back(), (vantor::gfx::ScissorRect{0, 10, 200, 30}));
  ri->end_ui_frame();
  ri->ReleaseGeometry(g);
}

TEST_F(RenderInterfaceTest, ATruncatedPictureLoadsNoTextureWithOneLogLine) {
  KeptRendererLog log;
  std::vector<std::string>& lines = log.lines;
  const std::string path = testing::TempDir() + "/truncated.png";
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
  ASSERT_TRUE(png_write_rgb(path, rgb, 64, 64));
  // Half of the file is cut away, so the picture ends before its pixels do and the loader has to
  // notice that while decoding.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  // Values that no picture can have, so the check after the failed load shows that the size was
  // left untouched.
  Rml::Vector2i dims{-1, -1};
  EXPECT_EQ(ri->LoadTexture(dims, path), 0u);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(dims, (Rml::Vector2i{-1, -1}));
  lines.clear();
  EXPECT_EQ(ri->LoadTexture(dims, testing::TempDir() + "/missing.png"), 0u);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(RenderInterfaceTest, APictureLoadsPremultiplied) {
  const std::string path = testing::TempDir() + "/white.png";
  const std::vector<uint8_t> rgb(4 * 2 * 3, 200);
  ASSERT_TRUE(png_write_rgb(path, rgb, 4, 2));
  Rml::Vector2i dims;
  const Rml::TextureHandle t = ri->LoadTexture(dims, "file://" + path);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(dims, (Rml::Vector2i{4, 2}));
  const auto& record = *reinterpret_cast<const vantor::rmlui::TextureRecord*>(t);
  EXPECT_EQ(record.pixels.size(), 32u);
  EXPECT_EQ(record.pixels[0], 200);
  ri->ReleaseTexture(t);
}

TEST_F(RenderInterfaceTest, AProvidersPictureIsCheckedAndPremultiplied) {
  // Colour under an alpha of 0. Premultiplied, all four bytes must become 0. Static storage lets
  // the provider below use the bytes without a capture.
  static const uint8_t kClear[4] = {255, 128, 7, 0};
  static RuntimeTexture provided{1, 1, kClear, 4, false};
  vantor::rmlui::RenderServices services = rec.services();
  services.provider = [](std::string_view source) -> std::optional<RuntimeTexture> {
    // Tested before the general prefix, which would match it too. A 2 by 2 picture needs 16 bytes
    // at four a pixel and there are 4, so it must be refused instead of read past its end.
    if (source == "pack://short") return RuntimeTexture{2, 2, kClear, 4, false};
    if (source.starts_with("pack://")) return provided;
    return std::nullopt;
  };
  // Services are handed over at construction, so the changed provider needs an interface of its
  // own.
  WebGPURenderInterface with_provider(services);
  Rml::Vector2i dims;
  const Rml::TextureHandle t = with_provider.LoadTexture(dims, "pack://clear");
  ASSERT_NE(t, 0u);
  EXPECT_EQ(reinterpret_cast<const vantor::rmlui::TextureRecord*>(t)->pixels,
            (std::vector<uint8_t>{0, 0, 0, 0}));
  with_provider.ReleaseTexture(t);
  EXPECT_EQ(with_provider.LoadTexture(dims, "pack://short"), 0u);
}

}  // namespace

// A drop shadow offsets and tints the layer into a second target, blurs that
// only for a sigma of half a pixel or more, then puts the layer itself over
// its shadow; an offset to the right keeps the leftmost texel column out.
TEST_F(RenderInterfaceTest, ADropShadowTintsAndOffsetsAndBlursOnlyWithASigma) {
  for (const float sigma : {0.0f, 2.0f}) {
    SCOPED_TRACE(sigma);
    rec.passes.clear();
    rec.uniforms.clear();
    const Rml::Dictionary params{
        {"sigma", sigma}, {"offset", Rml::Vector2f{4, 3}}, {"color", Rml::Colourb{255, 0, 0, 128}}};
    const auto f = filter("drop-shadow", params);
    begin();
    const Rml::LayerHandle top = ri->PushLayer();
    ri->CompositeLayers(top, 0, Rml::BlendMode::Blend, std::span(&f, 1));
    ri->PopLayer();
    ri->end_ui_frame();
    std::vector<std::string> labels = rec.labels();
    const auto shadow = std::find(labels.begin(), labels.end(), "RmlUi drop shadow pass");
    const auto over = std::find(labels.begin(), labels.end(), "RmlUi drop shadow source composite pass");
    ASSERT_NE(shadow, labels.end());
    ASSERT_NE(over, labels.end());
    // Counting just between the two passes checks the order as well: a blur before the shadow or
    // after the layer would not be found.
    EXPECT_EQ(std::count(shadow, over, "RmlUi vertical blur pass"), sigma > 0 ? 1 : 0);
    const auto draw = std::find(rec.draw_pass.begin(), rec.draw_pass.end(), "RmlUi drop shadow pass");
    ASSERT_NE(draw, rec.draw_pass.end());
    const vantor::rmlui::RmlUiDrawData& d = rec.draws[size_t(draw - rec.draw_pass.begin())];
    // The effect block can be bound in group 1 or in group 2, and the draw's flag says which of
    // the two offsets is its own.
    const auto& block =
        rec.uniform_at((d.flags & vantor::rmlui::kGroup1Effect) != 0 ? d.group1_offset : d.group2_offset);
    ASSERT_EQ(block.size(), vantor::rmlui::kEffectWindow);
    vantor::rmlui::DropShadowUniforms u;
    std::memcpy(&u, block.data(), sizeof u);
    // Full red times the alpha of 128 / 255 gives about 0.502, the same as the alpha itself.
    EXPECT_NEAR(u.color[0], 128 / 255.0f, 1e-6f);  // premultiplied
    EXPECT_EQ(u.color[1], 0.0f);
    EXPECT_NEAR(u.color[3], 128 / 255.0f, 1e-6f);
    // The offset in pixels becomes a share of the layer: 4 / 200 = 0.02 across and 3 / 100 = 0.03
    // down.
    EXPECT_FLOAT_EQ(u.uv_offset[0], 4 / 200.0f);
    EXPECT_FLOAT_EQ(u.uv_offset[1], 3 / 100.0f);
    // The limits sit half a texel inside the edges, so that linear filtering does not blend in
    // texels from beyond them. On the left a whole column more is left out, hence 1.5 instead of
    // 0.5.
    EXPECT_FLOAT_EQ(u.tex_coord_min[0], 1.5f / 200);
    EXPECT_FLOAT_EQ(u.tex_coord_min[1], 0.5f / 100);
    EXPECT_FLOAT_EQ(u.tex_coord_max[0], 1 - 0.5f / 200);
    ri->ReleaseFilter(f);
  }
}

// Saving a layer copies the scissor's part inside the target, at its clamped
// size, and drawing goes on in the layer; a frame or a scissor missing is
// refused with a warning.
TEST_F(RenderInterfaceTest, ASavedLayerIsTheScissorClampedIntoTheTarget) {
  struct Copy {
    wgpu::Origin3D from;
    wgpu::Extent3D size;
  };
  // Static so that the callback reaches it without a capture. It outlives the test, so it is
  // emptied first in case the test is repeated in one run.
  static std::vector<Copy> copies;
  copies.clear();
  vantor::rmlui::RenderServices services = rec.services();
  services.copy_texture = [](const wgpu::TexelCopyTextureInfo& from, const wgpu::TexelCopyTextureInfo&,
                             const wgpu::Extent3D& size) { copies.push_back({from.origin, size}); };
  WebGPURenderInterface saver(services);
  saver.set_color_format(uint32_t(wgpu::TextureFormat::BGRA8Unorm));
  saver.init_resources();
  saver.set_context_size(200, 100);
  KeptRendererLog log;
  // No frame has begun, so there is no layer to copy from. This is the first of the two expected
  // warnings.
  EXPECT_EQ(saver.SaveLayerAsTexture(), 0u);
  saver.begin_ui_frame(layer, {game.view, game.width, game.height, 0}, false);
  // The region runs past the target on both axes: columns 150 to 260 are cut at 200 and leave 50,
  // rows 60 to 140 are cut at 100 and leave 40.
  saver.SetScissorRegion(Rml::Rectanglei::FromCorners({150, 60}, {260, 140}));
  const Rml::TextureHandle t = saver.SaveLayerAsTexture();
  ASSERT_NE(t, 0u);
  const auto& record = *reinterpret_cast<const vantor::rmlui::TextureRecord*>(t);
  EXPECT_EQ(record.width, 50u);
  EXPECT_EQ(record.height, 40u);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].from.x, 150u);
  EXPECT_EQ(copies[0].from.y, 60u);
  EXPECT_EQ(copies[0].size.width, 50u);
  EXPECT_EQ(copies[0].size.height, 40u);
  // WebGPU records no texture copy inside a render pass, so the layer needs a pass opened again
  // after the copy.
  EXPECT_EQ(rec.labels().back(), "RmlUi saved layer restore pass");
  // A draw takes such a scissor as the whole target, but a save refuses it: there is no region
  // that could have been meant.
  saver.SetScissorRegion(Rml::Rectanglei::FromCorners({50, 10}, {20, 40}));
  EXPECT_EQ(saver.SaveLayerAsTexture(), 0u);
  saver.end_ui_frame();
  saver.ReleaseTexture(t);
  // The whole log is compared, so the save that succeeded must not have added a line.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"RmlUi requested SaveLayerAsTexture outside a frame",
                                      "RmlUi requested SaveLayerAsTexture without a valid scissor region"}));
}
