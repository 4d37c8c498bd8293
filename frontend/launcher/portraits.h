// The character portraits and Default's picture, made from the game's menu
// texture file UMnMenu.tpl on the user's disc image and written as PNG files
// under <made folder>/portraits/; the paths of those files and of their
// high-definition versions; and the state the portrait makers share.
// Called on the main thread, one call at a time, by the first-run step and
// the launcher's page builders (PortraitState has no lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The process-wide state of the disc and the HD portrait makers.
struct PortraitState {
  bool disc_portraits_tried = false;           // make_disc_portraits did its disc work
  bool pack_hashes_read = false;               // the portrait textures' hashes were read from the disc
  std::vector<uint64_t> pack_portrait_hashes;  // characters 1 to 12; empty when not read
  std::string default_hd_last_stamp;           // the stamp each HD maker last started on
  std::string hd_portraits_last_stamp;
  int32_t default_hd_setting = -1;  // the hd_textures value whose result is kept; -1 none
  int32_t hd_portraits_setting = -1;
  bool default_hd_result = false;
  bool hd_portraits_result = false;
  bool hd_deferred = false;  // an HD maker put its work off
  bool live_title_note_shown = false;
};
PortraitState& portrait_state();

// The folder of what the program makes for its pages and its first start
// from the user's disc and texture pack (the portraits, the first-run
// step's stamps): the pipeline cache's folder, VANTOR_CACHE_DIR or else the
// user's data folder, as an absolute path ending in "/". Never the resource
// folder, which may be the sources or a folder the user cannot write.
std::string made_folder();
// "portraits/<name>.png" and "portraits/hd/<name>.png" for character 0
// (Default) to 12, relative to made_folder().
std::string portrait_path(int32_t character);
std::string hd_portrait_path(int32_t character);
// <made folder>/portraits/
std::string portraits_folder();
// The disc to read: the launcher's selected disc when it is of the game,
// else the disc accepted at start-up; empty when neither.
std::string portrait_disc_path();
bool all_portraits_exist();
bool default_portrait_exists();

// The texture file's layout as far as it is read (big-endian).
inline constexpr uint32_t kTplMagic = 0x0020AF30;
inline constexpr uint32_t kTplFormatCmpr = 14;
inline constexpr uint32_t kTitleTextureImage = 26;
inline constexpr uint32_t kTitleTextureWidth = 640;
inline constexpr uint32_t kTitleTextureHeight = 480;
inline constexpr uint32_t kTitleTextureBytes = 153600;
inline constexpr uint64_t kTitleTextureHash = 0x90abb11e0abc338aull;
inline constexpr uint32_t kPortraitWidth = 126;
inline constexpr uint32_t kPortraitHeight = 89;
inline constexpr uint32_t kPortraitBytes = 6144;
inline constexpr uint32_t kPortraitCount = 12;
// The file is never taken larger than this (it is about 1 MB on the disc).
inline constexpr uint32_t kMenuTplMaxSize = 0x1000000;

// The bytes of UMnMenu.tpl (the name in any case) in the image's root
// directory; empty when the file is not there or the image is damaged
// (a file system table or file that does not fit the image, a table that
// fails the disc reader's checks, a file larger than kMenuTplMaxSize).
std::vector<uint8_t> read_menu_tpl(const char* disc_path);
// The same over an image in memory: the entry the fuzzer drives.
std::vector<uint8_t> menu_tpl_in_image(const uint8_t* image, size_t size);

// One image's header fields; a word beyond the file reads as 0.
struct TplImage {
  bool header_inside = false;  // the 12 header bytes lie inside the file
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t format = 0;
  uint32_t data_offset = 0;
};
uint32_t tpl_image_count(const std::vector<uint8_t>& tpl);
// The magic and at least the 62 images the menus use.
bool tpl_has_menu_images(const std::vector<uint8_t>& tpl);
// The image of character 1 to 12: 51 to 61, and 50 for the twelfth.
uint32_t portrait_image(int32_t character);
TplImage tpl_image(const std::vector<uint8_t>& tpl, uint32_t index);
// Whether `bytes` of data from the image's data offset lie inside the file.
bool tpl_data_inside(const std::vector<uint8_t>& tpl, const TplImage& image, uint64_t bytes);

// width x height RGBA8 pixels of the CMPR data at `data_offset`, rows in
// reverse order (the last row first); texels past the data stay transparent.
std::vector<uint8_t> decode_tpl_cmpr(const std::vector<uint8_t>& tpl, uint32_t data_offset, uint32_t width,
                                     uint32_t height);

// Default's picture cut from a (640 a) x (480 a) RGBA8 title picture, each
// f x f block of it averaged; `reverse` takes a picture whose rows are in
// the texture's own order (the pack's) rather than reversed (the decoder's).
struct CroppedPicture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};
CroppedPicture crop_title_picture(const uint8_t* source, uint32_t scale, bool reverse, uint32_t factor);

// Writes Default.png and the twelve portraits from the disc, once per
// process; true when all twelve portraits exist afterwards.
bool make_disc_portraits();
