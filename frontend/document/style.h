// The document layer's style sheets: property values, the sheet parser,
// selectors and the cascade that gives each element its ComputedStyle.
// Private to frontend/document/.
#pragma once

#include "frontend/document/rml.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace Rml {

enum class Unit : uint8_t { Auto, None, Px, Dp, Em, Rem, Percent, Vw, Vh, Number };

struct Length {
  float value = 0.0f;
  Unit unit = Unit::Px;
  bool operator==(const Length&) const = default;
};

enum class Prop : uint8_t {
  Display,
  Position,
  Left,
  Top,
  Right,
  Bottom,
  Width,
  Height,
  MinWidth,
  MinHeight,
  MaxWidth,
  MaxHeight,
  MarginTop,
  MarginRight,
  MarginBottom,
  MarginLeft,
  PaddingTop,
  PaddingRight,
  PaddingBottom,
  PaddingLeft,
  BorderTopWidth,
  BorderRightWidth,
  BorderBottomWidth,
  BorderLeftWidth,
  BorderTopColor,
  BorderRightColor,
  BorderBottomColor,
  BorderLeftColor,
  BorderTopLeftRadius,
  BorderTopRightRadius,
  BorderBottomRightRadius,
  BorderBottomLeftRadius,
  BackgroundColor,
  Color,
  ImageColor,
  FontFamily,
  FontSize,
  FontWeight,
  FontStyle,
  LineHeight,
  TextAlign,
  WhiteSpace,
  OverflowX,
  OverflowY,
  Visibility,
  Opacity,
  Decorator,
  Filter,
  ZIndex,
  BoxSizing,
  VerticalAlign,
  PointerEvents,
  Count
};
inline constexpr size_t kPropCount = size_t(Prop::Count);

enum Keyword : int {
  kNone = 0,
  kBlock,
  kInline,
  kInlineBlock,  // display
  kStatic = 10,
  kRelative,
  kAbsolute,
  kFixed,  // position
  kLeft = 20,
  kCenter,
  kRight,  // text-align
  kNormal = 30,
  kNowrap,
  kPre,  // white-space
  kVisible = 40,
  kHidden,
  kAuto,
  kScroll,       // overflow, visibility
  kItalic = 50,  // font-style (kNormal)
  kContentBox = 60,
  kBorderBox,  // box-sizing
  kBaseline = 70,
  kMiddle,
  kTop,
  kBottom,  // vertical-align
};

// A gradient or image painted over an element's padding box.
struct DecoratorLayer {
  enum class Kind { LinearGradient, RadialGradient, ConicGradient, Image } kind = Kind::Image;
  bool repeating = false;
  float angle = 180.0f;  // degrees; linear: the direction, conic: the start
  struct Stop {
    Colourb colour;
    std::optional<Length> position;
  };
  Vector<Stop> stops;
  String source;  // image
};

struct FilterFunction {
  String name;  // the render interface's filter name
  float value = 1.0f;
  Vector2f offset;
  Colourb colour{0, 0, 0, 255};
};

struct Value {
  enum class Kind : uint8_t {
    Unset,
    Length,
    Colour,
    Keyword,
    Text,
    Number,
    Decorators,
    Filters
  } kind = Kind::Unset;
  Length length;
  Colourb colour;
  int keyword = 0;
  float number = 0.0f;
  String text;
  std::shared_ptr<const Vector<DecoratorLayer>> decorators;
  std::shared_ptr<const Vector<FilterFunction>> filters;
};

struct Declaration {
  Prop prop;
  Value value;
  bool important = false;
};

// Parses one property as a sheet or an inline style writes it, shorthands
// expanded; false for an unknown name or a value that does not parse.
bool parse_property(std::string_view name, std::string_view value, Vector<Declaration>& out);
std::optional<Colourb> parse_colour(std::string_view text);
const char* property_name(Prop prop);

struct Compound {
  String tag;  // empty or "*": any
  String id;
  Vector<String> classes;
  Vector<String> pseudos;
};

struct Selector {
  Vector<Compound> parts;  // left to right
  String combinators;      // between parts: ' ' descendant, '>' child
  uint32_t specificity = 0;
};

struct Rule {
  Vector<Selector> selectors;
  Vector<Declaration> declarations;
  uint32_t order = 0;
};

struct StyleSheet {
  Vector<Rule> rules;
  String source;  // for paths inside it (decorator images)
};

// Null with one log line when the text is not a style sheet; unknown
// properties inside a sound sheet are skipped.
std::shared_ptr<StyleSheet> parse_style_sheet(std::string_view text, const String& source);
bool parse_selector(std::string_view text, Selector& out);
bool selector_matches(const Selector& selector, const Element& element);

// Every property of one element after the cascade, inheritance and the
// resolution of font-relative units.
struct ComputedStyle {
  std::array<Value, kPropCount> values;
  String decorator_source;   // the sheet or document its decorator came from
  float font_size = 16.0f;   // px
  float line_height = 0.0f;  // px; 0: the font's own
  const Value& operator[](Prop prop) const { return values[size_t(prop)]; }
  int keyword(Prop prop) const { return values[size_t(prop)].keyword; }
};

// Restyles every element of the document (documents are small: the whole
// tree each time something changed).
void compute_document_style(ElementDocument& document, float dp_ratio, Vector2i viewport);

}  // namespace Rml
