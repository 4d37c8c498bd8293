// Drawing a laid-out document through the render interface, the hit test
// that finds the element under a point, and the texture cache of the
// pictures documents name. Private to frontend/document/.
#pragma once

#include "frontend/document/rml.h"

namespace Rml {

void paint_document(ElementDocument& document, RenderInterface& render);
// The deepest element that takes the pointer at `point`, or null.
Element* hit_test(Element& element, Vector2f point);
// Loaded once a path; 0 when it does not load (dims then 0).
TextureHandle cached_texture(const String& path, Vector2i* dimensions);
void release_texture_cache();

}  // namespace Rml
