// The fontconfig query behind the stand-in faces.
#include "frontend/document/system_faces.h"

#include <fontconfig/fontconfig.h>

#include <string_view>

namespace {

struct Want {
  const char* family;  // fontconfig's generic family
  bool italic;
};

Want want_of(FaceKind kind) {
  switch (kind) {
    case FaceKind::Sans:
      return {"sans-serif", false};
    case FaceKind::Serif:
    case FaceKind::SmallCaps:
      return {"serif", false};
    case FaceKind::Italic:
      return {"serif", true};
    case FaceKind::Script:
      return {"cursive", false};
  }
  // Reached only for a value outside the enumerators, which then gets the plain sans face.
  return {"sans-serif", false};
}

// A face with no format entry is refused like one in another format, so the search goes on to the
// next candidate.
bool readable_format(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr) return false;
  const std::string_view f(reinterpret_cast<const char*>(format));
  return f == "TrueType" || f == "CFF";
}

// fontconfig leaves `value` untouched when the property is absent or is not a plain number, so
// `otherwise` stands in without a check of the result.
int int_of(FcPattern* font, const char* object, int otherwise) {
  int value = otherwise;
  FcPatternGetInteger(font, object, 0, &value);
  return value;
}

}  // namespace

const char* face_kind_name(FaceKind kind) {
  switch (kind) {
    case FaceKind::Sans:
      return "sans";
    case FaceKind::Serif:
      return "serif";
    case FaceKind::Italic:
      return "italic";
    case FaceKind::SmallCaps:
      return "small caps";
    case FaceKind::Script:
      return "script";
  }
  return "sans";
}

std::string system_face_file(FaceKind kind, int weight) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return {};
  const Want want = want_of(kind);
  // The weight is reduced to two steps: 500 asks for a regular face, 600 and 700 both ask for a
  // bold one.
  const bool bold = weight >= 600;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(want.family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, want.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions have to run before the sort: the first applies the configuration's rules,
  // such as those that turn a generic family into real ones, the second fills in what the pattern
  // still leaves open.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse keeps the list untrimmed. Trimming drops faces that add no new characters, which could
  // remove the bold or italic of a family whose regular face ranks earlier.
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  // fontconfig ranks the family first: the best of its faces may be
  // upright where an italic is asked for, or light where bold is. The first
  // that has the slant and the weight wins, else the first readable one.
  std::string best, first;
  for (int i = 0; sorted != nullptr && i < sorted->nfont && best.empty(); ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* file = nullptr;
    if (!readable_format(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // Copied because `file` points into the font set, which is destroyed before the function
    // returns.
    const std::string path(reinterpret_cast<const char*>(file));
    if (first.empty()) first = path;
    // Checked only for an italic request. Oblique passes as well as italic; a face that states no
    // slant counts as upright.
    const bool slant_fits = !want.italic || int_of(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    // Both sides must agree, so a regular request passes over a bold face just as a bold request
    // passes over a medium one.
    const bool weight_fits = bold == (int_of(font, FC_WEIGHT, FC_WEIGHT_REGULAR) >= FC_WEIGHT_DEMIBOLD);
    if (slant_fits && weight_fits) best = path;
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return best.empty() ? first : best;
}
