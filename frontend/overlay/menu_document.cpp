// The menu document's one load and its showing, over the document layer's
// table.
#include "frontend/overlay/menu_document.h"

#include <cstdio>

#include "frontend/menu/menu_input.h"
#include "frontend/resource_dir.h"
#include "platform/log_line.h"

namespace {
// Value-initialised, so every slot is null until a layer is installed; the code below tests each
// slot before calling through it.
MenuDocumentLayer live_layer{};  // main thread
}  // namespace

// The table is copied, so the caller's own may go out of scope afterwards.
void menu_document_layer_install(const MenuDocumentLayer* layer) {
  live_layer = layer != nullptr ? *layer : MenuDocumentLayer{};
}

const MenuDocumentLayer& menu_document_layer() { return live_layer; }

bool MenuDocument::load(const std::string& resource_folder) {
  if (ran_) return loaded_;
  // Set before the context check, so a failed first try is final too: the layer has to be
  // installed, with its context up, before the first call.
  ran_ = true;
  const MenuDocumentLayer& layer = layer_();
  if (layer.has_context == nullptr || !layer.has_context()) {
    log_topic("frontend", "no RmlUi context; menus disabled");
    return false;
  }
  for (const MenuFontFace& face : kMenuFontFaces) {
    const std::string path = resource_folder + "/fonts/" + face.file;
    // A missing face, or an empty loader slot, costs only that face; the loop goes on and the
    // result rests on the document alone.
    if (layer.load_font_face != nullptr && layer.load_font_face(path)) continue;
    log_topic("frontend", "font missing: %s/fonts/%s", resource_folder.c_str(), face.file);
    if (layer.load_stand_in_face == nullptr) continue;
    std::string stand_in;
    if (layer.load_stand_in_face(face, &stand_in))
      log_topic("frontend", "font stand-in for %s: %s (%s)", face.file, stand_in.c_str(),
                face_kind_name(face.kind));
    else
      log_topic("frontend", "no stand-in for %s among the system's faces", face.file);
  }
  loaded_ = layer.load_document != nullptr && layer.load_document(resource_folder + "/ui/menu.rml");
  if (!loaded_) log_topic("frontend", "%s/ui/menu.rml did not load; menus disabled", resource_folder.c_str());
  return loaded_;
}

void MenuDocument::show() const {
  if (loaded_ && layer_().show_document != nullptr) layer_().show_document();
}

void MenuDocument::hide() const {
  if (loaded_ && layer_().hide_document != nullptr) layer_().hide_document();
}

namespace {
// Holds the function rather than the table, so each call sees the layer installed at that moment.
MenuDocument program_document(menu_document_layer);  // main thread
bool handed_over = false;                            // to the pages, once
}  // namespace

bool load_menu_document() {
  const bool loaded = program_document.load(resource_dir());
  // Later loads return true again; the flag keeps the pages from being handed the same document
  // twice.
  if (loaded && !handed_over) {
    handed_over = true;
    const MenuDocumentLayer& layer = menu_document_layer();
    menu_document_loaded(layer.document != nullptr ? layer.document() : nullptr);
  }
  return loaded;
}
void show_menu_document() { program_document.show(); }
void hide_menu_document() { program_document.hide(); }
void menu_document_closed() { menu_document_loaded(nullptr); }

void menu_document_reset_for_tests() {
  // Clears ran_ and loaded_ together; the installed layer table stays as it is.
  program_document = MenuDocument(menu_document_layer);
  handed_over = false;
}
