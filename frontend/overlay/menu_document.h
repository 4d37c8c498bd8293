// The menu document and the document layer it lives in, as the front end's
// start-up, the launcher, the pages over the game and the screens over them
// reach it: the layer's context, the six font faces and the document loaded
// once into it, and the document shown or hidden. The layer (the RmlUi back
// end) fills its table when it starts; until then there is no context, so
// the menus stay off. Main thread.
#pragma once

#include <string>

#include "frontend/document/system_faces.h"

namespace Rml {
class ElementDocument;
}

// A face of the menus: its file under <resource folder>/fonts/, the family,
// weight and style the style sheet asks for it by, and its kind, by which a
// stand-in is chosen when the file is missing.
struct MenuFontFace {
  const char* file;
  const char* family;
  int weight;
  bool italic;
  FaceKind kind;
};

struct MenuDocumentLayer {
  // Whether the layer has a context to load into.
  bool (*has_context)();
  // One font face file, not a fallback face, default style and weight.
  bool (*load_font_face)(const std::string& path);
  // A face of the system's of the kind of `face`, loaded under its family,
  // weight and style; false when there is none. `path` gets its file.
  bool (*load_stand_in_face)(const MenuFontFace& face, std::string* path);
  // Loads the document; false when it did not load.
  bool (*load_document)(const std::string& path);
  // The loaded document (null before).
  Rml::ElementDocument* (*document)();
  // Shown not modal, with the focus on the document.
  void (*show_document)();
  void (*hide_document)();
};

// Copies the slots in, or empties the table for null.
void menu_document_layer_install(const MenuDocumentLayer* layer);
const MenuDocumentLayer& menu_document_layer();

// The faces of the menus, in loading order.
inline constexpr MenuFontFace kMenuFontFaces[] = {
    {"FiraSans-Regular.ttf", "Fira Sans", 400, false, FaceKind::Sans},
    {"FiraSans-Bold.ttf", "Fira Sans", 700, false, FaceKind::Sans},
    {"IMFellEnglish-Regular.ttf", "IM Fell English", 400, false, FaceKind::Serif},
    {"IMFellEnglish-Italic.ttf", "IM Fell English", 400, true, FaceKind::Italic},
    {"IMFellEnglishSC-Regular.ttf", "IM Fell English SC", 400, false, FaceKind::SmallCaps},
    {"LaBelleAurore.ttf", "La Belle Aurore", 400, false, FaceKind::Script},
};

// Loads the faces and <resource folder>/ui/menu.rml through a layer, once:
// later calls answer what the first one found, without logging again. A
// face that is missing is said in a line, and the stand-in the layer takes
// for it in another.
class MenuDocument {
 public:
  explicit MenuDocument(const MenuDocumentLayer& (*layer)()) : layer_(layer) {}
  bool load(const std::string& resource_folder);
  bool loaded() const { return loaded_; }
  void show() const;
  void hide() const;

 private:
  const MenuDocumentLayer& (*layer_)();
  bool ran_ = false;
  bool loaded_ = false;
};

// The program's menu document: true when it is loaded (now or before). The
// pages take it over with their listeners: the key listener on the context's
// root element (key-down), the menu listener on the element "book" (click,
// mouse-move, mouse-scroll).
bool load_menu_document();
// The loaded document shown again or hidden; nothing while none is loaded.
void show_menu_document();
void hide_menu_document();
// The document layer's shutdown: its documents go with its context, so the
// pages let go of theirs.
void menu_document_closed();
// The program's document as before its first load, so that a test of the
// load (its one message included) does not depend on the tests run before
// it in the same process.
void menu_document_reset_for_tests();
