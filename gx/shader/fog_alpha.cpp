// After the TEV stages: GX fog, the wrap of the colour into 8 bits, and the
// alpha test as a discard, folded at generation: compares whose outcome
// does not depend on the fragment become constants, constants fold through
// the logic, and a test that always passes is no code at all.
#include <optional>

#include "gx/shader/wgsl_generator.h"
#include "gx/shader/wgsl_tables.h"

namespace vantor::gx::wgsl {

namespace {

// An alpha test half or their join: a constant, or an expression.
struct Test {
  std::optional<bool> constant;
  std::string expression;
};

Test constant(bool value) { return {value, {}}; }
Test expression(std::string text) { return {std::nullopt, std::move(text)}; }
std::string negated(const Test& t) { return fmt::format("!{}", t.expression); }

Test alpha_test_expr(uint32_t comp, uint32_t ref) {
  switch (comp) {
    case 0:
      return constant(false);
    case 1:
      return ref == 0 ? constant(false) : expression(fmt::format("(alphaCompare < {}u)", ref));
    case 2:
      return expression(fmt::format("(alphaCompare == {}u)", ref));
    case 3:
      return ref == 255 ? constant(true) : expression(fmt::format("(alphaCompare <= {}u)", ref));
    case 4:
      return ref == 255 ? constant(false) : expression(fmt::format("(alphaCompare > {}u)", ref));
    case 5:
      return expression(fmt::format("(alphaCompare != {}u)", ref));
    case 6:
      return ref == 0 ? constant(true) : expression(fmt::format("(alphaCompare >= {}u)", ref));
    case 7:
      return constant(true);
    default:
      fault("invalid alpha comp {}", comp);
  }
}

Test join(uint32_t op, const Test& a, const Test& b) {
  switch (op) {
    case 0:  // and
      if (a.constant == false || b.constant == false) return constant(false);
      if (a.constant == true) return b;
      if (b.constant == true) return a;
      return expression(fmt::format("({} && {})", a.expression, b.expression));
    case 1:  // or
      if (a.constant == true || b.constant == true) return constant(true);
      if (a.constant == false) return b;
      if (b.constant == false) return a;
      return expression(fmt::format("({} || {})", a.expression, b.expression));
    case 2:  // exclusive or
      if (a.constant && b.constant) return constant(*a.constant != *b.constant);
      if (a.constant) return *a.constant ? expression(negated(b)) : b;
      if (b.constant) return *b.constant ? expression(negated(a)) : a;
      return expression(fmt::format("({} != {})", a.expression, b.expression));
    case 3:  // equivalence
      if (a.constant && b.constant) return constant(*a.constant == *b.constant);
      if (a.constant) return *a.constant ? b : expression(negated(b));
      if (b.constant) return *b.constant ? a : expression(negated(a));
      return expression(fmt::format("({} == {})", a.expression, b.expression));
    default:
      fault("invalid alpha compare op {}", op);
  }
}

}  // namespace

void fog(Generator& g) {
  const uint32_t type = g.config.fogType;
  if (type == 0) return;
  const char* curve = fog_curve(type);
  if (curve == nullptr) fault("invalid fog type {}", type);
  g.add(DECLARATIONS,
        "\nstruct Fog {{\n    color: vec4f,\n    a: f32,\n    b: f32,\n    c: f32,\n    pad: f32,\n}};\n");
  g.member("fog", "Fog");
  // Under a perspective projection the eye's depth comes back from the
  // screen's as a / (b - z); under an orthographic one the screen's depth is
  // the eye's, scaled.
  const char* depth = g.config.fogOrtho != 0 ? "ubuf.fog.a * (1.0 - in.pos.z)"
                                             : "ubuf.fog.a / (ubuf.fog.b - (1.0 - in.pos.z))";
  g.add(FRAGMENT_BODY,
        "\n    // fog"
        "\n    var fogF = clamp({} - ubuf.fog.c, 0.0, 1.0);{}"
        "\n    prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);",
        depth, curve);
}

void output_and_alpha_test(Generator& g) {
  g.add(FRAGMENT_BODY, "\n    prev = tev_overflow_vec4f(prev);");
  const AlphaCompareConfig& a = g.config.alphaCompare;
  if (a.comp0 == kCompareAlways && a.comp1 == kCompareAlways) return;
  const Test test = join(a.op, alpha_test_expr(a.comp0, a.ref0), alpha_test_expr(a.comp1, a.ref1));
  if (test.constant == true) return;
  if (test.constant == false) {
    g.add(FRAGMENT_BODY, "\n    // alpha test: never passes\n    discard;");
    return;
  }
  g.add(FRAGMENT_BODY,
        "\n    // alpha test"
        "\n    let alphaCompare = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));"
        "\n    if ({}) {{ discard; }}",
        negated(test));
}

}  // namespace vantor::gx::wgsl
