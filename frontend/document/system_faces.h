// Stand-ins among the system's faces for a face a document asks for and
// lacks, found through fontconfig by the kind of the missing face. Main
// thread.
#pragma once

#include <string>

enum class FaceKind { Sans, Serif, Italic, SmallCaps, Script };

// "sans", "serif", "italic", "small caps", "script".
const char* face_kind_name(FaceKind kind);

// The file of the system's best scalable face of that kind at that weight
// (400 regular, 700 bold) in a format FreeType reads; empty when fontconfig
// knows none. Small caps come as the plain serif: no system face is sure to
// have them.
std::string system_face_file(FaceKind kind, int weight);
