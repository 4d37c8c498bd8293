// The first-run step: before the launcher's first page it makes sure that
// the portraits are painted, the stored pipelines built and the HD title
// pictures made, showing a progress page when that takes longer than
// 700 ms. A part whose stamp (a line describing its inputs, in firstrun.txt
// or prepared.txt in the pipeline cache folder) matches is skipped; B skips
// the rest until the next start; the step stops after 5 minutes. Main
// thread, inside run_launcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class MenuElements;

// What the step reads of the clock, the frame loop, the menu document and
// the pipeline builder; the program's are SDL's, the renderer's and the
// pipeline cache's, tests script them.
struct PrepareServices {
  uint64_t (*ticks_ms)();
  bool (*pump_frame)();  // false once a quit is asked for
  void (*sleep_ms)(uint32_t ms);
  void (*show_document)();
  MenuElements* (*elements)();  // null: no document to write into
  // Pipelines queued and built so far; false when there is no builder.
  bool (*pipeline_progress)(uint32_t* queued, uint32_t* built);
};
// Null puts the program's back.
void prepare_services_install(const PrepareServices* services);

// False when the window was closed during the step, else true (also when
// it was skipped or had nothing to do).
bool run_preparing();

// firstrun.txt and prepared.txt in the pipeline cache folder:
// VANTOR_CACHE_DIR, else the user's data folder, else the working folder;
// never the resource folder, which may be the sources.
std::string firstrun_path();
std::string prepared_path();
// "<size> <XXH64>" of the first seed pipeline cache found beside the program
// (res/, ../res/, then the working folder's res/), or "none". A candidate
// that is not a regular file, or is larger than a seed can be, is logged and
// passed over. With `cancel`, the reading stops (and the answer is empty)
// once it is set; the step runs this on a thread of its own.
std::string seed_fingerprint(const std::atomic<bool>* cancel = nullptr);

// The first line of `text` that starts with `key` and a space, with one
// trailing "\r" taken off; empty when none.
std::string stamp_line(std::string_view text, std::string_view key);
// 1234567 as "1,234,567".
std::string with_thousands(uint32_t n);
