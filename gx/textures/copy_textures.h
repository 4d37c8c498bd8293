// EFB copies into textures on the GX layer's path: the copy-execute decoder
// hands each copy to the texture code, which copies the render target into
// a GPU texture standing for the destination instead of writing texels into
// guest memory; later draws whose texture data is that destination sample
// the texture (the texture preparation looks the data pointer up in the
// latest-copy map). Both maps live in GxState. Main thread, inside the
// command processor.
#pragma once

#include <cstdint>

namespace vantor::gx {

// The copy of `efb_copy`'s source rectangle into the texture of its
// destination, size and format, the open EFB pass finished with it and the
// next one cleared as the copy asks; returns the texture's copy count.
uint32_t efb_copy_to_texture(uint64_t destination, bool clear);

}  // namespace vantor::gx
