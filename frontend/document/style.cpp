// The style sheet parser, the property table, selectors and the cascade.
#include "frontend/document/style.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Rml {
namespace {

// Selects which branch of parse_value reads a property's text. Length and LengthOrNumber share a
// branch and differ in a number without a unit: "2" is 2px for the first and the multiplier 2 for
// the second.
enum class Type : uint8_t { Keyword, Length, Colour, Number, LengthOrNumber, Text, Decorators, Filters };

// Maps a word a sheet may write to the integer the layout sees. Several words may share one value:
// "flex" becomes kBlock and "justify" becomes kLeft.
struct KeywordName {
  const char* name;
  int value;
};

// The names must be lower case, because lookups lower the sheet's text and then compare exactly.
// The initial text goes through the same parse_value as text from a sheet, so it has to fit the
// row's type.
struct PropRow {
  Prop prop;
  const char* name;
  Type type;
  bool inherited;
  const char* initial;
  std::initializer_list<KeywordName> keywords = {};
};

// Shared by overflow-x and overflow-y. Copying an initializer_list copies only a reference to its
// array, so both rows point at this one, which lives as long as the program.
const std::initializer_list<KeywordName> kOverflow = {
    {"visible", kVisible}, {"hidden", kHidden}, {"auto", kAuto}, {"scroll", kScroll}};

// One row per property: its name, value type, whether children inherit it
// and the initial value as a sheet would write it.
const PropRow kProps[] = {
    {Prop::Display,
     "display",
     Type::Keyword,
     false,
     "inline",
     {{"none", kNone},
      {"block", kBlock},
      {"inline", kInline},
      {"inline-block", kInlineBlock},
      {"flex", kBlock}}},
    {Prop::Position,
     "position",
     Type::Keyword,
     false,
     "static",
     {{"static", kStatic}, {"relative", kRelative}, {"absolute", kAbsolute}, {"fixed", kFixed}}},
    {Prop::Left, "left", Type::Length, false, "auto"},
    {Prop::Top, "top", Type::Length, false, "auto"},
    {Prop::Right, "right", Type::Length, false, "auto"},
    {Prop::Bottom, "bottom", Type::Length, false, "auto"},
    {Prop::Width, "width", Type::Length, false, "auto"},
    {Prop::Height, "height", Type::Length, false, "auto"},
    {Prop::MinWidth, "min-width", Type::Length, false, "0px"},
    {Prop::MinHeight, "min-height", Type::Length, false, "0px"},
    {Prop::MaxWidth, "max-width", Type::Length, false, "none"},
    {Prop::MaxHeight, "max-height", Type::Length, false, "none"},
    {Prop::MarginTop, "margin-top", Type::Length, false, "0px"},
    {Prop::MarginRight, "margin-right", Type::Length, false, "0px"},
    {Prop::MarginBottom, "margin-bottom", Type::Length, false, "0px"},
    {Prop::MarginLeft, "margin-left", Type::Length, false, "0px"},
    {Prop::PaddingTop, "padding-top", Type::Length, false, "0px"},
    {Prop::PaddingRight, "padding-right", Type::Length, false, "0px"},
    {Prop::PaddingBottom, "padding-bottom", Type::Length, false, "0px"},
    {Prop::PaddingLeft, "padding-left", Type::Length, false, "0px"},
    {Prop::BorderTopWidth, "border-top-width", Type::Length, false, "0px"},
    {Prop::BorderRightWidth, "border-right-width", Type::Length, false, "0px"},
    {Prop::BorderBottomWidth, "border-bottom-width", Type::Length, false, "0px"},
    {Prop::BorderLeftWidth, "border-left-width", Type::Length, false, "0px"},
    {Prop::BorderTopColor, "border-top-color", Type::Colour, false, "black"},
    {Prop::BorderRightColor, "border-right-color", Type::Colour, false, "black"},
    {Prop::BorderBottomColor, "border-bottom-color", Type::Colour, false, "black"},
    {Prop::BorderLeftColor, "border-left-color", Type::Colour, false, "black"},
    {Prop::BorderTopLeftRadius, "border-top-left-radius", Type::Length, false, "0px"},
    {Prop::BorderTopRightRadius, "border-top-right-radius", Type::Length, false, "0px"},
    {Prop::BorderBottomRightRadius, "border-bottom-right-radius", Type::Length, false, "0px"},
    {Prop::BorderBottomLeftRadius, "border-bottom-left-radius", Type::Length, false, "0px"},
    {Prop::BackgroundColor, "background-color", Type::Colour, false, "transparent"},
    {Prop::Color, "color", Type::Colour, true, "white"},
    {Prop::ImageColor, "image-color", Type::Colour, false, "white"},
    {Prop::FontFamily, "font-family", Type::Text, true, ""},
    {Prop::FontSize, "font-size", Type::Length, true, "16px"},
    {Prop::FontWeight,
     "font-weight",
     Type::Keyword,
     true,
     "normal",
     {{"normal", 400},
      {"bold", 700},
      {"100", 100},
      {"200", 200},
      {"300", 300},
      {"400", 400},
      {"500", 500},
      {"600", 600},
      {"700", 700},
      {"800", 800},
      {"900", 900}}},
    {Prop::FontStyle,
     "font-style",
     Type::Keyword,
     true,
     "normal",
     {{"normal", kNormal}, {"italic", kItalic}}},
    {Prop::LineHeight, "line-height", Type::LengthOrNumber, true, "1.2"},
    {Prop::TextAlign,
     "text-align",
     Type::Keyword,
     true,
     "left",
     {{"left", kLeft}, {"center", kCenter}, {"right", kRight}, {"justify", kLeft}}},
    {Prop::WhiteSpace,
     "white-space",
     Type::Keyword,
     true,
     "normal",
     {{"normal", kNormal}, {"nowrap", kNowrap}, {"pre", kPre}}},
    {Prop::OverflowX, "overflow-x", Type::Keyword, false, "visible", kOverflow},
    {Prop::OverflowY, "overflow-y", Type::Keyword, false, "visible", kOverflow},
    {Prop::Visibility,
     "visibility",
     Type::Keyword,
     true,
     "visible",
     {{"visible", kVisible}, {"hidden", kHidden}}},
    {Prop::Opacity, "opacity", Type::Number, false, "1"},
    {Prop::Decorator, "decorator", Type::Decorators, false, "none"},
    {Prop::Filter, "filter", Type::Filters, false, "none"},
    {Prop::ZIndex, "z-index", Type::Number, false, "0"},
    {Prop::BoxSizing,
     "box-sizing",
     Type::Keyword,
     false,
     "content-box",
     {{"content-box", kContentBox}, {"border-box", kBorderBox}}},
    {Prop::VerticalAlign,
     "vertical-align",
     Type::Keyword,
     false,
     "baseline",
     {{"baseline", kBaseline}, {"middle", kMiddle}, {"top", kTop}, {"bottom", kBottom}}},
    {Prop::PointerEvents, "pointer-events", Type::Keyword, true, "auto", {{"auto", kAuto}, {"none", kNone}}},
};
// Checks the number of rows but not their order. property_name indexes the table by the Prop
// value, so a new property needs its row at the same position as its enumerator.
static_assert(std::size(kProps) == kPropCount);

// Exact, case-sensitive search that returns null for an unknown name. Shorthands such as "margin"
// have no row, so parse_property has to expand them before it gets here.
const PropRow* find_prop(std::string_view name) {
  for (const PropRow& row : kProps)
    if (name == row.name) return &row;
  return nullptr;
}

// The result is a view into the same buffer, which parse_style_sheet relies on when it turns a
// declaration's address back into a line number. The casts matter because std::isspace is
// undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Returns a new string, so a view taken from the result is valid only while that string is kept.
// Callers that go on to slice the text hold it in a local first.
String lower(std::string_view s) {
  String out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits at top-level separators (whitespace, or `sep`), parentheses kept whole.
Vector<std::string_view> split_top(std::string_view s, char sep) {
  Vector<std::string_view> out;
  // Counts open parentheses, so "rgb(1, 2, 3), red" split at ',' gives two parts and not four.
  int depth = 0;
  size_t start = 0;
  auto flush = [&](size_t end) {
    // Empty pieces are dropped: a trailing ';' or a run of spaces adds nothing, and the number of
    // parts is the number of values really written.
    std::string_view part = trim(s.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(') ++depth;
    // A stray ')' must not take the depth below zero, or the depth == 0 test would fail for the
    // text that follows and stop it from being split.
    if (c == ')' && depth > 0) --depth;
    // A `sep` of ' ' stands for any whitespace, so values broken over tabs or lines split too. Any
    // other separator is compared literally.
    const bool split =
        depth == 0 && (sep == ' ' ? std::isspace(static_cast<unsigned char>(c)) != 0 : c == sep);
    if (split) {
      flush(i);
      start = i + 1;
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  flush(s.size());
  return out;
}

// Reads the longest numeric prefix and hands back what follows as `rest`, a view into `s`: "12px"
// gives 12 and "px". In "2em" the 'e' has no exponent digits after it, so from_chars stops at 2
// and leaves "em". The caller decides which remainders are allowed.
bool parse_number(std::string_view s, float& out, std::string_view& rest) {
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, out);
  // from_chars also reads "inf" and "nan"; refusing them here keeps non-finite values out of
  // lengths, colours and filters. `out` may already have been written when this returns false.
  if (ec != std::errc() || !std::isfinite(out)) return false;
  rest = std::string_view(ptr, size_t(end - ptr));
  return true;
}

// Gives nullopt for text that is not a length, which set_border also uses as a test for whether a
// word is a width. The words "auto" and "normal" both become Unit::Auto, so "line-height: normal"
// arrives in style_element as Auto.
std::optional<Length> parse_length(std::string_view text, bool bare_number_is_number = false) {
  // `unit` below is a view into this string, so the lowered copy has to stay alive until the unit
  // has been compared.
  const String s = lower(trim(text));
  if (s == "auto" || s == "normal") return Length{0.0f, Unit::Auto};
  if (s == "none") return Length{0.0f, Unit::None};
  float v = 0.0f;
  std::string_view unit;
  if (!parse_number(s, v, unit)) return std::nullopt;
  static const struct {
    const char* name;
    Unit unit;
  } kUnits[] = {{"px", Unit::Px},     {"dp", Unit::Dp}, {"em", Unit::Em}, {"rem", Unit::Rem},
                {"%", Unit::Percent}, {"vw", Unit::Vw}, {"vh", Unit::Vh}, {"deg", Unit::Number}};
  // A bare number is pixels unless the caller asks for a multiplier: "1.2" is 1.2px for a width
  // and Unit::Number 1.2 for line-height.
  if (unit.empty()) return Length{v, bare_number_is_number ? Unit::Number : Unit::Px};
  // The whole remainder has to equal a unit name, so "12pxx" and "12 px" are both refused. Degrees
  // keep their number unchanged under Unit::Number.
  for (const auto& u : kUnits)
    if (unit == u.name) return Length{v, u.unit};
  return std::nullopt;
}

struct NamedColour {
  const char* name;
  Colourb colour;
};
// Channels are red, green, blue, alpha. parse_colour lowers its input before searching, so the
// names here have to be lower case.
constexpr NamedColour kNamedColours[] = {
    {"transparent", {0, 0, 0, 0}},  {"black", {0, 0, 0, 255}},       {"white", {255, 255, 255, 255}},
    {"red", {255, 0, 0, 255}},      {"green", {0, 128, 0, 255}},     {"lime", {0, 255, 0, 255}},
    {"blue", {0, 0, 255, 255}},     {"yellow", {255, 255, 0, 255}},  {"cyan", {0, 255, 255, 255}},
    {"aqua", {0, 255, 255, 255}},   {"magenta", {255, 0, 255, 255}}, {"fuchsia", {255, 0, 255, 255}},
    {"gray", {128, 128, 128, 255}}, {"grey", {128, 128, 128, 255}},  {"silver", {192, 192, 192, 255}},
    {"maroon", {128, 0, 0, 255}},   {"olive", {128, 128, 0, 255}},   {"navy", {0, 0, 128, 255}},
    {"purple", {128, 0, 128, 255}}, {"teal", {0, 128, 128, 255}},    {"orange", {255, 165, 0, 255}},
    {"gold", {255, 215, 0, 255}},   {"brown", {165, 42, 42, 255}},   {"beige", {245, 245, 220, 255}},
};

// Returns -1 for a character that is no hex digit. parse_colour tests every character with it
// before doing arithmetic on the digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Vector<DecoratorLayer>> parse_decorators(std::string_view text);
std::optional<Vector<FilterFunction>> parse_filters(std::string_view text);

// "name(args)": the name and the argument text.
bool function_call(std::string_view s, std::string_view& name, std::string_view& args) {
  // Takes the first '(' and requires ')' as the last character, so `open` is at most size - 2 and
  // the length below cannot wrap. For "rgb(1,2)" the size is 8 and open is 3, which leaves 3
  // characters: "1,2". Nested calls stay whole inside `args`.
  const size_t open = s.find('(');
  if (open == std::string_view::npos || s.empty() || s.back() != ')') return false;
  name = trim(s.substr(0, open));
  args = s.substr(open + 1, s.size() - open - 2);
  return !name.empty();
}

// Reads one longhand value according to its row. On success `kind` names the one member that was
// filled; nullopt makes set_one drop the declaration, so an earlier valid one stays in force.
std::optional<Value> parse_value(const PropRow& row, std::string_view text) {
  Value value;
  text = trim(text);
  switch (row.type) {
    case Type::Keyword: {
      // The entire text has to be one of the row's words; "block important" or an unlisted word is
      // refused.
      const String s = lower(text);
      for (const KeywordName& k : row.keywords)
        if (s == k.name) {
          value.kind = Value::Kind::Keyword;
          value.keyword = k.value;
          return value;
        }
      return std::nullopt;
    }
    case Type::Length:
    case Type::LengthOrNumber: {
      const auto length = parse_length(text, row.type == Type::LengthOrNumber);
      if (!length) return std::nullopt;
      value.kind = Value::Kind::Length;
      value.length = *length;
      return value;
    }
    case Type::Colour: {
      const auto colour = parse_colour(text);
      if (!colour) return std::nullopt;
      value.kind = Value::Kind::Colour;
      value.colour = *colour;
      return value;
    }
    case Type::Number: {
      float v = 0.0f;
      std::string_view rest;
      // Only a plain number or a percentage passes, so "0.5" and "50%" both give an opacity of 0.5
      // while "2px" is refused.
      if (!parse_number(text, v, rest) || !(rest.empty() || rest == "%")) return std::nullopt;
      value.kind = Value::Kind::Number;
      value.number = rest == "%" ? v / 100.0f : v;
      return value;
    }
    case Type::Text: {
      String s(text);
      std::erase(s, '"');
      std::erase(s, '\'');
      value.kind = Value::Kind::Text;
      // Keeps the first family of a list, unquoted and in lower case: "\"Open Sans\", Arial" gives
      // "open sans". The view from trim points into a temporary that lives until the end of this
      // statement, by which time lower has copied it.
      value.text = lower(trim(s.substr(0, s.find(','))));
      return value;
    }
    case Type::Decorators: {
      auto layers = parse_decorators(text);
      if (!layers) return std::nullopt;
      value.kind = Value::Kind::Decorators;
      // "none" parses to an empty list and leaves the pointer null, which is what style_element
      // tests to set has_decorator_. A shared, const list lets the cascade copy a Value from
      // element to element without copying the layers.
      if (!layers->empty())
        value.decorators = std::make_shared<const Vector<DecoratorLayer>>(std::move(*layers));
      return value;
    }
    case Type::Filters: {
      auto filters = parse_filters(text);
      if (!filters) return std::nullopt;
      value.kind = Value::Kind::Filters;
      // Same convention as for decorators: a null pointer means no filter, and has_filter_ is
      // derived from it.
      if (!filters->empty())
        value.filters = std::make_shared<const Vector<FilterFunction>>(std::move(*filters));
      return value;
    }
  }
  return std::nullopt;
}

// Reads an optional direction followed by at least one colour stop. Anything that does not fit
// gives nullopt, and parse_decorators then refuses the whole list.
std::optional<DecoratorLayer> parse_gradient(std::string_view name, std::string_view args) {
  DecoratorLayer layer;
  String n = lower(name);
  if (n.starts_with("repeating-")) {
    layer.repeating = true;
    // Ten is the length of "repeating-"; what remains is compared with the plain gradient names.
    n = n.substr(10);
  }
  if (n == "linear-gradient")
    layer.kind = DecoratorLayer::Kind::LinearGradient;
  else if (n == "radial-gradient")
    layer.kind = DecoratorLayer::Kind::RadialGradient;
  else if (n == "conic-gradient")
    layer.kind = DecoratorLayer::Kind::ConicGradient;
  else
    return std::nullopt;
  // Commas inside rgb(...) do not split, so each part is either the direction or one whole stop.
  Vector<std::string_view> parts = split_top(args, ',');
  size_t first = 0;
  if (!parts.empty()) {
    const String head = lower(parts[0]);
    static const struct {
      const char* text;
      float angle;
    } kDirections[] = {{"to top", 0}, {"to right", 90}, {"to bottom", 180}, {"to left", 270}};
    // Records whether the first part is a direction and not a stop. The tests below run in turn
    // until one claims it; if none does, `first` stays 0 and the part is read as a colour.
    bool direction = false;
    for (const auto& d : kDirections)
      if (head == d.text) layer.angle = d.angle, direction = true;
    float v = 0.0f;
    std::string_view rest;
    if (!direction && parse_number(head, v, rest) && (rest == "deg" || rest == "rad" || rest == "turn")) {
      // The angle is kept in degrees: 0.25turn gives 0.25 * 360 = 90, and a radian is about 57.3.
      // A number without a unit does not count as a direction.
      layer.angle = rest == "deg" ? v : rest == "rad" ? v * 57.29578f : v * 360.0f;
      direction = true;
    }
    if (!direction && head.starts_with("from ")) {
      if (parse_number(trim(std::string_view(head).substr(5)), v, rest) && rest == "deg") layer.angle = v;
      direction = true;
    }
    // A shape word is recognised so that it is not taken for a colour, but the layer does not
    // record it.
    if (!direction && (head == "circle" || head == "ellipse" || head.starts_with("circle ") ||
                       head.starts_with("ellipse ")))
      direction = true;
    if (direction) first = 1;
  }
  for (size_t i = first; i < parts.size(); ++i) {
    // Splitting at top-level spaces keeps "rgb(0, 0, 0) 10px" as two words, a colour and a
    // position. A stop with more than two words refuses the gradient.
    Vector<std::string_view> words = split_top(parts[i], ' ');
    if (words.empty() || words.size() > 2) return std::nullopt;
    const auto colour = parse_colour(words[0]);
    if (!colour) return std::nullopt;
    // The position stays nullopt when none is written, which keeps "no position" distinct from a
    // position of 0.
    DecoratorLayer::Stop stop{*colour, std::nullopt};
    if (words.size() == 2) {
      const auto position = parse_length(words[1]);
      if (!position) return std::nullopt;
      stop.position = *position;
    }
    layer.stops.push_back(stop);
  }
  if (layer.stops.empty()) return std::nullopt;
  return layer;
}

std::optional<Vector<DecoratorLayer>> parse_decorators(std::string_view text) {
  Vector<DecoratorLayer> layers;
  // An empty list is a successful result and means "no decorator"; nullopt means the text was not
  // understood. parse_value treats the two differently.
  if (lower(trim(text)) == "none") return layers;
  for (std::string_view part : split_top(text, ',')) {
    std::string_view name, args;
    // One layer that cannot be read refuses all of them, so a declaration is never applied with
    // only some of its layers.
    if (!function_call(part, name, args)) return std::nullopt;
    if (lower(name) == "image") {
      DecoratorLayer layer;
      // The path loses its surrounding spaces and its quotes but keeps its case, unlike names and
      // keywords.
      String src(trim(args));
      std::erase(src, '"');
      std::erase(src, '\'');
      layer.source = src;
      layers.push_back(std::move(layer));
      continue;
    }
    auto gradient = parse_gradient(name, args);
    if (!gradient) return std::nullopt;
    layers.push_back(std::move(*gradient));
  }
  return layers;
}

// Filters are separated by spaces where decorators use commas: "blur(4px) opacity(50%)" gives two.
// As with decorators, one bad entry refuses the list and "none" is an empty success.
std::optional<Vector<FilterFunction>> parse_filters(std::string_view text) {
  Vector<FilterFunction> filters;
  if (lower(trim(text)) == "none") return filters;
  for (std::string_view part : split_top(text, ' ')) {
    std::string_view name, args;
    if (!function_call(part, name, args)) return std::nullopt;
    FilterFunction f;
    f.name = lower(name);
    Vector<std::string_view> words = split_top(args, ' ');
    // Brings an argument to a plain number: 50% becomes 0.5, and 180deg becomes about 3.1416
    // because angles end up in radians. Values in px, dp and rad are taken as written, with no dp
    // scaling at this point. `out` is untouched on failure.
    auto amount = [&](std::string_view w, float& out) {
      float v = 0.0f;
      std::string_view rest;
      if (!parse_number(w, v, rest)) return false;
      if (rest == "%")
        v /= 100.0f;
      else if (rest == "deg")
        v *= 0.017453292f;
      else if (rest == "turn")
        v *= 6.2831853f;
      else if (!(rest.empty() || rest == "px" || rest == "dp" || rest == "rad"))
        return false;
      out = v;
      return true;
    };
    if (f.name == "drop-shadow") {
      // A colour anywhere, then offset x, offset y and an optional sigma.
      Vector<float> numbers;
      for (std::string_view w : words) {
        float v = 0.0f;
        // The number is tried first and the colour second, so the order of the words is free.
        // "drop-shadow(#000 2px 3px 4px)" gives a black colour, offset 2, 3 and value 4; without
        // the last number the value is 0.
        if (amount(w, v))
          numbers.push_back(v);
        else if (auto colour = parse_colour(w))
          f.colour = *colour;
        else
          return std::nullopt;
      }
      if (numbers.size() < 2 || numbers.size() > 3) return std::nullopt;
      f.offset = {numbers[0], numbers[1]};
      f.value = numbers.size() == 3 ? numbers[2] : 0.0f;
    } else {
      static const char* const kNames[] = {"blur",      "opacity", "brightness", "contrast", "invert",
                                           "grayscale", "sepia",   "hue-rotate", "saturate"};
      if (std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return f.name == n; }) ==
          std::end(kNames))
        return std::nullopt;
      if (words.size() > 1 || (words.size() == 1 && !amount(words[0], f.value))) return std::nullopt;
      // An empty argument list takes a default: 0 for blur() and hue-rotate(), 1 for the other
      // names. The || binds tighter than ?:, so both names share the 0.
      if (words.empty()) f.value = f.name == "blur" || f.name == "hue-rotate" ? 0.0f : 1.0f;
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

// The single place where a longhand becomes a Declaration. It appends only after the value has
// parsed, so a false return leaves `out` as it was.
bool set_one(const char* name, std::string_view value, Vector<Declaration>& out) {
  const PropRow* row = find_prop(name);
  if (row == nullptr) return false;
  const auto parsed = parse_value(*row, value);
  if (!parsed) return false;
  out.push_back({row->prop, *parsed});
  return true;
}

// 1 to 4 values for top, right, bottom, left (or the four corners).
bool set_sides(const char* const names[4], std::string_view value, Vector<Declaration>& out) {
  const Vector<std::string_view> parts = split_top(value, ' ');
  if (parts.empty() || parts.size() > 4) return false;
  // The row is the number of values minus one, the column is the side, and the entry says which
  // value that side takes. "1px 2px 3px" uses row 2, {0, 1, 2, 1}: top 1px, right 2px, bottom 3px,
  // left 2px.
  const size_t pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  const size_t n = parts.size() - 1;
  // Collected apart and copied over at the end, so one bad value drops the whole shorthand and
  // does not leave some sides set.
  Vector<Declaration> sides;
  for (int i = 0; i < 4; ++i)
    if (!set_one(names[i], parts[pick[n][i]], sides)) return false;
  out.insert(out.end(), sides.begin(), sides.end());
  return true;
}

// "border" and its sides: a width, a style word and a colour in any order.
bool set_border(const Vector<int>& sides, std::string_view value, Vector<Declaration>& out) {
  // Both arrays are indexed by side: 0 top, 1 right, 2 bottom, 3 left. parse_property passes those
  // numbers in `sides`.
  static const char* const kWidths[] = {"border-top-width", "border-right-width", "border-bottom-width",
                                        "border-left-width"};
  static const char* const kColours[] = {"border-top-color", "border-right-color", "border-bottom-color",
                                         "border-left-color"};
  std::optional<String> width, colour;
  for (std::string_view word : split_top(value, ' ')) {
    const String w = lower(word);
    // This test has to precede parse_length, which reads "none" as Unit::None; a border of "none"
    // should be a width of zero.
    if (w == "none" || w == "hidden")
      width = "0px";
    else if (w == "solid" || w == "dashed" || w == "dotted" || w == "double")
      continue;
    else if (parse_length(w))
      width = w;
    else if (parse_colour(w))
      colour = String(word);
    else
      return false;
  }
  // A part that was not written adds no declaration: "border: red" changes the four colours and
  // leaves the widths to other rules. The words were already accepted by the parsers set_one uses,
  // so it does not fail halfway through the sides.
  for (int side : sides) {
    if (width && !set_one(kWidths[side], *width, out)) return false;
    if (colour && !set_one(kColours[side], *colour, out)) return false;
  }
  // A style word alone, as in "border: solid", declares nothing and counts as not understood.
  return width.has_value() || colour.has_value();
}

}  // namespace

// Direct indexing, with no search: it holds only while the rows of kProps follow the order of
// Prop.
const char* property_name(Prop prop) { return kProps[size_t(prop)].name; }

std::optional<Colourb> parse_colour(std::string_view text) {
  const String s = lower(trim(text));
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') {
    const std::string_view hex = std::string_view(s).substr(1);
    // All characters are checked first, so the two lambdas below never compute with the -1 of
    // hex_digit.
    for (char c : hex)
      if (hex_digit(c) < 0) return std::nullopt;
    // Doubles a short digit, as 17 is 0x11: 'f' gives 15 * 17 = 255 and '8' gives 136, or 0x88.
    // "#f80" and "#ff8800" are therefore the same colour.
    auto nib = [&](size_t i) { return byte(hex_digit(hex[i]) * 17); };
    auto pair = [&](size_t i) { return byte(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1])); };
    if (hex.size() == 3) return Colourb{nib(0), nib(1), nib(2), 255};
    if (hex.size() == 4) return Colourb{nib(0), nib(1), nib(2), nib(3)};
    if (hex.size() == 6) return Colourb{pair(0), pair(2), pair(4), 255};
    if (hex.size() == 8) return Colourb{pair(0), pair(2), pair(4), pair(6)};
    return std::nullopt;
  }
  std::string_view name, args;
  if (function_call(s, name, args)) {
    if (name != "rgb" && name != "rgba") return std::nullopt;
    // Channels have to be separated by commas; "rgb(1 2 3)" stays one part and is refused by the
    // count.
    Vector<std::string_view> parts = split_top(args, ',');
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    // Alpha starts at 255, so a colour with three parts is opaque.
    float v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string_view rest;
      if (!parse_number(parts[i], v[i], rest)) return std::nullopt;
      // A percentage is a share of 255, for alpha too: 20% gives 51.
      if (rest == "%")
        v[i] = v[i] * 2.55f;
      else if (!rest.empty())
        return std::nullopt;
      // An alpha written as a fraction (0.5) means 0..1; as a whole number, 0..255.
      else if (i == 3 && parts[i].find('.') != std::string_view::npos)
        v[i] *= 255.0f;
    }
    // Clamped before the conversion to a byte, so 300 becomes 255 and -5 becomes 0 where a bare
    // cast would wrap.
    auto clamp = [](float f) { return byte(std::lround(std::clamp(f, 0.0f, 255.0f))); };
    return Colourb{clamp(v[0]), clamp(v[1]), clamp(v[2]), clamp(v[3])};
  }
  for (const NamedColour& named : kNamedColours)
    if (s == named.name) return named.colour;
  return std::nullopt;
}

// Entry point for one declaration, from a sheet or from inline properties. Appends one entry per
// longhand, so "margin: 0" adds four, and a false return leaves `out` unchanged. Names are
// case-insensitive.
bool parse_property(std::string_view raw_name, std::string_view value, Vector<Declaration>& out) {
  const String name = lower(trim(raw_name));
  value = trim(value);
  if (value.empty()) return false;
  static const char* const kMargins[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
  static const char* const kPaddings[] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
  static const char* const kWidths[] = {"border-top-width", "border-right-width", "border-bottom-width",
                                        "border-left-width"};
  static const char* const kColours[] = {"border-top-color", "border-right-color", "border-bottom-color",
                                         "border-left-color"};
  // Corners run clockwise from the top left. set_sides applies its table to them as it does to
  // sides, so two values pair up the opposite corners.
  static const char* const kRadii[] = {"border-top-left-radius", "border-top-right-radius",
                                       "border-bottom-right-radius", "border-bottom-left-radius"};
  if (name == "margin") return set_sides(kMargins, value, out);
  if (name == "padding") return set_sides(kPaddings, value, out);
  if (name == "border-width") return set_sides(kWidths, value, out);
  if (name == "border-color") return set_sides(kColours, value, out);
  if (name == "border-radius") return set_sides(kRadii, value, out);
  if (name == "border") return set_border({0, 1, 2, 3}, value, out);
  if (name == "border-top") return set_border({0}, value, out);
  if (name == "border-right") return set_border({1}, value, out);
  if (name == "border-bottom") return set_border({2}, value, out);
  if (name == "border-left") return set_border({3}, value, out);
  if (name == "overflow") {
    const Vector<std::string_view> parts = split_top(value, ' ');
    if (parts.empty() || parts.size() > 2) return false;
    Vector<Declaration> both;
    // With a single value parts.back() is parts[0] again, so both axes get it. The temporary list
    // keeps overflow-x from being set when the second word is bad.
    if (!set_one("overflow-x", parts[0], both) || !set_one("overflow-y", parts.back(), both)) return false;
    out.insert(out.end(), both.begin(), both.end());
    return true;
  }
  if (name == "background") {
    const String v = lower(value);
    // Only a single colour or "none" is understood here; a value with anything more fails as a
    // colour and is dropped.
    return set_one("background-color", v == "none" ? "transparent" : value, out);
  }
  return set_one(name.c_str(), value, out);
}

// --- selectors ---

bool parse_selector(std::string_view text, Selector& out) {
  out = Selector{};
  text = trim(text);
  size_t i = 0;
  // The combinator seen since the last compound: 0 for none, ' ' for a descendant, '>' for a
  // child.
  char pending = 0;
  // Advances the shared `i` over one name and returns false if there was none, which is how a lone
  // "." and the second colon of "::before" are refused.
  auto ident = [&](String& into) {
    const size_t start = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '_'))
      ++i;
    into = String(text.substr(start, i - start));
    return !into.empty();
  };
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      // Leading spaces mean nothing, and a space must not replace a '>' already seen: in "a > b"
      // the space after '>' leaves the child combinator in place.
      if (!out.parts.empty() && pending == 0) pending = ' ';
      ++i;
      continue;
    }
    if (text[i] == '>') {
      if (out.parts.empty()) return false;
      pending = '>';
      ++i;
      continue;
    }
    Compound c;
    bool any = false;
    if (text[i] == '*') {
      c.tag = "*";
      ++i;
      any = true;
    } else if (std::isalpha(static_cast<unsigned char>(text[i]))) {
      ident(c.tag);
      // Tags and pseudo-classes are lowered; ids and classes keep their case and have to match
      // exactly.
      c.tag = lower(c.tag);
      any = true;
    }
    while (i < text.size() && (text[i] == '.' || text[i] == '#' || text[i] == ':')) {
      const char kind = text[i++];
      String name;
      if (!ident(name)) return false;
      if (kind == '.')
        c.classes.push_back(name);
      else if (kind == '#')
        c.id = name;
      else
        c.pseudos.push_back(lower(name));
      any = true;
    }
    // Reached with nothing consumed on characters such as '[', '+' or '('. Returning here refuses
    // the selector and also ends a loop that would otherwise stay at the same position.
    if (!any) return false;
    if (!out.parts.empty()) out.combinators.push_back(pending == 0 ? ' ' : pending);
    pending = 0;
    // Packs the three levels into one number: an id counts 1 << 20, a class or pseudo-class 1 <<
    // 10, a tag 1, and "*" nothing. "#menu .item:hover" comes to 1048576 + 2 * 1024 = 1050624.
    // style_element keeps 26 bits of it.
    out.specificity += (c.id.empty() ? 0 : 1u << 20) +
                       uint32_t(c.classes.size() + c.pseudos.size()) * (1u << 10) +
                       (c.tag.empty() || c.tag == "*" ? 0 : 1);
    out.parts.push_back(std::move(c));
  }
  // A '>' with nothing after it is refused, while trailing spaces are harmless because they only
  // leave ' ' pending.
  return !out.parts.empty() && pending != '>';
}

namespace {

bool is_element(const Element* e) { return e->GetTagName() != "#text"; }

// Tests one compound against one element, without looking at ancestors. The two structural
// pseudo-classes are worked out from the tree at each call; the others are asked of the element.
bool compound_matches(const Compound& c, const Element& e) {
  if (!c.tag.empty() && c.tag != "*" && c.tag != e.GetTagName()) return false;
  if (!c.id.empty() && c.id != e.GetId()) return false;
  for (const String& cls : c.classes)
    if (!e.IsClassSet(cls)) return false;
  for (const String& p : c.pseudos) {
    if (p == "first-child" || p == "last-child") {
      const Element* parent = e.GetParentNode();
      // An element without a parent is neither a first nor a last child.
      if (parent == nullptr) return false;
      const auto& kids = parent->children();
      // The outermost child that is not text, so whitespace before the first tag does not keep
      // that tag from being :first-child.
      const Element* edge = nullptr;
      if (p == "first-child") {
        for (const auto& k : kids)
          if (is_element(k.get())) {
            edge = k.get();
            break;
          }
      } else {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
          if (is_element(it->get())) {
            edge = it->get();
            break;
          }
      }
      if (edge != &e) return false;
    } else if (!e.IsPseudoClassSet(p)) {
      return false;
    }
  }
  return true;
}

// Matches from the rightmost compound up through the ancestors. With a space it tries each
// ancestor in turn, so a failure further left falls back to a higher one: for "a > b c", a near b
// whose parent is no a does not stop a farther b from matching.
bool match_from(const Selector& s, int part, const Element* e) {
  if (!compound_matches(s.parts[size_t(part)], *e)) return false;
  if (part == 0) return true;
  const char comb = s.combinators[size_t(part - 1)];
  for (const Element* p = e->GetParentNode(); p != nullptr; p = p->GetParentNode()) {
    if (match_from(s, part - 1, p)) return true;
    // A child combinator looks at the direct parent alone, so the walk ends after one step.
    if (comb == '>') return false;
  }
  return false;
}

}  // namespace

bool selector_matches(const Selector& selector, const Element& element) {
  // The emptiness test comes first because the starting index would otherwise be -1.
  return !selector.parts.empty() && match_from(selector, int(selector.parts.size()) - 1, &element);
}

// --- sheets ---

namespace {

// Values the layout has no model of: the element is laid out without them
// (flex as a block), and the sheet's author is told once per property.
const char* unsupported_value(const String& name, std::string_view value) {
  if (name == "float" || name == "transform") return "laid out without it";
  if (name != "display") return nullptr;
  const String v = lower(trim(value));
  if (v == "flex") return "laid out as a block";
  if (v == "inline-flex" || v == "grid" || v == "inline-grid" || v.starts_with("table") ||
      v == "inline-table")
    return "laid out without it";
  return nullptr;
}

// Lines count from 1. The offset is clamped to the text, so one past the end gives the last line.
size_t line_at(std::string_view text, size_t offset) {
  return 1 + size_t(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

}  // namespace

// Broken structure (an unclosed comment or block, a stray brace, a block without a selector)
// returns null for the whole sheet. A selector or declaration that is not understood costs only
// its rule or itself. Rules are kept in source order, which later breaks ties in the cascade.
std::shared_ptr<StyleSheet> parse_style_sheet(std::string_view text, const String& source) {
  auto sheet = std::make_shared<StyleSheet>();
  sheet->source = source;
  // Comments out first, their line breaks kept for the line numbers of the
  // warnings; an unclosed one refuses the sheet.
  String clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (i + 1 < text.size() && text[i] == '/' && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) {
        Log::Message(Log::LT_ERROR, "Style sheet %s: unclosed comment", source.c_str());
        return nullptr;
      }
      // A space takes the comment's place so that the words on either side of it do not run
      // together.
      clean.push_back(' ');
      clean.append(size_t(std::count(text.begin() + i, text.begin() + end, '\n')), '\n');
      i = end + 2;
      continue;
    }
    clean.push_back(text[i++]);
  }
  // Every view below points into `clean`, which must not change from here on. Offsets in error
  // messages count in this comment-free text.
  const std::string_view s = clean;
  size_t i = 0;
  uint32_t order = 0;
  auto fail = [&](const char* what) {
    Log::Message(Log::LT_ERROR, "Style sheet %s: %s at offset %zu", source.c_str(), what, i);
    return nullptr;
  };
  // Local to the call, so each sheet reports a given property once.
  Vector<String> reported;  // properties whose unsupported values were told
  while (i < s.size()) {
    const size_t open = s.find_first_of("{}", i);
    if (open == std::string_view::npos) {
      if (!trim(s.substr(i)).empty()) return fail("a selector without a block");
      break;
    }
    if (s[open] == '}') return fail("a stray '}'");
    const std::string_view head = trim(s.substr(i, open - i));
    if (head.starts_with('@')) {
      // At-rules (media queries, sprite sheets, font faces) are not styles of
      // ours: their whole block is skipped, nested braces included.
      int depth = 0;
      // Starts on the opening brace itself, which takes the depth to 1; the block ends where it
      // returns to 0.
      size_t j = open;
      for (; j < s.size(); ++j) {
        if (s[j] == '{') ++depth;
        if (s[j] == '}' && --depth == 0) break;
      }
      if (j >= s.size()) return fail("an unclosed block");
      i = j + 1;
      continue;
    }
    // Rules do not nest: meeting another '{' before the '}' means this block was never closed.
    const size_t close = s.find_first_of("{}", open + 1);
    if (close == std::string_view::npos || s[close] == '{') return fail("an unclosed block");
    // Skips the whitespace after the previous rule, so the warning names the selector's own line.
    const size_t head_at = s.find_first_not_of(" \t\r\n\f", i);
    Rule rule;
    bool selectors_parse = true;
    for (std::string_view sel : split_top(head, ',')) {
      Selector selector;
      if (!parse_selector(sel, selector)) {
        // As browsers do: one selector of a list that does not parse drops
        // the rule, and only the rule.
        Log::Message(Log::LT_WARNING,
                     "Style sheet %s:%zu: the selector '%s' is not supported; its rule is skipped",
                     source.c_str(), line_at(s, head_at), String(sel).c_str());
        selectors_parse = false;
        break;
      }
      rule.selectors.push_back(std::move(selector));
    }
    if (selectors_parse && rule.selectors.empty()) return fail("a block without a selector");
    // Moved past the block before the `continue`, so a skipped rule is stepped over and not read
    // again. A skipped rule also uses up no order number.
    i = close + 1;
    if (!selectors_parse) continue;
    rule.order = order++;
    const std::string_view body = s.substr(open + 1, close - open - 1);
    // Semicolons inside parentheses do not end a declaration, and a piece without a colon is
    // passed over.
    for (std::string_view decl : split_top(body, ';')) {
      const size_t colon = decl.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = trim(decl.substr(colon + 1));
      bool important = false;
      if (const size_t bang = value.find("!important"); bang != std::string_view::npos) {
        // "!important" and whatever follows it is cut off, so the value parsers never see it.
        important = true;
        value = trim(value.substr(0, bang));
      }
      const String name = lower(trim(decl.substr(0, colon)));
      if (const char* outcome = unsupported_value(name, value);
          outcome != nullptr && std::find(reported.begin(), reported.end(), name) == reported.end()) {
        reported.push_back(name);
        // The declaration is a view into `s`, so the difference of the two addresses is its
        // offset.
        Log::Message(Log::LT_WARNING, "Style sheet %s:%zu: %s: %s is not supported by the layout; %s",
                     source.c_str(), line_at(s, size_t(decl.data() - s.data())), name.c_str(),
                     String(value).c_str(), outcome);
      }
      // A shorthand may add several declarations, or a bad value none. Marking from this index on
      // gives all the new ones the same importance without touching earlier ones.
      const size_t first = rule.declarations.size();
      // An unknown property or value is skipped, as browsers do.
      parse_property(name, value, rule.declarations);
      for (size_t d = first; d < rule.declarations.size(); ++d) rule.declarations[d].important = important;
    }
    sheet->rules.push_back(std::move(rule));
  }
  return sheet;
}

// --- the cascade ---

namespace {

// The initial value of each property, parsed from kProps once and stored by Prop. Every element
// starts from a copy of this array before the cascade writes over it.
struct Initial {
  std::array<Value, kPropCount> values;
  Initial() {
    for (const PropRow& row : kProps) {
      const auto v = parse_value(row, row.initial);
      if (v) values[size_t(row.prop)] = *v;
      if (row.type == Type::Text) values[size_t(row.prop)].kind = Value::Kind::Text;
    }
  }
};
const Initial& initial() {
  // Built on first use, which is after kProps exists, and only once.
  static const Initial kInitial;
  return kInitial;
}

// The user agent's sheet: what the menus' tags are before any sheet of theirs.
const StyleSheet& agent_sheet() {
  // Parsed once and kept for the life of the program. The text is fixed and its braces balance, so
  // the parser does not return null and the dereference below holds.
  static const std::shared_ptr<StyleSheet> sheet = parse_style_sheet(
      "body, div, p, h1, h2, h3, h4, ul, ol, li, section, header, footer, form, table, tr, center {"
      " display: block; }"
      "head, title, link, style, script { display: none; }"
      "h1 { font-size: 2em; font-weight: bold; } h2 { font-size: 1.5em; font-weight: bold; }"
      "b, strong { font-weight: bold; } i, em { font-style: italic; }"
      "img { display: inline; } br { display: inline; } center { text-align: center; }",
      "[agent]");
  return *sheet;
}

// Points into a rule's or the inline list's vector, so neither may grow or go away while matches
// are in use.
struct Matched {
  const Declaration* declaration;
  uint64_t rank;
};

// Em and percent are relative to `parent`: 1.5em and 150% of 16 are both 24. Units not handled
// here give the parent's size; style_element overrides that for vw and vh. It also calls this for
// line heights, passing the element's own font size as `parent`.
float resolve_font_size(const Length& length, float parent, float root, float dp) {
  switch (length.unit) {
    case Unit::Em:
      return length.value * parent;
    case Unit::Percent:
      return length.value * parent / 100.0f;
    case Unit::Rem:
      return length.value * root;
    case Unit::Dp:
      return length.value * dp;
    case Unit::Px:
    case Unit::Number:
      return length.value;
    default:
      return parent;
  }
}

// Runs the cascade for one element, then inheritance, font size and line height, and last the
// resolved values in computed(). The order matters: inheritance needs to know what was set, and em
// lengths need the font size. The parent has to be styled already.
void style_element(Element& e, const ComputedStyle* parent, float root_font, float dp, Vector2i viewport,
                   const Vector<const StyleSheet*>& sheets) {
  if (e.style() == nullptr) return;
  ComputedStyle& cs = *e.style();
  const bool text = e.GetTagName() == "#text";
  // Marks the properties this element declares itself; all inheritance decisions below depend on
  // it. For a text node it stays false throughout.
  std::array<bool, kPropCount> set{};
  if (text) {
    // A text node takes its parent's inherited values and nothing of its own.
    cs.values = initial().values;
  } else {
    Vector<Matched> matched;
    // One integer whose high fields decide first: importance at bit 62, sheet at 58, specificity
    // at 32, rule order at 16, declaration index at 0. The sheet stands above specificity, so "p"
    // in a later sheet beats "#id" in an earlier one. The masks keep each field out of its
    // neighbour.
    auto rank = [](bool important, uint32_t sheet, uint32_t specificity, uint32_t order, uint32_t index) {
      return (uint64_t(important) << 62) | (uint64_t(sheet & 0xF) << 58) |
             (uint64_t(specificity & 0x3FFFFFF) << 32) | (uint64_t(order & 0xFFFF) << 16) | (index & 0xFFFF);
    };
    for (uint32_t si = 0; si < sheets.size(); ++si) {
      for (const Rule& rule : sheets[si]->rules) {
        // A rule counts once, with the highest specificity among those of its selectors that
        // match.
        uint32_t best = 0;
        bool hit = false;
        for (const Selector& sel : rule.selectors)
          if (selector_matches(sel, e)) {
            best = std::max(best, sel.specificity);
            hit = true;
          }
        if (!hit) continue;
        for (uint32_t d = 0; d < rule.declarations.size(); ++d)
          matched.push_back(
              {&rule.declarations[d], rank(rule.declarations[d].important, si, best, rule.order, d)});
      }
    }
    // Filled completely before any address is taken, because a growing vector moves its elements.
    Vector<Declaration> inline_decls;
    for (const auto& [name, value] : e.inline_properties()) parse_property(name, value, inline_decls);
    // Sheet 15 is above the indices 0 to 14 that compute_document_style hands out, so inline
    // properties beat normal declarations from sheets. An !important one still wins through bit
    // 62.
    for (uint32_t d = 0; d < inline_decls.size(); ++d)
      matched.push_back({&inline_decls[d], rank(false, 15, 0x3FFFFFF, 0xFFFF, d)});
    // Ascending, so that in the copy loop below the strongest declaration is written last and
    // stays.
    std::stable_sort(matched.begin(), matched.end(),
                     [](const Matched& a, const Matched& b) { return a.rank < b.rank; });
    cs.values = initial().values;
    for (const Matched& m : matched) {
      cs.values[size_t(m.declaration->prop)] = m.declaration->value;
      set[size_t(m.declaration->prop)] = true;
    }
    // The sheet of the last decorator decides where its image paths start.
    for (auto it = matched.rbegin(); it != matched.rend(); ++it)
      if (it->declaration->prop == Prop::Decorator) {
        // The owning sheet is found by address: the winning declaration lies inside the
        // declarations of one of its rules. An inline one lies in none.
        for (uint32_t si = 0; si < sheets.size(); ++si)
          for (const Rule& rule : sheets[si]->rules)
            if (!rule.declarations.empty() && it->declaration >= &rule.declarations.front() &&
                it->declaration <= &rule.declarations.back())
              cs.decorator_source = sheets[si]->source;
        break;
      }
  }
  // Copies the parent's value as written, not resolved: an inherited "2em" is still 2em here. That
  // is why font size and line height are treated separately below.
  for (const PropRow& row : kProps)
    if (row.inherited && !set[size_t(row.prop)] && parent != nullptr)
      cs.values[size_t(row.prop)] = (*parent)[row.prop];
  const float parent_font = parent != nullptr ? parent->font_size : 16.0f;
  const Length fs = cs[Prop::FontSize].length;
  // Without a declaration of its own the element takes the parent's resolved size. Resolving the
  // inherited text again would compound it: under a 32px parent set to 2em, a child would get
  // 64px.
  cs.font_size = set[size_t(Prop::FontSize)] || parent == nullptr
                     ? resolve_font_size(fs, parent_font, root_font, dp)
                     : parent_font;
  // Viewport units are percentages of the viewport: 5vw at a width of 1280 is 64px. An inherited
  // one gives the child the same size again.
  if (fs.unit == Unit::Vw) cs.font_size = fs.value * float(viewport.x) / 100.0f;
  if (fs.unit == Unit::Vh) cs.font_size = fs.value * float(viewport.y) / 100.0f;
  cs.font_size = std::clamp(cs.font_size, 0.0f, 2000.0f);
  const Length lh = cs[Prop::LineHeight].length;
  // A declared line height resolves against the element's own font: 1.5 or 150% at 20px is 30px.
  // "normal" is stored as 0. With no parent the initial 1.2 is used.
  if (set[size_t(Prop::LineHeight)] || parent == nullptr) {
    cs.line_height = lh.unit == Unit::Number ? lh.value * cs.font_size
                     : lh.unit == Unit::Auto ? 0.0f
                                             : resolve_font_size(lh, cs.font_size, root_font, dp);
  } else if (parent != nullptr) {
    // An inherited multiplier scales with this element's own font.
    cs.line_height = lh.unit == Unit::Number ? lh.value * cs.font_size : parent->line_height;
  }

  ComputedValues& v = e.computed();
  const float opacity = cs[Prop::Opacity].number;
  // A non-finite opacity becomes fully opaque; std::clamp alone would let a NaN through.
  v.opacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
  v.background_color_ = cs[Prop::BackgroundColor].colour;
  v.color_ = cs[Prop::Color].colour;
  v.font_size_ = cs.font_size;
  for (int side = 0; side < 4; ++side) {
    // Adding the side relies on the four width enumerators being consecutive in the order top,
    // right, bottom, left; the colours below rely on the same.
    const Length w = cs.values[size_t(Prop::BorderTopWidth) + size_t(side)].length;
    // Pixels, dp and em are resolved and other units give 0. Negative widths become 0.
    v.border_width_[side] = std::max(0.0f, w.unit == Unit::Dp   ? w.value * dp
                                           : w.unit == Unit::Em ? w.value * cs.font_size
                                           : w.unit == Unit::Px ? w.value
                                                                : 0.0f);
    v.border_color_[side] = cs.values[size_t(Prop::BorderTopColor) + size_t(side)].colour;
  }
  v.has_decorator_ = cs[Prop::Decorator].decorators != nullptr;
  v.has_filter_ = cs[Prop::Filter].filters != nullptr;
  v.visible_ = cs.keyword(Prop::Visibility) != kHidden;
  v.has_image_ = e.GetTagName() == "img" && e.HasAttribute("src");
  // Text made only of spaces, tabs and line breaks counts as no text.
  v.has_text_ = text && e.text().find_first_not_of(" \t\r\n") != String::npos;
}

// Parent first, children after: each child reads its parent's finished values and font size.
void style_tree(Element& e, const ComputedStyle* parent, float root_font, float dp, Vector2i viewport,
                const Vector<const StyleSheet*>& sheets) {
  style_element(e, parent, root_font, dp, viewport, sheets);
  for (const auto& child : e.children()) style_tree(*child, e.style(), root_font, dp, viewport, sheets);
}

}  // namespace

void compute_document_style(ElementDocument& document, float dp_ratio, Vector2i viewport) {
  // The built-in sheet comes first and so has the lowest rank among the sheets; the document's own
  // follow in their order, later ones winning.
  Vector<const StyleSheet*> sheets{&agent_sheet()};
  for (const auto& sheet : document.style_sheets())
    if (sheet && sheets.size() < 15) sheets.push_back(sheet.get());
  // The document's own font size is the root of rem.
  style_element(document, nullptr, 16.0f, dp_ratio, viewport, sheets);
  // Can be read only after the document itself is styled; until then rem has no base, which is why
  // the call above passes 16. With a document font of 20px, 2rem further down is 40px.
  const float root_font = document.style() != nullptr ? document.style()->font_size : 16.0f;
  for (const auto& child : document.children())
    style_tree(*child, document.style(), root_font, dp_ratio, viewport, sheets);
}

}  // namespace Rml
