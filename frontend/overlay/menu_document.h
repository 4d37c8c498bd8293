// The menu document and the document layer it lives in, as the front end's
// start-up, the launcher, the pages over the game and the screens over them
// reach it: the layer's context, the six font faces and the document loaded
// once into it, and the document shown or hidden. The layer (the RmlUi back
// end) fills its table when it starts; until then there is no context, so
// the menus stay off. Main thread.
#pragma once

#include <string>

namespace Rml {
class ElementDocument;
}

struct MenuDocumentLayer {
  // Whether the layer has a context to load into.
  bool (*has_context)();
  // One font face file, not a fallback face, default style and weight.
  bool (*load_font_face)(const std::string& path);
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

// The faces of the menus, from <resource folder>/fonts/, in loading order.
inline constexpr const char* kMenuFontFaces[] = {
    "FiraSans-Regular.ttf",     "FiraSans-Bold.ttf",           "IMFellEnglish-Regular.ttf",
    "IMFellEnglish-Italic.ttf", "IMFellEnglishSC-Regular.ttf", "LaBelleAurore.ttf",
};

// Loads the faces and <resource folder>/ui/menu.rml through a layer, once:
// later calls answer what the first one found, without logging again.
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
