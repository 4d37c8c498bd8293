// Layout: block and inline flow, inline blocks, images, relative and
// absolute positioning, scrolling boxes. Private to frontend/document/.
#pragma once

#include "frontend/document/rml.h"
#include "frontend/document/style.h"

namespace Rml {

class FontFaceHandle;

// Lays out a styled document in a viewport of the context's size.
void layout_document(ElementDocument& document, Vector2i viewport, float dp_ratio);
// Context positions from layout positions and scroll offsets, top down.
void place_tree(Element& element);
// Whether the element scrolls or clips its content.
bool clips_content(const Element& element);
FontFaceHandle* element_font(const Element& element);
// Resolves a length in px; `base` for percentages (negative: unknown).
float resolve_length(const Length& length, float base, const Element& element, float fallback);

}  // namespace Rml
