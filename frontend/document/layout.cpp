// Block and inline layout. Every length ends in pixels of the context; a
// box's `position` is its border box's top left in the content box of its
// layout parent (the DOM parent for block flow, the block that holds the
// line for inline content, the containing block for absolute boxes), and
// place_tree turns that into context positions.
#include "frontend/document/layout.h"

#include "frontend/document/fonts.h"
#include "frontend/document/paint.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Rml {
namespace {

// The pass's viewport and density ratio (main thread, one pass at a time).
float g_dp = 1.0f;
// layout_document sets both globals before it resolves any length; resolve_length and image_size
// read them.
Vector2i g_viewport;

constexpr float kHuge = 1.0e6f;

bool is_text(const Element& e) { return e.GetTagName() == "#text"; }
// Dereferences the style unchecked, so it may be used only on elements that have been styled.
const ComputedStyle& cs(const Element& e) { return *e.style(); }
// A text node is inline and static by definition, so its style is not asked.
int display(const Element& e) { return is_text(e) ? kInline : cs(e).keyword(Prop::Display); }
int position_kind(const Element& e) { return is_text(e) ? kStatic : cs(e).keyword(Prop::Position); }
bool out_of_flow(const Element& e) {
  const int p = position_kind(e);
  return p == kAbsolute || p == kFixed;
}
bool positioned(const Element& e) { return position_kind(e) != kStatic; }

// `base` is what a percentage refers to: 50% of 200 gives 100. The fallback is returned for auto,
// for none, and for a percentage whose base is negative, which is how this code marks an unknown
// size.
float len(const Element& e, Prop prop, float base, float fallback = 0.0f) {
  return resolve_length(cs(e)[prop].length, base, e, fallback);
}
bool is_auto(const Element& e, Prop prop) {
  const Unit u = cs(e)[prop].length.unit;
  return u == Unit::Auto || u == Unit::None;
}
// True when the property gives a usable size. A percentage of an unknown (negative) base does not
// count, so a 50% height inside a box of automatic height behaves like auto.
bool definite(const Element& e, Prop prop, float base) {
  const Length l = cs(e)[prop].length;
  return !(l.unit == Unit::Auto || l.unit == Unit::None || (l.unit == Unit::Percent && base < 0.0f));
}

// Block-level children make an element a block container even when it is
// styled inline.
bool has_block_children(const Element& e) {
  // Only direct children count, and absolute or fixed ones are ignored because they take no room
  // in the flow.
  for (const auto& c : e.children())
    if (!is_text(*c) && display(*c) == kBlock && !out_of_flow(*c)) return true;
  return false;
}

void resolve_edges(Element& e, float cbw) {
  Element::Layout& l = e.layout();
  const ComputedValues& v = e.GetComputedValues();
  // Sides run top, right, bottom, left, here and in every index below, and this relies on the Prop
  // values being in that order. Percentages refer to the containing width even for top and bottom.
  // An auto margin becomes 0, and layout_block shares out the free space later. Margins may be
  // negative, padding may not.
  for (int side = 0; side < 4; ++side) {
    l.margin[side] = len(e, Prop(size_t(Prop::MarginTop) + size_t(side)), cbw);
    l.padding[side] = std::max(0.0f, len(e, Prop(size_t(Prop::PaddingTop) + size_t(side)), cbw));
    l.border[side] = v.border_width(side);
  }
}

float horizontal_edges(const Element& e) {
  // Padding and border only; callers add the margins where they need them.
  const Element::Layout& l = e.layout();
  return l.padding[1] + l.padding[3] + l.border[1] + l.border[3];
}
float vertical_edges(const Element& e) {
  const Element::Layout& l = e.layout();
  return l.padding[0] + l.padding[2] + l.border[0] + l.border[2];
}

// A specified width or height as a content size (box-sizing applied).
float content_size(const Element& e, Prop prop, float base, float edges) {
  float v = len(e, prop, base);
  // With border-box sizing, a width of 200 with 10 of padding and 1 of border on both sides leaves
  // 178 for the content. Edges larger than the given size give 0, not a negative width.
  if (cs(e).keyword(Prop::BoxSizing) == kBorderBox) v -= edges;
  return std::max(0.0f, v);
}

float clamp_width(const Element& e, float w, float cbw) {
  const float edges = horizontal_edges(e);
  // The maximum is applied first and the minimum second, so the minimum wins when the two
  // conflict.
  if (definite(e, Prop::MaxWidth, cbw)) w = std::min(w, content_size(e, Prop::MaxWidth, cbw, edges));
  if (definite(e, Prop::MinWidth, cbw)) w = std::max(w, content_size(e, Prop::MinWidth, cbw, edges));
  return std::max(0.0f, w);
}
float clamp_height(const Element& e, float h, float cbh) {
  const float edges = vertical_edges(e);
  // The same order as for widths. With cbh negative, percentage limits are skipped, while limits
  // in fixed units still hold.
  if (definite(e, Prop::MaxHeight, cbh)) h = std::min(h, content_size(e, Prop::MaxHeight, cbh, edges));
  if (definite(e, Prop::MinHeight, cbh)) h = std::max(h, content_size(e, Prop::MinHeight, cbh, edges));
  return std::max(0.0f, h);
}

// The intrinsic size of an image: its texture, loaded on first ask.
Vector2f image_size(Element& e) {
  if (!e.texture_tried) {
    // Marked before the attempt, so an image that fails to load is not requested again on every
    // layout.
    e.texture_tried = true;
    RenderInterface* ri = GetRenderInterface();
    const String src = e.GetAttribute("src");
    if (ri != nullptr && !src.empty()) {
      String path = src;
      if (SystemInterface* sys = GetSystemInterface(); sys != nullptr && e.GetOwnerDocument() != nullptr)
        sys->JoinPath(path, e.GetOwnerDocument()->GetSourceURL(), src);
      Vector2i dims;
      e.texture() = cached_texture(path, &dims);
      e.texture_size() = dims;
    }
  }
  // Texture pixels are scaled by the density ratio: 64 texels at 1.5 take 96 pixels. An image
  // without a texture size yields zero.
  return {float(e.texture_size().x) * g_dp, float(e.texture_size().y) * g_dp};
}

// --- intrinsic widths (shrink-to-fit) ---

float text_width(const Element& text_node, bool keep_spaces) {
  // Measures the text as unwrapped lines and returns the widest. When spaces collapse, a run of
  // them, line feeds included, counts as one: "a  b" is measured as "a b". When they are kept, a
  // line feed ends the line.
  FontFaceHandle* font = element_font(text_node);
  if (font == nullptr) return 0.0f;
  const String& t = text_node.text();
  float widest = 0.0f;
  String line;
  // A space at either end separates this text from its neighbours on the line.
  bool space = !keep_spaces && !t.empty() && std::isspace(static_cast<unsigned char>(t.front()));
  auto flush = [&] {
    widest = std::max(widest, font->measure(line));
    line.clear();
  };
  for (char c : t) {
    if (c == '\n' && keep_spaces) {
      flush();
      continue;
    }
    if (!keep_spaces && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      space = true;
      continue;
    }
    // A collapsed space is written only when the next visible character arrives, so several in a
    // row add just one.
    if (space) line.push_back(' ');
    space = false;
    line.push_back(c);
  }
  if (space && !line.empty()) line.push_back(' ');
  flush();
  return widest;
}

float intrinsic_width(Element& e, float cbw);

// The widest line of an element's inline content, without wrapping.
float inline_run_width(Element& e, float cbw) {
  // `run` adds up neighbouring inline content. A block child or a br ends it: runs of 30 and 50,
  // then a block of 60, then a run of 20 give widths of 80, 60 and 20, so the result is 80.
  float run = 0.0f, widest = 0.0f;
  for (const auto& child : e.children()) {
    Element& c = *child;
    if (!is_text(c) && (display(c) == kNone || out_of_flow(c))) continue;
    if (is_text(c)) {
      run += text_width(c, cs(c).keyword(Prop::WhiteSpace) == kPre);
    } else if (display(c) == kBlock) {
      widest = std::max(widest, run);
      run = 0.0f;
      widest = std::max(widest, intrinsic_width(c, cbw));
    } else if (c.GetTagName() == "br") {
      widest = std::max(widest, run);
      run = 0.0f;
    } else {
      run += intrinsic_width(c, cbw);
    }
  }
  return std::max(widest, run);
}

float intrinsic_width(Element& e, float cbw) {
  // For an element the result includes margins, borders and padding, so a caller can add it to a
  // line directly; text has none of these.
  if (is_text(e)) return text_width(e, cs(e).keyword(Prop::WhiteSpace) == kPre);
  resolve_edges(e, cbw);
  const Element::Layout& l = e.layout();
  const float outer = l.margin[1] + l.margin[3] + horizontal_edges(e);
  // A given width settles the matter without measuring the children.
  if (definite(e, Prop::Width, cbw)) return content_size(e, Prop::Width, cbw, horizontal_edges(e)) + outer;
  if (e.GetTagName() == "img") {
    const Vector2f size = image_size(e);
    float w = size.x;
    // A given height scales the width along: a 100 x 50 image with height 25 is 50 wide. The base
    // of -1 leaves percentage heights out, since the parent's height is not known here.
    if (definite(e, Prop::Height, -1.0f) && size.y > 0.0f)
      w = size.x * content_size(e, Prop::Height, -1.0f, vertical_edges(e)) / size.y;
    return w + outer;
  }
  return clamp_width(e, inline_run_width(e, cbw), cbw) + outer;
}

// --- layout proper ---

struct AbsoluteBox {
  // Neither owned nor laid out yet; it waits until its containing block has its final size.
  Element* element;
  Vector2f static_position;  // in the containing block's content box
};

void layout_block(Element& e, float cbw, float cbh, bool shrink, Vector<AbsoluteBox>* absolutes);
void layout_absolute(Element& e, Element& cb, Vector2f static_position);

// One piece of inline content on its way into lines.
struct Item {
  // Open and Close mark where an inline element begins and ends, so nested elements become one
  // flat list. "a <b>c</b>" gives Word, Space, Open, Word, Close.
  enum class Kind { Word, Space, Atomic, Open, Close, Break } kind;
  Element* element;  // the text node, the inline element or the atomic box
  String text;
  // For Open and Close this is the left or right margin, border and padding, so the edges of an
  // inline element take room on the line.
  float width = 0.0f;
  bool nobreak = false;  // a space that may not end a line; a box that may not start one
};

// The items of children [begin, end) of `e`, inline elements entered.
void collect_items(Element& e, size_t begin, size_t end, Vector<Item>& items, float cbw,
                   Vector<AbsoluteBox>* absolutes, Element& root, Vector2f cursor) {
  for (size_t index = begin; index < end; ++index) {
    Element& c = *e.children()[index];
    // What the last pass placed goes, at every depth of the inline content:
    // the lines below add to it, and a text left with its old runs would be
    // drawn once more for each pass that laid it out.
    c.layout().laid_out = false;
    c.layout().runs.clear();
    c.layout().fragments.clear();
    if (is_text(c)) {
      FontFaceHandle* font = element_font(c);
      if (font == nullptr) continue;
      const int ws = cs(c).keyword(Prop::WhiteSpace);
      const String& t = c.text();
      size_t i = 0;
      while (i < t.size()) {
        const char ch = t[i];
        // With preserved white space a line feed is a forced break; otherwise it falls through and
        // is treated as a space.
        if (ch == '\n' && ws == kPre) {
          items.push_back({Item::Kind::Break, &c, ""});
          ++i;
          continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
          // Takes the whole stretch of white space as one item. Preserved text stops at a line
          // feed, which needs its own Break, and keeps the number of characters; other text
          // shrinks to one space.
          size_t j = i;
          while (j < t.size() &&
                 (t[j] == ' ' || t[j] == '\t' || (t[j] == '\n' && ws != kPre) || t[j] == '\r'))
            ++j;
          const String spaces = ws == kPre ? String(j - i, ' ') : String(" ");
          items.push_back({Item::Kind::Space, &c, spaces, font->measure(spaces), ws == kNowrap});
          i = j;
          continue;
        }
        size_t j = i;
        while (j < t.size() && t[j] != ' ' && t[j] != '\t' && t[j] != '\n' && t[j] != '\r') ++j;
        String word = t.substr(i, j - i);
        const float w = font->measure(word);
        items.push_back({Item::Kind::Word, &c, std::move(word), w});
        i = j;
      }
      continue;
    }
    if (display(c) == kNone) continue;
    // Takes no room on the line. It is noted with the position where this inline content starts
    // and is laid out later by its containing block.
    if (out_of_flow(c)) {
      if (absolutes != nullptr) absolutes->push_back({&c, cursor});
      continue;
    }
    // The Open and Close widths below are read from these resolved edges, so this has to come
    // first.
    resolve_edges(c, cbw);
    if (c.GetTagName() == "br") {
      items.push_back({Item::Kind::Break, &c, ""});
      continue;
    }
    if (display(c) == kInline && c.GetTagName() != "img" && !has_block_children(c)) {
      items.push_back(
          {Item::Kind::Open, &c, "", c.layout().margin[3] + c.layout().border[3] + c.layout().padding[3]});
      // The children go into the same list, so their words wrap together with the surrounding
      // text, and `root` stays the box whose lines hold them.
      collect_items(c, 0, c.children().size(), items, cbw, absolutes, root, cursor);
      items.push_back(
          {Item::Kind::Close, &c, "", c.layout().margin[1] + c.layout().border[1] + c.layout().padding[1]});
      continue;
    }
    // An atomic box: an image or an inline block, laid out now.
    c.layout().layout_parent = &root;
    if (c.GetTagName() == "img") {
      const Vector2f size = image_size(c);
      float w = size.x, h = size.y;
      const bool dw = definite(c, Prop::Width, cbw), dh = definite(c, Prop::Height, -1.0f);
      if (dw) w = content_size(c, Prop::Width, cbw, horizontal_edges(c));
      if (dh) h = content_size(c, Prop::Height, -1.0f, vertical_edges(c));
      // One styled side sets the other by the image's proportions: a 100 x 50 image with width 60
      // becomes 30 high.
      if (dw && !dh && size.x > 0.0f) h = size.y * w / size.x;
      if (dh && !dw && size.y > 0.0f) w = size.x * h / size.y;
      // The HTML-like attribute counts only where the style gives no size, and it replaces a side
      // derived from the proportions. Its number is scaled by the density ratio.
      if (!dw && c.HasAttribute("width")) w = std::strtof(c.GetAttribute("width").c_str(), nullptr) * g_dp;
      if (!dh && c.HasAttribute("height")) h = std::strtof(c.GetAttribute("height").c_str(), nullptr) * g_dp;
      c.layout().content = {clamp_width(c, w, cbw), clamp_height(c, h, -1.0f)};
      c.layout().laid_out = true;
    } else {
      // Shrinks to fit its content. The height base of -1 makes a percentage height behave like
      // auto.
      layout_block(c, cbw, -1.0f, true, absolutes);
    }
    const Element::Layout& l = c.layout();
    // The line reserves the margin box; the box's own position is set once the baseline is known.
    const float outer = l.content.x + horizontal_edges(c) + l.margin[1] + l.margin[3];
    // Between two boxes a line may break, as between words, unless the
    // content does not wrap.
    items.push_back({Item::Kind::Atomic, &c, "", outer, cs(e).keyword(Prop::WhiteSpace) == kNowrap});
  }
}

struct Placed {
  const Item* item;
  float x;
};

// Lays inline content out in lines from y = `top` of `root`'s content box;
// returns the height the lines take.
float layout_lines(Element& root, Vector<Item>& items, float width, float top) {
  // The root's own font gives every line a minimum height, even one that holds only small text.
  FontFaceHandle* strut_font = element_font(root);
  const int align = cs(root).keyword(Prop::TextAlign);
  float y = top;
  size_t i = 0;
  float widest = 0.0f;
  // Inline elements open at the start of each line.
  Vector<Element*> open;
  // Each turn builds one line in four steps: gather items until the width is used up, align them,
  // find the baseline, then write runs, boxes and fragments. `i` is the first item of the line and
  // `j` the first of the next.
  while (i < items.size()) {
    Vector<Placed> line;
    // A copy, because `open` changes while the line is written, and the fragments need to know
    // which elements carried over from the line above.
    Vector<Element*> open_at_start = open;
    // Positions count from the left of the line and leave alignment out until the line's width is
    // known.
    float x = 0.0f;
    // True once a word or a box is on the line. Until then spaces are dropped and no wrap can
    // happen, so an item wider than the line still gets placed and the loop moves on.
    bool content = false;
    size_t last_break = 0;  // index in `line` after the last breakable space
    size_t break_item = 0;
    bool have_break = false;
    size_t j = i;
    bool forced = false;
    for (; j < items.size(); ++j) {
      const Item& it = items[j];
      if (it.kind == Item::Kind::Break) {
        line.push_back({&it, x});
        ++j;
        forced = true;
        break;
      }
      if (it.kind == Item::Kind::Space) {
        if (!content) continue;  // no space at the start of a line
        line.push_back({&it, x});
        x += it.width;
        if (!it.nobreak) {
          // Remembers the latest place where the line may end. It keeps the line's length and the
          // next item together, so going back also moves an Open that follows the space to the
          // next line.
          have_break = true;
          last_break = line.size();
          break_item = j + 1;
        }
        continue;
      }
      // A box may be pushed to the next line even with no space before it.
      if (it.kind == Item::Kind::Atomic && content && !it.nobreak) {
        have_break = true;
        last_break = line.size();
        break_item = j;
      }
      // With width 100, words of 40 and spaces of 5, the third word would end at 130. The line is
      // cut back after the second space and that word starts the next one. Without a break point
      // the word overflows. The 0.01 absorbs rounding, so text that exactly fits its measured
      // width does not wrap.
      if ((it.kind == Item::Kind::Word || it.kind == Item::Kind::Atomic) && content &&
          x + it.width > width + 0.01f && have_break) {
        line.resize(last_break);
        j = break_item;
        break;
      }
      line.push_back({&it, x});
      x += it.width;
      if (it.kind == Item::Kind::Word || it.kind == Item::Kind::Atomic) content = true;
    }
    if (j >= items.size() && !forced) j = items.size();
    // Trailing spaces neither count nor show.
    while (!line.empty() && line.back().item->kind == Item::Kind::Space) line.pop_back();
    float line_width = 0.0f;
    for (const Placed& p : line) line_width = std::max(line_width, p.x + p.item->width);
    // Here j has reached the end of the items, since wrapping needs content, so no text is left
    // over.
    if (!content && !forced) {
      // Nothing but spaces and empty inline elements: no line box, but the
      // elements still open and close.
      for (size_t k = i; k < j; ++k) {
        if (items[k].kind == Item::Kind::Open) open.push_back(items[k].element);
        if (items[k].kind == Item::Kind::Close) std::erase(open, items[k].element);
      }
      i = j;
      continue;
    }
    // A line of 80 in a width of 200 moves by 60 when centred and by 120 when right-aligned. A
    // line wider than the box stays at the left edge, so its start remains visible.
    float shift = 0.0f;
    if (align == kCenter) shift = std::max(0.0f, (width - line_width) * 0.5f);
    if (align == kRight) shift = std::max(0.0f, width - line_width);
    // Heights: the strut of the root, every text's line height, every box.
    float above = 0.0f, below = 0.0f;
    auto text_metrics = [](const Element& holder, FontFaceHandle* font, float& a, float& b) {
      if (font == nullptr) return;
      // A line height that is not positive means the font's own. The difference to ascent plus
      // descent is split evenly above and below: line height 24 with ascent 12 and descent 4 gives
      // 16 above and 8 below. The half may be negative, which packs lines tighter.
      const float lh = cs(holder).line_height > 0.0f ? cs(holder).line_height : font->line_height();
      const float half = (lh - (font->ascent() + font->descent())) * 0.5f;
      a = std::max(a, font->ascent() + half);
      b = std::max(b, font->descent() + half);
    };
    text_metrics(root, strut_font, above, below);
    for (const Placed& p : line) {
      const Item& it = *p.item;
      if (it.kind == Item::Kind::Word || it.kind == Item::Kind::Space)
        text_metrics(*it.element, element_font(*it.element), above, below);
      if (it.kind == Item::Kind::Atomic) {
        const Element::Layout& l = it.element->layout();
        const float h = l.content.y + vertical_edges(*it.element) + l.margin[0] + l.margin[2];
        // The middle of the box goes half an x-height above the baseline. A box 20 high with an
        // x-height of 8 needs 14 above and 6 below.
        if (cs(*it.element).keyword(Prop::VerticalAlign) == kMiddle && strut_font != nullptr) {
          above = std::max(above, h * 0.5f + strut_font->x_height() * 0.5f);
          below = std::max(below, h * 0.5f - strut_font->x_height() * 0.5f);
        } else {
          // Otherwise the bottom margin edge stands on the baseline, so the box needs room only
          // above it.
          above = std::max(above, h);
        }
      }
    }
    // Known only now that the tallest item has been found, which is why vertical positions wait
    // for a second walk over the line.
    const float baseline = y + above;
    // Runs, boxes and fragments.
    Element* run_node = nullptr;
    for (size_t k = 0; k < line.size(); ++k) {
      const Placed& p = line[k];
      const Item& it = *p.item;
      const float px = p.x + shift;
      if (it.kind == Item::Kind::Word || it.kind == Item::Kind::Space) {
        Element& node = *it.element;
        // Neighbouring words and spaces of one text node join in a single run. Another node, or an
        // item that is not text, ends it.
        if (run_node != &node || node.layout().runs.empty()) {
          node.layout().runs.push_back({{px, baseline}, "", 0.0f});
          node.layout().layout_parent = &root;
          node.layout().laid_out = true;
          run_node = &node;
        }
        TextRun& run = node.layout().runs.back();
        run.text += it.text;
        // Measured from the start of the run to the end of this item, so the spaces between are
        // included.
        run.width = px + it.width - run.position.x;
        continue;
      }
      run_node = nullptr;
      if (it.kind == Item::Kind::Atomic) {
        Element& c = *it.element;
        Element::Layout& l = c.layout();
        const float h = l.content.y + vertical_edges(c) + l.margin[0] + l.margin[2];
        float box_top = baseline - h;
        // Must match the room reserved above: 4 + 10 = 14 above the baseline in that example.
        if (cs(c).keyword(Prop::VerticalAlign) == kMiddle && strut_font != nullptr)
          box_top = baseline - strut_font->x_height() * 0.5f - h * 0.5f;
        // The line placed the margin box; the position is that of the border box, so the left and
        // top margins are added.
        l.position = {px + l.margin[3], box_top + l.margin[0]};
        l.layout_parent = &root;
      }
      // Only items that stayed on this line are handled, so an element whose Open moved to the
      // next line is not yet counted as open.
      if (it.kind == Item::Kind::Open) open.push_back(it.element);
      if (it.kind == Item::Kind::Close) std::erase(open, it.element);
    }
    // Each inline element open on this line gets the part of the line it covers.
    auto fragment_for = [&](Element* el) {
      // An x0 of -1 means the element has no beginning on this line yet. One carried over from the
      // line above begins at the left edge of the aligned line.
      float x0 = -1.0f, x1 = 0.0f;
      bool starts = std::find(open_at_start.begin(), open_at_start.end(), el) != open_at_start.end();
      if (starts) x0 = shift;
      for (const Placed& p : line) {
        // The Open item includes the left margin, but the fragment starts at the border.
        if (p.item->element == el && p.item->kind == Item::Kind::Open)
          x0 = p.x + shift + el->layout().margin[3];
        if (p.item->element == el && p.item->kind == Item::Kind::Close)
          x1 = p.x + shift + p.item->width - el->layout().margin[1];
      }
      if (x0 < 0.0f) return;
      const bool closes = std::any_of(line.begin(), line.end(), [&](const Placed& p) {
        return p.item->element == el && p.item->kind == Item::Kind::Close;
      });
      // The element goes on to the next line, so its fragment runs to the end of this one.
      if (!closes) x1 = line_width + shift;
      FontFaceHandle* font = element_font(*el);
      const float asc = font != nullptr ? font->ascent() : above,
                  desc = font != nullptr ? font->descent() : below;
      const Element::Layout& l = el->layout();
      // The height comes from the element's own font plus its edges and does not alter the line.
      // Ascent 12, descent 4, padding 2 and border 1 give a top 15 above the baseline and a height
      // of 22.
      el->layout().fragments.push_back({x0, baseline - asc - l.padding[0] - l.border[0],
                                        std::max(0.0f, x1 - x0), asc + desc + vertical_edges(*el)});
      el->layout().layout_parent = &root;
      el->layout().laid_out = true;
    };
    // Elements open from before come first, then those opened here, each once, so an element gets
    // one fragment per line.
    Vector<Element*> seen;
    for (Element* el : open_at_start) seen.push_back(el);
    for (const Placed& p : line)
      if (p.item->kind == Item::Kind::Open &&
          std::find(seen.begin(), seen.end(), p.item->element) == seen.end())
        seen.push_back(p.item->element);
    for (Element* el : seen) fragment_for(el);
    widest = std::max(widest, line_width);
    // The next line starts at the bottom of this one.
    y = baseline + below;
    i = j;
  }
  // Inline elements: their box is the union of their fragments.
  for (Item& it : items)
    if (it.kind == Item::Kind::Open && !it.element->layout().fragments.empty()) {
      Element::Layout& l = it.element->layout();
      const InlineFragment& f = l.fragments.front();
      l.position = {f.x, f.y};
      float right = f.x + f.width, bottom = f.y + f.height;
      for (const InlineFragment& g : l.fragments) {
        right = std::max(right, g.x + g.width);
        bottom = std::max(bottom, g.y + g.height);
      }
      // The edges are taken off because the stored size is that of the content, and code that
      // needs the border box adds them again.
      l.content = {std::max(0.0f, right - f.x - horizontal_edges(*it.element)),
                   std::max(0.0f, bottom - f.y - vertical_edges(*it.element))};
    }
  // `y` counts from the top of the root's content box, so this is the lowest line reached; the
  // maximum keeps an earlier, larger value.
  root.layout().content_height = std::max(root.layout().content_height, y);
  (void)widest;
  return y - top;
}

bool block_level(const Element& c) {
  // An inline element that holds blocks is treated as a block itself, since its children cannot be
  // put into lines. An image never is, unless it is styled as a block.
  return !is_text(c) && display(c) != kNone && !out_of_flow(c) &&
         (display(c) == kBlock ||
          (display(c) == kInline && has_block_children(c) && c.GetTagName() != "img"));
}

// Lays out the children of a block container inside its content width;
// returns the height they take.
float layout_children(Element& e, float width, float height, Vector<AbsoluteBox>* absolutes, bool shrink) {
  // `y` is the lower edge of what has been placed so far, including the last block's bottom
  // margin.
  float y = 0.0f;
  float prev_margin = 0.0f;
  bool first_block = true;
  float extent = 0.0f;
  const auto& kids = e.children();
  size_t i = 0;
  while (i < kids.size()) {
    Element& c = *kids[i];
    if (!block_level(c)) {
      // A run of inline-level children: the lines of an anonymous block.
      const size_t start = i;
      while (i < kids.size() && !block_level(*kids[i])) ++i;
      Vector<Item> items;
      collect_items(e, start, i, items, width, absolutes, e, {0.0f, y});
      const float h = layout_lines(e, items, width, y);
      // White space between two blocks yields no line and a height of 0. Leaving prev_margin alone
      // then lets the margins around it still collapse.
      if (h > 0.0f) {
        y += h;
        prev_margin = 0.0f;
        first_block = false;
      }
      extent = std::max(extent, y);
      continue;
    }
    ++i;
    // A block child: margins between siblings collapse to the larger.
    resolve_edges(c, width);
    const float top_margin = c.layout().margin[0];
    // The previous bottom margin is already part of y, so only the excess is added. After a margin
    // of 10, a top margin of 16 adds 6 and one of 4 adds 0. The first block keeps its full top
    // margin, which does not collapse with the parent's.
    const float gap = first_block ? top_margin : std::max(prev_margin, top_margin) - prev_margin;
    c.layout().layout_parent = &e;
    // Set before layout_block, which may replace the left offset when the margins are auto.
    c.layout().position = {c.layout().margin[3], y + gap};
    layout_block(c, width, height, shrink, absolutes);
    const Element::Layout& l = c.layout();
    y += gap + l.content.y + vertical_edges(c);
    c.layout().position.y = y - l.content.y - vertical_edges(c);
    prev_margin = l.margin[2];
    // Added now and set against the next sibling's top margin in the next turn. After the last
    // child it stays part of the height.
    y += prev_margin;
    first_block = false;
    extent = std::max(extent, y);
  }
  return extent;
}

void finish_absolutes(Element& cb, Vector<AbsoluteBox>& boxes) {
  // Called only when cb has its final content size, because percentages and the right and bottom
  // offsets depend on it.
  for (const AbsoluteBox& box : boxes) layout_absolute(*box.element, cb, box.static_position);
}

void apply_relative(Element& e, float cbw, float cbh) {
  if (position_kind(e) != kRelative) return;
  Element::Layout& l = e.layout();
  // Left wins over right and top over bottom when both are given. Right and bottom move the box
  // the opposite way.
  if (!is_auto(e, Prop::Left))
    l.position.x += len(e, Prop::Left, cbw);
  else if (!is_auto(e, Prop::Right))
    l.position.x -= len(e, Prop::Right, cbw);
  if (!is_auto(e, Prop::Top))
    l.position.y += len(e, Prop::Top, cbh);
  else if (!is_auto(e, Prop::Bottom))
    l.position.y -= len(e, Prop::Bottom, cbh);
}

void layout_block(Element& e, float cbw, float cbh, bool shrink, Vector<AbsoluteBox>* absolutes) {
  Element::Layout& l = e.layout();
  resolve_edges(e, cbw);
  // Results of the previous pass would otherwise remain and be added to.
  l.runs.clear();
  l.fragments.clear();
  l.content_height = 0.0f;
  const float hedges = horizontal_edges(e), vedges = vertical_edges(e);
  float width;
  // A given width comes first, then shrink-to-fit, then filling the containing block.
  if (definite(e, Prop::Width, cbw)) {
    width = content_size(e, Prop::Width, cbw, hedges);
  } else if (shrink || display(e) == kInlineBlock) {
    // As wide as the unwrapped content, but no wider than the room available, where the content
    // then wraps.
    width = std::min(inline_run_width(e, cbw), std::max(0.0f, cbw - hedges - l.margin[1] - l.margin[3]));
  } else {
    width = std::max(0.0f, cbw - hedges - l.margin[1] - l.margin[3]);
  }
  width = clamp_width(e, width, cbw);
  // Auto side margins centre a block of fixed width.
  if (!shrink && display(e) == kBlock && definite(e, Prop::Width, cbw)) {
    const bool ml = is_auto(e, Prop::MarginLeft), mr = is_auto(e, Prop::MarginRight);
    // In a width of 500, a 200 wide block without edges leaves 300, so two auto margins get 150
    // each. If only the left one is auto, it takes what the right one leaves. A block wider than
    // its container gets 0 and starts at the left.
    const float free = cbw - width - hedges;
    if (ml && mr)
      l.margin[1] = l.margin[3] = std::max(0.0f, free * 0.5f);
    else if (ml)
      l.margin[3] = std::max(0.0f, free - l.margin[1]);
    // layout_children placed the block while its auto margin still counted as 0, so the left
    // position is set again.
    if (ml && l.layout_parent == e.GetParentNode()) l.position.x = l.margin[3];
  }
  const bool fixed_height = definite(e, Prop::Height, cbh);
  const float specified_height = fixed_height ? content_size(e, Prop::Height, cbh, vedges) : -1.0f;
  Vector<AbsoluteBox> own;
  // A positioned element is the containing block for the absolute boxes inside it. Any other
  // passes them up to the list of its nearest positioned ancestor.
  Vector<AbsoluteBox>* abs_list = positioned(e) ? &own : absolutes;
  l.content = {width, 0.0f};
  // Children get a height base only when this box has a definite height; -1 makes their percentage
  // heights automatic.
  const float used = layout_children(e, width, fixed_height ? clamp_height(e, specified_height, cbh) : -1.0f,
                                     abs_list, false);
  // layout_lines may already have recorded a lower edge here, so the larger value is kept.
  l.content_height = std::max(l.content_height, used);
  l.content.y = clamp_height(e, fixed_height ? specified_height : used, cbh);
  l.laid_out = true;
  // Has to follow the final content height, since bottom offsets are measured from it. Absolute
  // boxes do not add to the flow height.
  if (positioned(e)) finish_absolutes(e, own);
  apply_relative(e, cbw, cbh);
  // A scrolling box keeps its offset inside what its content allows.
  const float max_scroll = std::max(
      0.0f, l.content_height + l.padding[0] + l.padding[2] - (l.content.y + l.padding[0] + l.padding[2]));
  // The offset survives from one layout to the next, so it is pulled back when the content has
  // become shorter.
  e.scroll().y = std::clamp(e.scroll().y, 0.0f, max_scroll);
}

void layout_absolute(Element& e, Element& cb, Vector2f static_position) {
  const Element::Layout& cbl = cb.layout();
  // The containing block is the padding box.
  const float cbw = cbl.content.x + cbl.padding[1] + cbl.padding[3];
  const float cbh = cbl.content.y + cbl.padding[0] + cbl.padding[2];
  Element::Layout& l = e.layout();
  resolve_edges(e, cbw);
  const float hedges = horizontal_edges(e), vedges = vertical_edges(e);
  // Whether an offset was given has to be kept apart from its value, because auto also resolves to
  // 0.
  const bool has_left = !is_auto(e, Prop::Left), has_right = !is_auto(e, Prop::Right);
  const bool has_top = !is_auto(e, Prop::Top), has_bottom = !is_auto(e, Prop::Bottom);
  const float left = len(e, Prop::Left, cbw), right = len(e, Prop::Right, cbw);
  const float top = len(e, Prop::Top, cbh), bottom = len(e, Prop::Bottom, cbh);
  // A given width wins. With both left and right set, the box stretches between them: 10 and 20 in
  // a block of 400 leave 370, less edges and margins. Otherwise it shrinks to fit its content.
  float width;
  if (definite(e, Prop::Width, cbw))
    width = content_size(e, Prop::Width, cbw, hedges);
  else if (has_left && has_right)
    width = std::max(0.0f, cbw - left - right - hedges - l.margin[1] - l.margin[3]);
  else
    width = std::min(inline_run_width(e, cbw), std::max(0.0f, cbw - hedges - l.margin[1] - l.margin[3]));
  width = clamp_width(e, width, cbw);
  // Negative until a height or a pair of top and bottom offsets fixes it; the content decides
  // otherwise.
  float height = -1.0f;
  if (definite(e, Prop::Height, cbh))
    height = content_size(e, Prop::Height, cbh, vedges);
  else if (has_top && has_bottom)
    height = std::max(0.0f, cbh - top - bottom - vedges - l.margin[0] - l.margin[2]);
  // An absolute box is itself the containing block for the absolute boxes inside it.
  Vector<AbsoluteBox> own;
  l.runs.clear();
  l.fragments.clear();
  l.content_height = 0.0f;
  l.content = {width, 0.0f};
  l.layout_parent = &cb;
  const float used = layout_children(e, width, height, &own, false);
  l.content_height = std::max(l.content_height, used);
  l.content.y = clamp_height(e, height >= 0.0f ? height : used, cbh);
  l.laid_out = true;
  // The outer size is needed to place the box from the right or the bottom, so this comes after
  // its content has been laid out.
  const float outer_w = l.content.x + hedges + l.margin[1] + l.margin[3];
  const float outer_h = l.content.y + vedges + l.margin[0] + l.margin[2];
  // In the containing block's content box: its padding is outside it.
  float x = has_left ? left : has_right ? cbw - right - outer_w : static_position.x + cbl.padding[3];
  // Top wins over bottom. With neither, the box stays where the flow had reached; the padding is
  // added because offsets count from the padding box while the static position counts from the
  // content box.
  float y = has_top ? top : has_bottom ? cbh - bottom - outer_h : static_position.y + cbl.padding[0];
  // Back to content box coordinates, which place_tree expects. With left 0 and padding 10 the
  // position is -10, which is the inner edge of the border.
  l.position = {x + l.margin[3] - cbl.padding[3], y + l.margin[0] - cbl.padding[0]};
  finish_absolutes(e, own);
  const float max_scroll = std::max(0.0f, l.content_height - l.content.y);
  e.scroll().y = std::clamp(e.scroll().y, 0.0f, max_scroll);
}

}  // namespace

FontFaceHandle* element_font(const Element& e) {
  const ComputedStyle* s = e.style();
  // Null also comes back when no font is loaded, so callers have to check the result.
  if (s == nullptr) return nullptr;
  return find_font((*s)[Prop::FontFamily].text, (*s)[Prop::FontWeight].keyword,
                   (*s)[Prop::FontStyle].keyword == kItalic, s->font_size);
}

float resolve_length(const Length& l, float base, const Element& e, float fallback) {
  const ComputedStyle* s = e.style();
  // 16 pixels is the font size assumed for an element or document without a style.
  const float font = s != nullptr ? s->font_size : 16.0f;
  switch (l.unit) {
    case Unit::Px:
    case Unit::Number:
      return l.value;
    case Unit::Dp:
      return l.value * g_dp;
    case Unit::Em:
      return l.value * font;
    case Unit::Rem: {
      const ElementDocument* doc = e.GetOwnerDocument();
      // Root-relative units refer to the font size of the document element, whatever lies between.
      return l.value * (doc != nullptr && doc->style() != nullptr ? doc->style()->font_size : 16.0f);
    }
    case Unit::Percent:
      // A negative base means the size is not known, so the caller's fallback is used instead of a
      // negative length.
      return base >= 0.0f ? l.value * base / 100.0f : fallback;
    case Unit::Vw:
      // Relative to the context, not the parent: 5 of this unit in a width of 640 is 32 pixels.
      return l.value * float(g_viewport.x) / 100.0f;
    case Unit::Vh:
      return l.value * float(g_viewport.y) / 100.0f;
    case Unit::Auto:
    case Unit::None:
      return fallback;
  }
  return fallback;
}

bool clips_content(const Element& e) {
  // The style check must precede cs(), which dereferences it.
  if (is_text(e) || e.style() == nullptr) return false;
  // One axis that is not visible is enough to make the element count as clipping.
  return cs(e).keyword(Prop::OverflowX) != kVisible || cs(e).keyword(Prop::OverflowY) != kVisible;
}

void layout_document(ElementDocument& document, Vector2i viewport, float dp_ratio) {
  // Set before anything else, because resolving the margins just below may already read them.
  g_dp = dp_ratio;
  g_viewport = viewport;
  if (document.style() == nullptr) return;
  Element::Layout& l = document.layout();
  // Marks the root for place_tree, which then takes the position as it stands.
  l.layout_parent = nullptr;
  resolve_edges(document, float(viewport.x));
  l.position = {l.margin[3], l.margin[0]};
  // The document is positioned: it holds its absolute boxes itself.
  Vector<AbsoluteBox> own;
  const float vw = float(viewport.x), vh = float(viewport.y);
  const float hedges = horizontal_edges(document), vedges = vertical_edges(document);
  // Without a given width the document fills the viewport less its own margins, borders and
  // padding.
  float width = definite(document, Prop::Width, vw) ? content_size(document, Prop::Width, vw, hedges)
                                                    : std::max(0.0f, vw - hedges - l.margin[1] - l.margin[3]);
  width = clamp_width(document, width, vw);
  const bool fixed = definite(document, Prop::Height, vh);
  const float height = fixed ? content_size(document, Prop::Height, vh, vedges) : -1.0f;
  l.content = {width, 0.0f};
  l.content_height = 0.0f;
  const float used = layout_children(document, width, height, &own, false);
  l.content_height = std::max(l.content_height, used);
  // The height is settled before the absolute boxes are laid out against it.
  l.content.y = clamp_height(document, fixed ? height : used, vh);
  l.laid_out = true;
  finish_absolutes(document, own);
  // Last, since it needs the final position of every box, absolute ones included.
  place_tree(document);
}

void place_tree(Element& e) {
  // Goes from parents to children. A layout parent is an ancestor in the DOM, so its context
  // position is already set when a descendant reads it.
  Element::Layout& l = e.layout();
  const Element* p = l.layout_parent;
  if (p == nullptr) {
    l.absolute = l.position;
  } else {
    const Element::Layout& pl = p->layout();
    // The top left of the parent's content box, from which positions count. With the parent at
    // 100, border 1, padding 10, position 5 and a scroll of 30, the result is 100 + 11 + 5 - 30 =
    // 86.
    const Vector2f origin =
        pl.absolute + Vector2f{pl.border[3] + pl.padding[3], pl.border[0] + pl.padding[0]};
    Vector2f scroll;
    // Scrolling moves what a box holds, not the box; the offset applies to
    // every descendant whose layout runs through it.
    for (const Element* a = e.GetParentNode(); a != nullptr; a = a->GetParentNode()) {
      if (a == p) {
        // Only the layout parent's own offset is taken off here. Offsets of boxes further out are
        // already part of its context position and would count twice.
        if (clips_content(*a)) scroll = scroll + const_cast<Element*>(a)->scroll();
        break;
      }
    }
    l.absolute = origin + l.position - scroll;
  }
  for (const auto& child : e.children()) place_tree(*child);
}

}  // namespace Rml
