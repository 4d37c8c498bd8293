// The desktop's folder lookup through SDL (the user-dirs file on Linux, the
// known folders on Windows).
#include "platform/user_folders.h"

#include <SDL3/SDL_filesystem.h>

std::string user_pictures_folder() {
  const char* folder = SDL_GetUserFolder(SDL_FOLDER_PICTURES);
  return folder != nullptr ? std::string(folder) : std::string();
}
