// The stand-in faces: fontconfig finds one of each kind among the build
// root's faces, and a face loaded under another family serves that family.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/document/system_faces.h"
#include "tests/frontend/document/document_fixture.h"

namespace {

// Asks for a face file by kind and weight and opens it with FreeType to see that it has the style
// wanted, then loads such a file through the document layer under another family name. Which files
// are found depends on the machine, so the checks are on style flags and measured widths, not on
// paths.
TEST(SystemFaces, EveryKindHasAFaceOfItsStyle) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  struct Case {
    FaceKind kind;
    int weight;
    bool italic, bold;
  };
  const Case kCases[] = {{FaceKind::Sans, 400, false, false},      {FaceKind::Sans, 700, false, true},
                         {FaceKind::Serif, 400, false, false},     {FaceKind::Italic, 400, true, false},
                         {FaceKind::SmallCaps, 400, false, false}, {FaceKind::Script, 400, false, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(face_kind_name(c.kind)) + " " + std::to_string(c.weight));
    const std::string file = system_face_file(c.kind, c.weight);
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0) << file;
    EXPECT_TRUE(FT_IS_SCALABLE(face));
    if (c.italic) EXPECT_TRUE(face->style_flags & FT_STYLE_FLAG_ITALIC) << file;
    // Checked in both directions: a face asked for at 400 must not be bold, just as the one at 700
    // must be.
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, c.bold) << file;
    FT_Done_Face(face);
  }
  // The script face is none of the plain ones.
  EXPECT_NE(system_face_file(FaceKind::Script, 400), system_face_file(FaceKind::Serif, 400));
  EXPECT_NE(system_face_file(FaceKind::Script, 400), system_face_file(FaceKind::Sans, 400));
  FT_Done_FreeType(library);
}

TEST_F(DocumentTest, AFaceLoadedUnderAnotherFamilyServesThatFamily) {
  const std::string serif = system_face_file(FaceKind::Serif, 400);
  std::ifstream in(serif, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  // Builds, measures and unloads a page for each call, so the second measurement is laid out
  // afresh after the face is loaded.
  auto width = [&](const char* family) {
    Rml::ElementDocument* doc = page("<span id=\"t\">Paused and resumed</span>",
                                     std::string("#t { font-family: \"") + family + "\"; }");
    const float w = byId("t")->GetBoxSize().x;
    context->UnloadDocument(doc);
    context->Update();
    return w;
  };
  const float before = width("La Belle Aurore");  // the fixture's face: none of that family yet
  // The span points into bytes, which stays in scope until the test ends and so outlives the
  // second measurement.
  ASSERT_TRUE(Rml::LoadFontFace({reinterpret_cast<const Rml::byte*>(bytes.data()), bytes.size()},
                                "La Belle Aurore", Rml::Style::FontStyle::Normal));
  const float after = width("La Belle Aurore");
  EXPECT_GT(after, 0.0f);
  // The text and its size are the same both times, so a different width means that another face
  // was used.
  EXPECT_NE(after, before);
}

}  // namespace
