/* The disc calls of the demo's SDK layer. The host takes them over by name;
 * these bodies are what would run without it: no file is found. They live
 * apart from their callers so that the compiler cannot inline them there. */
#include "sdk.h"

int DVDOpen(const char* path, DVDFileInfo* file) {
  (void)path;
  file->start = 0;
  file->length = 0;
  return 0;
}

int DVDPrepareStreamAsync(DVDFileInfo* file, uint32_t length, uint32_t offset, void* callback) {
  (void)file;
  (void)length;
  (void)offset;
  (void)callback;
  return 0;
}
