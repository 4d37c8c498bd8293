// The pack loader's pieces that the tests drive directly: opening a given
// folder, the worker count, and the RGBA8 mip chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "textures/image_io.h"

// Indexes root and root + "-spellfx" and prints the summary lines; starts
// `workers` decode workers when the index is not empty (0: none, tests decode
// with texpack_decode_one). Shuts down what an earlier open started.
void texpack_open(const std::string& root, int workers);
// Decodes the job at the queue's front on the calling thread; false when the
// queue is empty (tests without workers).
bool texpack_decode_one();
// Appends halved levels down to 1 x 1, alpha-weighted; RGBA8 images only.
void build_mip_chain(PackImage& image);
// The byte count an image of this shape holds, every level included.
size_t pack_image_byte_count(uint32_t width, uint32_t height, uint32_t mip_count, uint32_t kind);
// Whether KV_TEXPACK_MIPS asks for levels; forgotten by texpack_open (tests).
bool texpack_mips_wanted();
