// The high-definition portraits from the texture pack: DefaultHD.png cut
// from the pack's title picture the way Default.png is cut from the disc's,
// and the twelve pictures of portraits/hd/. Each maker keeps a stamp file of
// the pack files it was made from ("failed " before it when making failed),
// so that it works once per change of the pack; and it remembers its answer
// for the hd_textures setting, so that the page builders may ask on every
// page. Main thread, one call at a time (PortraitState).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "default-hd 1 <size> <write time> <path>" of the pack's title picture;
// empty when HD textures are off, the pack is empty or lacks that picture.
std::string default_hd_stamp();
// "portraits-hd 1" and " <size>:<write time>" of each of the twelve pack
// portraits; empty when pack_portrait_sources gives none.
std::string hd_portraits_stamp();
// The twelve pack files of the disc's portrait textures (characters 1 to
// 12), their hashes into `hashes` when given; empty when any is missing.
std::vector<std::string> pack_portrait_sources(std::vector<uint64_t>* hashes);
// Whether the HD makers must wait: a page shown over the running title
// (unless KV_TITLE_PAGE_PAUSE) shows the disc's pictures meanwhile.
bool defer_hd_portraits();

// DefaultHD.png is current and usable.
bool make_default_hd_portrait();
// The twelve HD portraits are current and usable.
bool make_hd_portraits();

// The stamp files: DefaultHD.txt in the portraits folder, and hd/stamp.txt
// below it.
std::string default_hd_stamp_path();
std::string hd_portraits_stamp_path();
