// The program's own pictures: the seal (window icon and emblem), the
// "random character" picture, the Tome mark, the list marks, and the button
// glyphs from one table of the pads' buttons and one of the keyboard's keys.
#include <cmath>
#include <string>
#include <vector>

#include "tools/make_res/canvas.h"
#include "tools/make_res/make_res.h"

namespace make_res {
namespace {

// Draws each picture as a stack of fills on a canvas of its own, later fills covering earlier
// ones, and hands them all back with their paths. make_pictures makes the single drawings first,
// then walks the pad table and the key table twice, once in colour and once in ink, giving each
// row to glyph. glyph paints the body that the row's Form asks for and mostly leaves the mark on
// it to draw_sign, which goes by Sign. The names in the tables become file names, so a new row
// adds two files and a renamed one moves them.
constexpr uint32_t kDark = 0x1c1612;
constexpr uint32_t kGold = 0xc9a45c;
constexpr uint32_t kPale = 0xf2d58c;
constexpr uint32_t kInk = 0xe9e1cf;  // the menus' text
constexpr uint32_t kSealRed = 0x5a1f1a;

MadePicture picture(std::string path, const Canvas& canvas) {
  return {std::move(path), canvas.width(), canvas.height(), canvas.rgba()};
}

// The seal: a ring of gold round a red field, and on it a lozenge with an
// eye, drawn on a 256-pixel design scaled to the side.
Canvas seal(int side, bool with_eye) {
  Canvas c(side, side);
  // At a side of 64 the scale is 0.25, so the gold ring's radius of 113 becomes 28.25 and its
  // width 2.25.
  const float k = float(side) / 256.0f;
  auto at = [k](float v) { return v * k; };
  // The dark disc goes down first and shows wherever the next two fills leave it free: outside the
  // gold ring, from 117.5 to 122, and between ring and field, from 104 to 108.5.
  c.fill(circle(at(128), at(128), at(122)), hex(kDark));
  c.fill(ring(at(128), at(128), at(113), at(9)), hex(kGold));
  c.fill(circle(at(128), at(128), at(104)), hex(kSealRed));
  // At a side of 64 this line would be 0.75 pixels wide and fade, so it is held to at least one.
  c.fill(ring(at(128), at(128), at(96), std::max(1.0f, at(3))), hex(kPale, 0.8f));
  if (!with_eye) return c;
  c.fill(outline(polygon({at(128), at(44), at(200), at(128), at(128), at(212), at(56), at(128)}), at(8)),
         hex(kGold));
  // The eyelids: one arc is centred 72 below the middle and the other 72 above. Their ends meet
  // near the middle height, about 64 to either side, so centres, radius and angles have to change
  // together.
  c.fill(arc(at(128), at(200), at(96), at(7), 48, 132), hex(kPale));
  c.fill(arc(at(128), at(56), at(96), at(7), 228, 312), hex(kPale));
  c.fill(circle(at(128), at(128), at(20)), hex(kPale));
  c.fill(circle(at(128), at(128), at(8)), hex(kDark));
  return c;
}

// The seal's field with a question mark: a character chosen at random.
Canvas random_character() {
  // At side 256 the design's scale is 1, so the numbers below are plain pixels.
  Canvas c = seal(256, false);
  const Colour ink = hex(kInk);
  const float r = 40, cx = 128, cy = 98;
  // The hook of the mark, from the lower right over the top to the left.
  c.fill(arc(cx, cy, r, 22, -40, 180), ink);
  // The arc's end at -40 degrees, by the same formula as arc uses, about (158.6, 123.7). The stem
  // starts there, and its radius of 11 is half the arc's width of 22, so the joint shows no step.
  // A change to the arc's angle must be made here too.
  const float ex = cx + r * std::cos(-40 * 3.14159265f / 180),
              ey = cy - r * std::sin(-40 * 3.14159265f / 180);
  c.fill(capsule(ex, ey, cx, 150, 11), ink);
  c.fill(capsule(cx, 150, cx, 162, 11), ink);
  c.fill(circle(cx, 198, 14), ink);
  return c;
}

Canvas tome_mark() {
  Canvas c(64, 64);
  // The inner lozenge is cut out, not painted over, so the canvas stays transparent between the
  // frame and the dot.
  c.fill(cut(polygon({32, 4, 60, 32, 32, 60, 4, 32}), polygon({32, 17, 47, 32, 32, 47, 17, 32})), hex(kGold));
  c.fill(circle(32, 32, 6), hex(kPale));
  return c;
}

Canvas list_mark(bool up) {
  Canvas c(32, 32);
  // The second triangle is the first mirrored about y = 16. Their corners turn in whichever order,
  // as polygon accepts both.
  c.fill(up ? polygon({16, 6, 28, 25, 4, 25}) : polygon({16, 26, 4, 7, 28, 7}), hex(kGold));
  return c;
}

// --- button glyphs ---

enum class Form { Face, Shoulder, Trigger, Stick, Menu, Pad, Key };
// The four directions serve twice: draw_sign makes triangles of them for the arrow keys, while
// Form::Pad uses them to choose which arm of the cross to light.
enum class Sign { Text, Cross, Circle, Square, Triangle, Lines, Up, Down, Left, Right };

struct Glyph {
  const char* name;  // the file's name, without ".png"
  Form form;
  Sign sign;
  const char* text;  // for Sign::Text
  // Since 0 means plain, a button cannot ask for pure black.
  uint32_t colour;   // the face buttons' own; 0: the style's plain
};

// The pad buttons in the order of the bindings, per style: xbox, ps,
// switch. The switch's faces carry the letters its own pad puts there.
struct PadStyle {
  const char* style;
  // The size is fixed, so a style with fewer rows would still compile, with null names at the end
  // that make_pictures cannot join into a path. Every style needs all fifteen.
  Glyph buttons[15];
};

constexpr uint32_t kPadBody = 0x34313a;

const PadStyle kPadStyles[] = {
    {"xbox",
     {{"south", Form::Face, Sign::Text, "A", 0x5fa84b},
      {"east", Form::Face, Sign::Text, "B", 0xd2453b},
      {"west", Form::Face, Sign::Text, "X", 0x3b78d2},
      {"north", Form::Face, Sign::Text, "Y", 0xe3b341},
      {"lb", Form::Shoulder, Sign::Text, "LB", 0},
      {"rb", Form::Shoulder, Sign::Text, "RB", 0},
      {"lt", Form::Trigger, Sign::Text, "LT", 0},
      {"rt", Form::Trigger, Sign::Text, "RT", 0},
      {"l3", Form::Stick, Sign::Text, "LS", 0},
      {"r3", Form::Stick, Sign::Text, "RS", 0},
      {"start", Form::Menu, Sign::Lines, "", 0},
      {"dup", Form::Pad, Sign::Up, "", 0},
      {"ddown", Form::Pad, Sign::Down, "", 0},
      {"dleft", Form::Pad, Sign::Left, "", 0},
      {"dright", Form::Pad, Sign::Right, "", 0}}},
    {"ps",
     {{"south", Form::Face, Sign::Cross, "", 0x7aa5e6},
      {"east", Form::Face, Sign::Circle, "", 0xe0605a},
      {"west", Form::Face, Sign::Square, "", 0xd98ac9},
      {"north", Form::Face, Sign::Triangle, "", 0x4fbf9a},
      {"lb", Form::Shoulder, Sign::Text, "L1", 0},
      {"rb", Form::Shoulder, Sign::Text, "R1", 0},
      {"lt", Form::Trigger, Sign::Text, "L2", 0},
      {"rt", Form::Trigger, Sign::Text, "R2", 0},
      {"l3", Form::Stick, Sign::Text, "L3", 0},
      {"r3", Form::Stick, Sign::Text, "R3", 0},
      {"start", Form::Menu, Sign::Lines, "", 0},
      {"dup", Form::Pad, Sign::Up, "", 0},
      {"ddown", Form::Pad, Sign::Down, "", 0},
      {"dleft", Form::Pad, Sign::Left, "", 0},
      {"dright", Form::Pad, Sign::Right, "", 0}}},
    {"switch",
     {{"south", Form::Face, Sign::Text, "B", 0},
      {"east", Form::Face, Sign::Text, "A", 0},
      {"west", Form::Face, Sign::Text, "Y", 0},
      {"north", Form::Face, Sign::Text, "X", 0},
      {"lb", Form::Shoulder, Sign::Text, "L", 0},
      {"rb", Form::Shoulder, Sign::Text, "R", 0},
      {"lt", Form::Trigger, Sign::Text, "ZL", 0},
      {"rt", Form::Trigger, Sign::Text, "ZR", 0},
      {"l3", Form::Stick, Sign::Text, "LS", 0},
      {"r3", Form::Stick, Sign::Text, "RS", 0},
      {"start", Form::Menu, Sign::Text, "+", 0},
      {"dup", Form::Pad, Sign::Up, "", 0},
      {"ddown", Form::Pad, Sign::Down, "", 0},
      {"dleft", Form::Pad, Sign::Left, "", 0},
      {"dright", Form::Pad, Sign::Right, "", 0}}},
};

// The keyboard's keys the bindings may name, with the caps' labels.
struct Key {
  const char* name;
  const char* text;
  // The default lets a key with a text label give just two values; the arrows name their sign.
  Sign sign = Sign::Text;
};
const Key kKeys[] = {
    {"0", "0"},
    {"1", "1"},
    {"2", "2"},
    {"3", "3"},
    {"4", "4"},
    {"5", "5"},
    {"6", "6"},
    {"7", "7"},
    {"8", "8"},
    {"9", "9"},
    {"a", "A"},
    {"b", "B"},
    {"c", "C"},
    {"d", "D"},
    {"e", "E"},
    {"f", "F"},
    {"g", "G"},
    {"h", "H"},
    {"i", "I"},
    {"j", "J"},
    {"k", "K"},
    {"l", "L"},
    {"m", "M"},
    {"n", "N"},
    {"o", "O"},
    {"p", "P"},
    {"q", "Q"},
    {"r", "R"},
    {"s", "S"},
    {"t", "T"},
    {"u", "U"},
    {"v", "V"},
    {"w", "W"},
    {"x", "X"},
    {"y", "Y"},
    {"z", "Z"},
    {"alt", "ALT"},
    {"arrow_down", "", Sign::Down},
    {"arrow_left", "", Sign::Left},
    {"arrow_right", "", Sign::Right},
    {"arrow_up", "", Sign::Up},
    {"backspace", "BKSP"},
    {"capslock", "CAPS"},
    {"command", "CMD"},
    {"ctrl", "CTRL"},
    {"delete", "DEL"},
    {"end", "END"},
    {"enter", "ENTER"},
    {"escape", "ESC"},
    {"f1", "F1"},
    {"f2", "F2"},
    {"f3", "F3"},
    {"f4", "F4"},
    {"f5", "F5"},
    {"f6", "F6"},
    {"f7", "F7"},
    {"f8", "F8"},
    {"f9", "F9"},
    {"f10", "F10"},
    {"f11", "F11"},
    {"f12", "F12"},
    {"home", "HOME"},
    {"insert", "INS"},
    {"numpad_enter", "ENT"},
    {"page_down", "PGDN"},
    {"page_up", "PGUP"},
    {"return", "RET"},
    {"shift", "SHIFT"},
    {"space", "SPACE"},
    {"tab", "TAB"},
};

// A sign in the middle of a glyph, in a box of `width` x `height` pixels
// (a symbol in the square of the smaller side).
void draw_sign(Canvas& c, Sign sign, const char* text, float width, float height, Colour colour,
               float centre_y = 32) {
  // Signs are laid out about (32, 32) in units of h, half the smaller side. A 30 x 30 box gives h
  // 15 and a stroke of about 4.3; the floor of 3 keeps small signs from turning thin.
  const float m = 32, size = std::min(width, height), h = size / 2, stroke = std::max(3.0f, size / 7);
  // Moves a sign down or up to centre_y. Text does not pass through here, as label takes its
  // centre directly.
  auto put = [&](Shape shape) { c.fill(moved(std::move(shape), 0, centre_y - m), colour); };
  switch (sign) {
    case Sign::Text:
      // Letters of at most 25 pixels, whatever room there is: larger ones
      // read as blocks.
      c.label(text, m, centre_y, Canvas::fitting_cell(text, width, height, 3.6f), colour);
      return;
    case Sign::Cross:
      // Both bars are united before the fill, so their crossing is blended once.
      put(united(capsule(m - h * 0.7f, m - h * 0.7f, m + h * 0.7f, m + h * 0.7f, stroke / 2),
                 capsule(m - h * 0.7f, m + h * 0.7f, m + h * 0.7f, m - h * 0.7f, stroke / 2)));
      return;
    case Sign::Circle:
      put(ring(m, m, h * 0.72f, stroke));
      return;
    case Sign::Square:
      // outline stays inside its shape, so the box's edge is the outer edge of the sign.
      put(outline(box(m, m, h * 0.7f, h * 0.7f, 1.5f), stroke));
      return;
    case Sign::Triangle:
      put(outline(polygon({m, m - h * 0.78f, m + h * 0.82f, m + h * 0.62f, m - h * 0.82f, m + h * 0.62f}),
                  stroke));
      return;
    case Sign::Lines:
      // In a 26 x 22 box h is 11, so the bars lie 6.05 pixels apart and are about 2.5 thick, which
      // leaves clear gaps.
      for (float dy : {-h * 0.55f, 0.0f, h * 0.55f})
        put(capsule(m - h * 0.7f, m + dy, m + h * 0.7f, m + dy, stroke / 2 * 0.8f));
      return;
    case Sign::Up:
      put(polygon({m, m - h * 0.7f, m + h * 0.75f, m + h * 0.5f, m - h * 0.75f, m + h * 0.5f}));
      return;
    case Sign::Down:
      put(polygon({m, m + h * 0.7f, m - h * 0.75f, m - h * 0.5f, m + h * 0.75f, m - h * 0.5f}));
      return;
    case Sign::Left:
      put(polygon({m - h * 0.7f, m, m + h * 0.5f, m - h * 0.75f, m + h * 0.5f, m + h * 0.75f}));
      return;
    case Sign::Right:
      put(polygon({m + h * 0.7f, m, m - h * 0.5f, m + h * 0.75f, m - h * 0.5f, m - h * 0.75f}));
      return;
  }
}

// One glyph of 64 x 64: in colour for the overlays over the game, or
// outlined in the menus' ink for their pages.
Canvas glyph(const Glyph& g, bool ink) {
  Canvas c(64, 64);
  const Colour pen = hex(kInk);
  // A face button with a letter is of its colour; one with a sign (the ps
  // pad's) is dark, its sign of the colour.
  const bool coloured_field = g.colour != 0 && g.sign == Sign::Text;
  // In ink the body is not painted at all; only its outline is, so whatever lies behind the glyph
  // shows through.
  const Colour body = ink ? Colour{0, 0, 0, 0} : hex(coloured_field ? g.colour : kPadBody);
  // Dark on a coloured field, light on the dark body.
  const Colour mark = ink ? pen : hex(coloured_field ? 0x1a1714 : 0xf4efe4);
  auto draw = [&](const Shape& shape) {
    if (ink) {
      c.fill(outline(shape, 3.5f), pen);
    } else {
      c.fill(shape, body);
      // A faint dark rim, laid just inside the edge so that the body keeps its size.
      c.fill(outline(shape, 2.0f), hex(0x000000, 0.35f));
    }
  };
  switch (g.form) {
    case Form::Face:
      draw(circle(32, 32, 27));
      // The condition groups as (text or ink): those take the common mark, and only a drawn sign
      // in colour takes the button's own. Such a row therefore needs a colour, or its sign comes
      // out black.
      draw_sign(c, g.sign, g.text, 30, 30, g.sign == Sign::Text || ink ? mark : hex(g.colour));
      return c;
    case Form::Shoulder:
      draw(box(32, 34, 29, 15, 9));
      // The sign's centre follows the box, which sits at 34 and not 32.
      draw_sign(c, g.sign, g.text, 42, 17, mark, 34);
      return c;
    case Form::Trigger:
      // Joined before drawing, so the rim follows the common outline and does not cross the
      // middle.
      draw(united(box(32, 36, 23, 22, 8), circle(32, 22, 19)));
      draw_sign(c, g.sign, g.text, 32, 20, mark, 36);
      return c;
    case Form::Stick:
      draw(circle(32, 32, 28));
      // The stick's cap, painted over the body and under the letters. In ink the single outer
      // circle has to do.
      if (!ink) c.fill(circle(32, 32, 19), hex(0x4a4652));
      draw_sign(c, g.sign, g.text, 26, 18, mark);
      return c;
    case Form::Menu:
      draw(box(32, 32, 25, 17, 8));
      draw_sign(c, g.sign, g.text, 26, 22, mark);
      return c;
    case Form::Pad: {
      const Shape cross = united(box(32, 32, 10, 28, 3), box(32, 32, 28, 10, 3));
      const float dx = g.sign == Sign::Left ? -18.0f : g.sign == Sign::Right ? 18.0f : 0.0f;
      const float dy = g.sign == Sign::Up ? -18.0f : g.sign == Sign::Down ? 18.0f : 0.0f;
      // The lit arm is 20 pixels square and set 18 from the centre, so it ends at 28, flush with
      // the cross. For Left it spans x from 4 to 24. y grows downwards, which is why Up has the
      // negative offset.
      const Shape arm = box(32 + dx, 32 + dy, 10, 10, 3);
      if (ink) {
        c.fill(outline(cross, 2.5f), pen);
        c.fill(arm, pen);
      } else {
        c.fill(cross, hex(kPadBody));
        c.fill(arm, hex(0xf4efe4));
      }
      return c;
    }
    case Form::Key:
      if (ink) {
        c.fill(outline(box(32, 32, 29, 29, 8), 3.0f), pen);
      } else {
        // The key's side, then its cap on top. The side spans y from 4 to 62 and the cap from 5 to
        // 55, so seven pixels show below and one above, which gives the key its height. The
        // label's centre moves up to 30 with the cap.
        c.fill(box(32, 33, 29, 29, 8), hex(0xa9a294));
        c.fill(box(32, 30, 26, 25, 7), hex(0xefeae0));
      }
      // Text gets a wide, low box and signs a square one. ENTER has 29 columns and so about 1.6
      // pixels a dot, while a single letter would fit at 3.7 and is held to 3.6 by draw_sign.
      if (g.sign == Sign::Text)
        draw_sign(c, g.sign, g.text, 46, 26, ink ? pen : hex(0x2a2420), ink ? 32 : 30);
      else
        draw_sign(c, g.sign, g.text, 30, 30, ink ? pen : hex(0x2a2420), ink ? 32 : 30);
      return c;
  }
  // Each case above returns, so this serves only a value outside the enumeration and yields an
  // empty picture.
  return c;
}

}  // namespace

std::vector<MadePicture> make_pictures() {
  std::vector<MadePicture> out;
  out.push_back(picture("icon/window.png", seal(64, true)));
  out.push_back(picture("ui/emblem.png", seal(256, true)));
  out.push_back(picture("ui/random.png", random_character()));
  out.push_back(picture("ui/tome/mark.png", tome_mark()));
  out.push_back(picture("video/mark-up.png", list_mark(true)));
  out.push_back(picture("video/mark-down.png", list_mark(false)));
  // The ink pass repeats the same file names, so its folder is what keeps it from colliding with
  // the coloured pass.
  for (bool ink : {false, true}) {
    const std::string folder = ink ? "ui/glyphs/ink/" : "ui/glyphs/";
    for (const PadStyle& style : kPadStyles)
      for (const Glyph& g : style.buttons)
        out.push_back(picture(folder + style.style + "/" + g.name + ".png", glyph(g, ink)));
    // Keys pass colour 0, as Form::Key brings its own colours.
    for (const Key& key : kKeys)
      out.push_back(picture(folder + "kb/" + key.name + ".png",
                            glyph({key.name, Form::Key, key.sign, key.text, 0}, ink)));
  }
  return out;
}

}  // namespace make_res
