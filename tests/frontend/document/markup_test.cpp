// The markup parser: malformed markup refused whole with one log line,
// entities, escaping, and a document's head.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/frontend/document/document_fixture.h"

namespace {

// Feeds markup to the document layer by two routes, a whole document loaded from memory and the
// inner markup of an element in a loaded page, then checks the tree, its text and the fixture's
// log. The malformed inputs sit in a table so that one loop sends each through both routes. The
// loops over refused inputs clear the log before a load, so that a line count belongs to that
// input alone. Later tests cover decoding and escaping, the head, serialising, and the refusal of
// empty documents and oversized files.
struct Malformed {
  const char* what;
  const char* rml;
};

const Malformed kMalformed[] = {
    {"a tag cut before its end", "<div"},
    {"a stray '<'", "a < b"},
    {"input cut inside an attribute", "<div class=\"row"},
    {"input cut after an attribute's '='", "<div class="},
    {"a closing tag that matches another", "<div><span></div>"},
    {"an element never closed", "<div>text"},
    {"a closing tag with nothing open", "</div>"},
    {"a comment never closed", "<!-- note"},
    {"a '<' inside an unquoted value", "<div class=a<b>x</div>"},
    {"a style block never closed", "<style>div { }"},
};

TEST_F(DocumentTest, MalformedMarkupIsRefusedWholeWithOneLogLine) {
  Rml::ElementDocument* doc = page("<div id=\"holder\"><span>kept?</span></div>");
  ASSERT_NE(doc, nullptr);
  Rml::Element* holder = doc->GetElementById("holder");
  for (const Malformed& m : kMalformed) {
    SCOPED_TRACE(m.what);
    // A sound child goes in first, so that zero children afterwards shows both that the old
    // content is gone and that no part of the bad markup was kept.
    holder->SetInnerRML("<span>before</span>");
    log.lines.clear();
    holder->SetInnerRML(m.rml);
    EXPECT_EQ(holder->GetNumChildren(), 0);
    // Stops the test here when the count is wrong, since the next line indexes the first entry.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Malformed markup"), std::string::npos) << log.lines[0];

    log.lines.clear();
    EXPECT_EQ(context->LoadDocumentFromMemory(m.rml, "/pages/bad.rml"), nullptr);
    EXPECT_EQ(log.lines.size(), 1u);
  }
  // The ten refused loads left nothing in the context; the one document counted is the page that
  // holds the holder.
  EXPECT_EQ(context->GetNumDocuments(), 1);
}

TEST_F(DocumentTest, DeepNestingIsRefusedNotRecursedInto) {
  std::string deep;
  // The tags balance, 300 opened and then 300 closed, so the nesting gets that deep without a
  // mismatched tag.
  for (int i = 0; i < 300; ++i) deep += "<div>";
  for (int i = 0; i < 300; ++i) deep += "</div>";
  EXPECT_EQ(context->LoadDocumentFromMemory(deep, "/pages/deep.rml"), nullptr);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(DocumentTest, EntitiesAreDecodedAndUnknownOnesKept) {
  struct Case {
    const char* rml;
    const char* text;
  };
  // Expected texts are UTF-8 bytes: &#183; is U+00B7, written C2 B7. The literal with A0 is split
  // because a hex escape takes in all hex digits that follow, so the b would become part of it.
  // Code 0 and 0x110000, one past the last code point 0x10FFFF, both give U+FFFD, bytes EF BF BD.
  const Case kCases[] = {
      {"A &#183; B", "A \xC2\xB7 B"},
      {"&lsaquo;&#x203A;", "\xE2\x80\xB9\xE2\x80\xBA"},
      {"a&nbsp;b",
       "a\xC2\xA0"
       "b"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&bogus; & alone", "&bogus; & alone"},
      {"&#0; &#x110000;", "\xEF\xBF\xBD \xEF\xBF\xBD"},
  };
  Rml::ElementDocument* doc = page("<div id=\"t\"></div>");
  Rml::Element* t = doc->GetElementById("t");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rml);
    t->SetInnerRML(c.rml);
    // A decoded &lt; must stay text: it neither opens a tag nor splits the run into several nodes.
    ASSERT_EQ(t->GetNumChildren(), 1);
    EXPECT_EQ(t->GetChild(0)->text(), c.text);
  }
}

TEST_F(DocumentTest, EscapedTextAndAttributesComeBackAsTheyWere) {
  EXPECT_EQ(Rml::escape_markup("Fish & <Chips>"), "Fish &amp; &lt;Chips&gt;");
  // Quotes mean nothing in text and stay as they are; inside an attribute value either kind could
  // end it, so escape_attribute replaces both.
  EXPECT_EQ(Rml::escape_markup("say \"hi\" 'there'"), "say \"hi\" 'there'");
  EXPECT_EQ(Rml::escape_attribute("a\"b'c<d&"), "a&quot;b&#39;c&lt;d&amp;");

  Rml::ElementDocument* doc = page("<div id=\"t\"></div>");
  Rml::Element* t = doc->GetElementById("t");
  // Inserted raw, this would close the surrounding div and open an element with the id that is
  // looked up at the end.
  const std::string text = "</div><div id=\"evil\">& \"quoted\"";
  t->SetInnerRML("<span title=\"" + Rml::escape_attribute(text) + "\">" + Rml::escape_markup(text) +
                 "</span>");
  EXPECT_TRUE(log.lines.empty());
  ASSERT_EQ(t->GetNumChildren(), 1);
  Rml::Element* span = t->GetChild(0);
  EXPECT_EQ(span->GetAttribute("title"), text);
  ASSERT_EQ(span->GetNumChildren(), 1);
  EXPECT_EQ(span->GetChild(0)->text(), text);
  EXPECT_EQ(doc->GetElementById("evil"), nullptr);
}

TEST_F(DocumentTest, DocumentHeadGivesTitleSheetsAndBodyAttributes) {
  Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
      "<?xml version=\"1.0\"?><!DOCTYPE rml><rml><head><title>Menus &amp; more</title>"
      "<style>.big { width: 123px; display: block; }</style></head>"
      "<body class=\"launcher\" id=\"doc\"><div class=\"big\" id=\"b\"/><br/><img "
      "src=\"x.png\"/></body></rml>",
      "/pages/head.rml");
  ASSERT_NE(doc, nullptr);
  doc->Show();
  context->Update();
  EXPECT_EQ(doc->GetTitle(), "Menus & more");
  EXPECT_TRUE(doc->IsClassSet("launcher"));
  EXPECT_EQ(doc->GetId(), "doc");
  ASSERT_NE(doc->GetElementById("b"), nullptr);
  // Only the head's style block gives this width, so 123 shows that the sheet was applied to the
  // body.
  EXPECT_FLOAT_EQ(doc->GetElementById("b")->GetBoxSize().x, 123.0f);
  // Void elements take no closing tag.
  EXPECT_EQ(doc->GetNumChildren(), 3);
}

TEST_F(DocumentTest, InnerMarkupSerialisesEscaped) {
  Rml::ElementDocument* doc = page("<div id=\"t\"><span class=\"a\">x &amp; y</span></div>");
  // Parsing turned &amp; into a plain &, so the serialiser has to escape it again to give back the
  // same markup.
  EXPECT_EQ(doc->GetElementById("t")->GetInnerRML(), "<span class=\"a\">x &amp; y</span>");
}

}  // namespace

namespace {

// A document with nothing to show (no text at all, or no <body>) is refused
// like one that does not parse: nothing is added, one line says why.
TEST_F(DocumentTest, ADocumentWithoutABodyIsRefused) {
  struct Case {
    const char* rml;
    const char* why;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {" \r\n\t", "it is empty"},
      {"<rml><head><title>t</title></head></rml>", "it has no <body>"},
      {"<div>text</div>", "it has no <body>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rml);
    log.lines.clear();
    EXPECT_EQ(context->LoadDocumentFromMemory(c.rml, "/ui/menu.rml"), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::string("Failed to load document /ui/menu.rml: ") + c.why);
  }
  // This test opens no page of its own, so a count of zero means that no refused load left a
  // document.
  EXPECT_EQ(context->GetNumDocuments(), 0);
}

// Files are read within their kind's limit: a document past it (a sparse
// file of 6 GB) or one that never ends (a link to /dev/zero) is refused
// before its bytes are taken; a face has the larger limit.
TEST_F(DocumentTest, FilesPastTheirKindsLimitAreRefused) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(::testing::TempDir()) / ("document_files_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "big.rml").close();
  // 6 << 30 is 6442450944, the figure in the log line below; the 64-bit operand is needed because
  // the product does not fit a 32-bit int.
  fs::resize_file(folder / "big.rml", uint64_t(6) << 30);
  fs::create_symlink("/dev/zero", folder / "zero.rcss");
  // One byte past the document limit, 8388609 bytes: too large for a document, accepted as a face.
  std::ofstream(folder / "face.ttf", std::ios::binary) << std::string(Rml::kDocumentFileLimit + 1, 'f');
  // The kind comes from the file name's extension with case ignored; a folder called a.ttf does
  // not make menu.rml a face.
  EXPECT_EQ(Rml::file_limit("a/b.TTF"), Rml::kFaceFileLimit);
  EXPECT_EQ(Rml::file_limit("a.ttf/menu.rml"), Rml::kDocumentFileLimit);
  Rml::FileInterface* files = Rml::GetFileInterface();
  Rml::String text;
  log.lines.clear();
  EXPECT_FALSE(files->LoadFile((folder / "big.rml").string(), text));
  EXPECT_FALSE(files->LoadFile((folder / "zero.rcss").string(), text));
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "Failed to load file '" + (folder / "big.rml").string() +
                              "': 6442450944 bytes; a document is at most 8388608");
  EXPECT_EQ(log.lines[1], "Failed to load file '" + (folder / "zero.rcss").string() +
                              "': more than 8388608 bytes; a document is at most 8388608");
  ASSERT_TRUE(files->LoadFile((folder / "face.ttf").string(), text));
  EXPECT_EQ(text.size(), Rml::kDocumentFileLimit + 1);
  fs::remove_all(folder);
}

}  // namespace
