// The pages in the document layer: a markup pass into the menu document's
// elements and the listeners attached to it. Clicks on a row and on its left
// arrow, the pointer moving over rows, the wheel over a list, and keys
// reaching the page through the context's root element.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/document/rml.h"
#include "frontend/menu/menu_input.h"
#include "tests/frontend/document/document_fixture.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::MenuTest;
using menu_test::page_rows;
using menu_test::rows_builder;

// The program's menu document, from the resource folder.
std::string menu_markup() {
  const char* tests = std::getenv("KV_TEST_SOURCE_DIR");
  std::ifstream in(std::string(tests != nullptr ? tests : ".") + "/../../res/ui/menu.rml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MenuListenerTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Rml::SetSystemInterface(&log);
    Rml::Initialise();
    context = Rml::CreateContext("menu", {1280, 720});
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(Rml::LoadFontFace(KV_TEST_FONT));
    // The style sheet's link does not resolve from memory: the ids are what
    // the pages need.
    document = context->LoadDocumentFromMemory(menu_markup(), "/menu/ui/menu.rml");
    ASSERT_NE(document, nullptr);
    document->Show();
    menu_document_loaded(document);
  }
  void TearDown() override {
    menu_state().document = nullptr;
    Rml::Shutdown();
    MenuTest::TearDown();
  }
  Rml::Element* first_of_class(Rml::Element* in, const char* name) {
    std::vector<Rml::Element*> found;
    in->GetElementsByClassName(found, name);
    return found.empty() ? nullptr : found.front();
  }

  KeptLog log;
  Rml::Context* context = nullptr;
  Rml::ElementDocument* document = nullptr;
};

TEST_F(MenuListenerTest, AMarkupPassFillsTheDocumentsElements) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(2);
  page_rows[0].value = "A & B";
  page_rows[0].on_change = [](int) {};
  menu_state().screen = Screen::Options;
  build_screen();
  EXPECT_EQ(document->GetElementById("heading")->GetInnerRML(), "Options");
  EXPECT_TRUE(document->IsClassSet("settings"));
  EXPECT_FALSE(document->IsClassSet("launcher"));
  Rml::Element* row0 = document->GetElementById("row0");
  ASSERT_NE(row0, nullptr);
  EXPECT_TRUE(row0->IsClassSet("selected"));
  ASSERT_NE(first_of_class(row0, "pick"), nullptr);
  EXPECT_EQ(first_of_class(row0, "pick")->GetInnerRML(), "A &amp; B");
  EXPECT_TRUE(document->GetElementById("row2")->IsClassSet("back"));
  // The Tome look places the book inline; the plain look takes it away.
  menu_state().skin = PageSkin::Tome;
  render_screen();
  EXPECT_EQ(document->GetElementById("book")->GetInlineProperty("left"), "590px");
  EXPECT_EQ(document->GetElementById("book")->GetInlineProperty("font-size"), "39px");
  menu_state().skin = PageSkin::Plain;
  render_screen();
  EXPECT_EQ(document->GetElementById("book")->GetInlineProperty("left"), "");
}

TEST_F(MenuListenerTest, AClickOnTheLeftArrowStepsBackAndElsewhereAccepts) {
  std::vector<int> steps;
  int accepts = 0;
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(2);
  page_rows[1].value = "Low";
  page_rows[1].on_change = [&steps](int d) { steps.push_back(d); };
  page_rows[0].on_accept = [&accepts] { ++accepts; };
  menu_state().screen = Screen::Options;
  build_screen();
  first_of_class(document->GetElementById("row1"), "prev")->Click();
  EXPECT_EQ(steps, std::vector<int>{-1});
  EXPECT_EQ(menu_state().row, 1);
  // The page was rebuilt by the click: find the row again.
  first_of_class(document->GetElementById("row1"), "pick")->Click();
  EXPECT_EQ(steps, (std::vector<int>{-1, +1}));
  first_of_class(document->GetElementById("row0"), "label")->Click();
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(menu_state().row, 0);
  // A click outside any row does nothing.
  document->GetElementById("heading")->Click();
  EXPECT_EQ(accepts, 1);
}

TEST_F(MenuListenerTest, ThePointerSelectsTheRowItMovesOnto) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(3);
  menu_state().screen = Screen::Options;
  build_screen();
  auto move_over = [this](const char* id, int x, int y) {
    document->GetElementById(id)->DispatchEvent("mousemove", {{"mouse_x", x}, {"mouse_y", y}});
  };
  move_over("row2", 10, 10);  // the first move only records the pointer
  EXPECT_EQ(menu_state().row, 0);
  move_over("row2", 10, 10);  // a page rebuilt under a still pointer
  EXPECT_EQ(menu_state().row, 0);
  move_over("row2", 11, 10);
  EXPECT_EQ(menu_state().row, 2);
  EXPECT_TRUE(document->GetElementById("row2")->IsClassSet("selected"));
}

TEST_F(MenuListenerTest, TheWheelScrollsAListWindowAndStopsThere) {
  set_page_builder(Screen::Options, rows_builder);
  page_rows = numbered(8);
  menu_state().screen = Screen::Options;
  menu_state().list_lines = 4;
  build_screen();
  Rml::Element* row = document->GetElementById("row1");
  EXPECT_FALSE(row->DispatchEvent("mousescroll", {{"wheel_delta_y", 1.0f}}));
  EXPECT_EQ(menu_state().list_top, 1);
  EXPECT_EQ(document->GetElementById("row0"), nullptr);
  // A page without a window lets the wheel through.
  menu_state().list_lines = 0;
  build_screen();
  EXPECT_TRUE(document->GetElementById("row1")->DispatchEvent("mousescroll", {{"wheel_delta_y", 1.0f}}));
}

TEST_F(MenuListenerTest, KeysReachThePageThroughTheContext) {
  set_page_builder(Screen::Graphics, rows_builder);
  page_rows = numbered(3);
  menu_state().screen = Screen::Graphics;
  menu_state().options_saved_row = 2;
  build_screen();
  context->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
  pump_menu_input();
  EXPECT_EQ(menu_state().row, 1);
  context->ProcessKeyDown(Rml::Input::KI_BACK, 0);
  pump_menu_input();
  EXPECT_EQ(menu_state().screen, Screen::Options);
  EXPECT_EQ(menu_state().row, 0);  // Options has no builder here: no rows
}

}  // namespace
