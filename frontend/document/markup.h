// The markup parser: documents and inner markup into elements. Private to
// frontend/document/.
#pragma once

#include "frontend/document/rml.h"

#include <string_view>

namespace Rml {

// What a document's head asks for: linked sheets (as written), inline
// sheets and the title.
struct MarkupHead {
  Vector<String> style_links;
  Vector<String> inline_styles;
  String title;
  std::map<String, String> body_attributes;
  bool has_body = false;  // a <body> was there (a document without one shows nothing)
};

// Parses `text` and appends what it holds to `parent`. Malformed markup (an
// unclosed or mismatched tag, a stray '<', input that ends inside a tag or
// an attribute, nesting past 256) logs one line naming `source` and adds
// nothing. With `head`, a document's <rml>, <head> and <body> are taken
// apart; without it they are plain elements.
bool parse_markup(std::string_view text, Element& parent, const String& source, MarkupHead* head);

// UTF-8 of one code point (U+FFFD for one outside Unicode).
void append_utf8(String& out, uint32_t code_point);

}  // namespace Rml
