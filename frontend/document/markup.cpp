// The markup parser and the escaping of text put into markup. The parser
// reads with an explicit cursor that is checked against the end before every
// byte, so no input, however cut, is read past.
#include "frontend/document/markup.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace Rml {
namespace {

// The check in run() lets 256 elements be open at once and refuses the next one, since the stack
// also holds one bottom entry for the parent. The message there spells the number out, so change
// both together.
constexpr int kMaxDepth = 256;

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == ':' || c == '.';
}
// Expects a lower-case tag, which name() delivers. Tags listed here never go on the open stack, so
// a closing tag for one of them matches nothing and is refused.
bool is_void(std::string_view tag) {
  static const char* const kVoid[] = {"img", "br", "link", "meta", "input", "hr", "col", "source"};
  for (const char* v : kVoid)
    if (tag == v) return true;
  return false;
}

struct NamedEntity {
  const char* name;
  uint32_t code_point;
};
// Names are matched with case, and without the '&' and the ';'.
constexpr NamedEntity kEntities[] = {
    {"lt", '<'},        {"gt", '>'},      {"amp", '&'},      {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},     {"middot", 0xB7}, {"mdash", 0x2014}, {"ndash", 0x2013},  {"hellip", 0x2026},
    {"copy", 0xA9},     {"reg", 0xAE},    {"laquo", 0xAB},   {"raquo", 0xBB},    {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"larr", 0x2190}, {"rarr", 0x2192},  {"uarr", 0x2191},   {"darr", 0x2193},
    {"times", 0xD7},    {"bull", 0x2022}, {"deg", 0xB0},     {"hearts", 0x2665},
};

// Entities decoded; an '&' that starts none stays as it is.
String decode_entities(std::string_view s) {
  String out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    const size_t semi = s.find(';', i + 1);
    // The ';' may stand at most 12 characters after the '&', which leaves 11 for the body. A
    // longer table name would need a higher limit.
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back('&');
      continue;
    }
    const std::string_view body = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (body.size() >= 2 && body[0] == '#') {
      uint32_t cp = 0;
      const bool hex = body[1] == 'x' || body[1] == 'X';
      const std::string_view digits = body.substr(hex ? 2 : 1);
      // Accepted only if the digits run right up to the ';'. "&#x41;" gives 65, an 'A'; "&#12a;"
      // stops early and a number too big for 32 bits reports an error, so both stay as written.
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty()) {
        append_utf8(out, cp);
        done = true;
      }
    } else {
      for (const NamedEntity& e : kEntities)
        if (body == e.name) {
          append_utf8(out, e.code_point);
          done = true;
          break;
        }
    }
    // Landing on the ';' lets the loop's ++i step past it. Decoded output is not scanned again, so
    // "&amp;lt;" becomes the text "&lt;".
    if (done)
      i = semi;
    else
      out.push_back('&');
  }
  return out;
}

// A single forward pass with pos_ as the shared cursor. The text and the source name are only
// referred to, so both must outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, const String& source, MarkupHead* head)
      : s_(text), source_(source), head_(head) {}

  bool run(Element& parent) {
    struct Open {
      Element* element;
      String tag;
    };
    // The bottom entry stands for the caller's parent and is never popped, so stack.back() is
    // valid throughout.
    Vector<Open> stack{{&parent, ""}};
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        const size_t next = s_.find('<', pos_);
        const size_t end = next == std::string_view::npos ? s_.size() : next;
        add_text(*stack.back().element, s_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      if (starts("<!--")) {
        // The search starts after the four opening characters, so their dashes can't also serve as
        // the closing ones.
        const size_t end = s_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return fail("an unclosed comment");
        pos_ = end + 3;
        continue;
      }
      // Must come after the comment test, because a comment also starts with "<!" and may contain
      // a '>'.
      if (starts("<!") || starts("<?")) {
        const size_t end = s_.find('>', pos_ + 2);
        if (end == std::string_view::npos) return fail("an unclosed declaration");
        pos_ = end + 1;
        continue;
      }
      if (starts("</")) {
        pos_ += 2;
        const String tag = name();
        if (tag.empty()) return fail("a closing tag without a name");
        skip_space();
        if (pos_ >= s_.size() || s_[pos_] != '>') return fail("an unclosed tag");
        ++pos_;
        // Only the innermost open tag can be closed; nothing is closed by implication.
        if (stack.size() <= 1 || stack.back().tag != tag)
          return fail(("a closing tag </" + tag + "> that matches no open tag").c_str());
        stack.pop_back();
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size() || !is_name_start(s_[pos_])) return fail("a stray '<'");
      const String tag = name();
      std::map<String, String> attributes;
      bool self_closing = false;
      for (;;) {
        skip_space();
        if (pos_ >= s_.size()) return fail("input that ends inside a tag");
        if (s_[pos_] == '>') {
          ++pos_;
          break;
        }
        if (s_[pos_] == '/') {
          if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '>') return fail("a stray '/' in a tag");
          pos_ += 2;
          self_closing = true;
          break;
        }
        const String attr = name();
        // name() doesn't move the cursor when it finds no name, so without this refusal the loop
        // would never end.
        if (attr.empty()) return fail("a tag with a character that starts no attribute");
        skip_space();
        String value;
        if (pos_ < s_.size() && s_[pos_] == '=') {
          ++pos_;
          skip_space();
          if (pos_ >= s_.size()) return fail("input that ends inside an attribute");
          const char quote = s_[pos_];
          if (quote == '"' || quote == '\'') {
            const size_t end = s_.find(quote, pos_ + 1);
            if (end == std::string_view::npos) return fail("input that ends inside an attribute");
            value = decode_entities(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
          } else {
            // An unquoted value ends at a space, '>' or '/'. A path therefore needs quotes: in
            // href=a/b the value is "a", and the slash is then refused as stray.
            const size_t start = pos_;
            while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) &&
                   s_[pos_] != '>' && s_[pos_] != '/' && s_[pos_] != '<')
              ++pos_;
            if (pos_ < s_.size() && s_[pos_] == '<') return fail("a stray '<'");
            value = decode_entities(s_.substr(start, pos_ - start));
          }
        }
        // A repeated attribute keeps its last value, and one without '=' gets an empty string.
        attributes[attr] = value;
      }
      // When the caller wants head data, wrapper tags create no element. Their entry repeats the
      // element below it, so their content is attached there, and the check at the end of run()
      // knows them by that repeated pointer. Without a head they become ordinary elements.
      if (head_ != nullptr && (tag == "rml" || tag == "head" || tag == "body" || tag == "html")) {
        if (tag == "body") {
          head_->body_attributes = attributes;
          head_->has_body = true;
        }
        if (!self_closing) stack.push_back({stack.back().element, tag});
        continue;
      }
      if (tag == "style" || tag == "script" || tag == "title") {
        if (self_closing) continue;
        const String close = "</" + tag;
        // The body is skipped as raw text, so a '<' in a script or style sheet starts no tag.
        // Without a head it is dropped altogether, and a script's body is dropped either way.
        const size_t end = s_.find(close, pos_);
        if (end == std::string_view::npos) return fail(("an unclosed <" + tag + ">").c_str());
        const std::string_view body = s_.substr(pos_, end - pos_);
        if (head_ != nullptr && tag == "style") head_->inline_styles.emplace_back(body);
        if (head_ != nullptr && tag == "title") head_->title = decode_entities(body);
        pos_ = end + close.size();
        skip_space();
        if (pos_ >= s_.size() || s_[pos_] != '>') return fail("an unclosed tag");
        ++pos_;
        continue;
      }
      // A link never becomes an element; its href is kept only when there is a head to put it in.
      if (tag == "link") {
        if (head_ != nullptr && attributes.contains("href")) head_->style_links.push_back(attributes["href"]);
        continue;
      }
      if (stack.size() > kMaxDepth) return fail("nesting deeper than 256 elements");
      auto element = std::make_unique<Element>(tag);
      for (const auto& [k, v] : attributes) element->SetAttribute(k, v);
      // The tree owns the element; the stack keeps just a plain pointer to it.
      Element* added = stack.back().element->AppendChild(std::move(element));
      if (!self_closing && !is_void(tag)) stack.push_back({added, tag});
    }
    for (size_t i = stack.size(); i-- > 1;) {
      // The document wrappers may stay open at the end; real elements may not.
      if (stack[i].element != stack[i - 1].element)
        return fail(("an unclosed <" + stack[i].tag + ">").c_str());
    }
    return true;
  }

  bool failed_logged = false;

 private:
  bool starts(const char* prefix) const { return s_.substr(pos_).starts_with(prefix); }
  void skip_space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Returns an empty string, with the cursor unmoved, if no name starts here. Lower-casing makes
  // tags and attribute names match whatever their case.
  String name() {
    const size_t start = pos_;
    if (pos_ < s_.size() && is_name_start(s_[pos_]))
      while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    String out(s_.substr(start, pos_ - start));
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
  void add_text(Element& parent, std::string_view raw) {
    if (raw.empty()) return;
    // Markup can't produce this tag itself, since '#' starts no name.
    auto text = std::make_unique<Element>("#text");
    text->set_text(decode_entities(raw));
    parent.AppendChild(std::move(text));
  }
  // Returns false so that callers can log and leave in one statement. The offset is where the
  // cursor stands, which may be past the start of the faulty construct.
  bool fail(const char* what) {
    Log::Message(Log::LT_ERROR, "Malformed markup in %s: %s at offset %zu", source_.c_str(), what, pos_);
    return false;
  }

  std::string_view s_;
  size_t pos_ = 0;
  const String& source_;
  MarkupHead* head_;
};

}  // namespace

void append_utf8(String& out, uint32_t cp) {
  // Zero, surrogates and values beyond Unicode become U+FFFD, so the branches below see only
  // encodable values. As an example, 0x2014 takes the three-byte branch and gives E2 80 94.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The children are moved from the front one by one, which keeps their order, and land after those
// the parent already has. The head is filled during the parse itself, so after a refusal it may
// hold what was read before the error.
bool parse_markup(std::string_view text, Element& parent, const String& source, MarkupHead* head) {
  // Parsed into a holder first, so that a refusal adds nothing.
  Element holder("#holder");
  Parser parser(text, source, head);
  if (!parser.run(holder)) return false;
  while (holder.GetNumChildren() > 0) parent.AppendChild(holder.RemoveChild(holder.GetChild(0)));
  return true;
}

// Quotes pass through unchanged, so this suits text between tags; attribute values need
// escape_attribute().
String escape_markup(const String& text) {
  String out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out.push_back(c);
  }
  return out;
}

String escape_attribute(const String& text) {
  String out;
  out.reserve(text.size());
  // Quotes are replaced after the markup pass; the other way round, the '&' of "&quot;" would
  // itself be escaped.
  for (char c : escape_markup(text)) {
    if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace Rml
