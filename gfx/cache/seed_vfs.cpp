// The seed file system: files are SDL I/O streams opened for reading; the
// default file system lends its randomness, sleep and clock.
#include "gfx/cache/seed_vfs.h"

#include <SDL3/SDL.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace vantor::gfx::cache {

namespace {

// SQLite allocates this block itself, szOsFile bytes, and passes it around as a sqlite3_file
// pointer, so base has to stay the first member for the casts to hold. The stream belongs to the
// block from vfs_open until seed_close.
struct SeedFile {
  sqlite3_file base;  // the I/O methods
  SDL_IOStream* stream;
};
static_assert(sizeof(SeedFile) == 16);

// Clearing the stream makes a repeated close skip SDL_CloseIO, and a later read or size query
// return an error.
int seed_close(sqlite3_file* file) {
  auto* f = reinterpret_cast<SeedFile*>(file);
  if (f->stream != nullptr) SDL_CloseIO(f->stream);
  f->stream = nullptr;
  return SQLITE_OK;
}

// Either fills the whole buffer or reports why not. SQLite requires the unread tail to be zeroed
// on a short read: asked for 100 bytes with 40 left, the loop takes 40, then gets 0 at end of
// file, zeroes the other 60 and returns SQLITE_IOERR_SHORT_READ.
int seed_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* f = reinterpret_cast<SeedFile*>(file);
  if (amount < 0 || offset < 0 || f->stream == nullptr) return SQLITE_IOERR_READ;
  if (SDL_SeekIO(f->stream, offset, SDL_IO_SEEK_SET) < 0) return SQLITE_IOERR_SEEK;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t total = 0;
  while (total < amount) {
    const size_t got = SDL_ReadIO(f->stream, out + total, static_cast<size_t>(amount - total));
    if (got == 0) {
      // A count of 0 can mean end of file or a failure; only the stream's status tells them apart.
      if (SDL_GetIOStatus(f->stream) != SDL_IO_STATUS_EOF) return SQLITE_IOERR_READ;
      std::memset(out + total, 0, static_cast<size_t>(amount - total));
      return SQLITE_IOERR_SHORT_READ;
    }
    if (total + static_cast<int64_t>(got) > INT_MAX) return SQLITE_IOERR_READ;
    total += static_cast<int64_t>(got);
  }
  return SQLITE_OK;
}

int seed_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int seed_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int seed_sync(sqlite3_file*, int) { return SQLITE_OK; }

int seed_file_size(sqlite3_file* file, sqlite3_int64* size) {
  auto* f = reinterpret_cast<SeedFile*>(file);
  if (f->stream == nullptr) return SQLITE_IOERR_FSTAT;
  const Sint64 n = SDL_GetIOSize(f->stream);
  if (n < 0) return SQLITE_IOERR_FSTAT;
  *size = n;
  return SQLITE_OK;
}

// Serves as both xLock and xUnlock. Nothing is taken, since this file system refuses all writes.
int seed_lock(sqlite3_file*, int) { return SQLITE_OK; }
int seed_check_reserved(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}

// The 0 answers mean "no lock held" and "file not moved". SQLITE_NOTFOUND tells SQLite that the
// operation isn't handled here.
int seed_file_control(sqlite3_file*, int op, void* arg) {
  switch (op) {
    case SQLITE_FCNTL_LOCKSTATE:
    case SQLITE_FCNTL_HAS_MOVED:
      if (arg != nullptr) *static_cast<int*>(arg) = 0;
      return SQLITE_OK;
    case SQLITE_FCNTL_SIZE_HINT:
      return SQLITE_OK;
    default:
      return SQLITE_NOTFOUND;
  }
}

int seed_sector_size(sqlite3_file*) { return 4096; }
// Immutable lets SQLite skip locking and change detection, so the file must not be altered while
// it is open.
int seed_device_characteristics(sqlite3_file*) {
  return SQLITE_IOCAP_IMMUTABLE | SQLITE_IOCAP_UNDELETABLE_WHEN_OPEN;
}

// Filled by position, so the order must match sqlite3_io_methods.
const sqlite3_io_methods kSeedIo = {
    1,
    seed_close,
    seed_read,
    seed_write,
    seed_truncate,
    seed_sync,
    seed_file_size,
    seed_lock,
    seed_lock,
    seed_check_reserved,
    seed_file_control,
    seed_sector_size,
    seed_device_characteristics,
    // Version 1: no shared memory (the file is immutable) and no mapping.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = reinterpret_cast<SeedFile*>(file);
  // SQLite calls xClose only when pMethods is set, so it stays null until the stream is open; a
  // failed open then needs no close.
  f->base.pMethods = nullptr;
  f->stream = nullptr;
  // The low two bits hold the access mode: READWRITE with CREATE is 6, and 6 & 3 is 2, which is
  // refused. A null name is SQLite's request for a temporary file.
  if ((flags & 3) != SQLITE_OPEN_READONLY || name == nullptr) return SQLITE_CANTOPEN;
  f->stream = SDL_IOFromFile(name, "rb");
  if (f->stream == nullptr) return SQLITE_CANTOPEN;
  f->base.pMethods = &kSeedIo;
  if (out_flags != nullptr) *out_flags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char*, int) { return SQLITE_READONLY; }

// Existence is tested by opening the file through SDL, so it agrees with what vfs_open can reach.
// "No" is an answer in out, not an error code.
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (out == nullptr) return SQLITE_IOERR_ACCESS;
  if (flags == SQLITE_ACCESS_READWRITE || name == nullptr) {
    *out = 0;
    return SQLITE_OK;
  }
  SDL_IOStream* stream = SDL_IOFromFile(name, "rb");
  *out = stream != nullptr ? 1 : 0;
  if (stream != nullptr) SDL_CloseIO(stream);
  return SQLITE_OK;
}

// The name is passed on unresolved, leaving its interpretation to SDL.
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (size <= 0 || name == nullptr || out == nullptr) return SQLITE_CANTOPEN;
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

void* vfs_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) {
  if (size > 0 && out != nullptr) sqlite3_snprintf(size, out, "%s", "Dynamic loading is unsupported");
}
void (*vfs_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void vfs_dl_close(sqlite3_vfs*, void*) {}

sqlite3_vfs* default_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* d = default_vfs(vfs);
  // The default's method gets its own object d, not this one, because it may rely on its own
  // fields.
  if (d != nullptr && d->xRandomness != nullptr) return d->xRandomness(d, size, out);
  if (size > 0) std::memset(out, 0, static_cast<size_t>(size));
  return size;
}

int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* d = default_vfs(vfs);
  if (d != nullptr && d->xSleep != nullptr) return d->xSleep(d, microseconds);
  return microseconds;
}

int vfs_current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* d = default_vfs(vfs);
  if (d != nullptr && d->xCurrentTime != nullptr) return d->xCurrentTime(d, out);
  *out = 2440587.5;
  return SQLITE_OK;
}

int vfs_last_error(sqlite3_vfs*, int, char*) { return 0; }

// SQLite keeps a pointer to this object once it is registered, hence static storage.
sqlite3_vfs g_vfs = {};
bool g_registered = false;
std::once_flag g_once;

}  // namespace

// Concurrent first callers wait for the one registration; later calls return its stored result, so
// a failure is not retried.
bool register_seed_vfs() {
  std::call_once(g_once, [] {
    // Version 1 keeps SQLite from using the later method fields, which stay null.
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = sizeof(SeedFile);
    g_vfs.mxPathname = 4096;
    g_vfs.zName = kSeedVfsName;
    g_vfs.pAppData = sqlite3_vfs_find(nullptr);
    g_vfs.xOpen = vfs_open;
    g_vfs.xDelete = vfs_delete;
    g_vfs.xAccess = vfs_access;
    g_vfs.xFullPathname = vfs_full_pathname;
    g_vfs.xDlOpen = vfs_dl_open;
    g_vfs.xDlError = vfs_dl_error;
    g_vfs.xDlSym = vfs_dl_sym;
    g_vfs.xDlClose = vfs_dl_close;
    g_vfs.xRandomness = vfs_randomness;
    g_vfs.xSleep = vfs_sleep;
    g_vfs.xCurrentTime = vfs_current_time;
    g_vfs.xGetLastError = vfs_last_error;
    // The 0 leaves the default file system in place, so a connection must ask for this one by
    // name.
    g_registered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
  });
  return g_registered;
}

}  // namespace vantor::gfx::cache
