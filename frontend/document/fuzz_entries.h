// The document layer's fuzzing entries: the markup and style parsers over
// random text, and a document loaded from a random file, styled, laid out
// and drawn into a render interface that keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte picks the reader: inner markup, a style sheet, or one
// inline property ("name: value").
int document_markup_fuzz_one(const uint8_t* data, size_t size);
// The document file at `path`; `font` (may be null) is a face to lay text
// out with.
int document_load_fuzz_one(const char* path, const char* font);
