// The disc emulation's state that other parts of the machine see: the
// current directory and the skip-intro progress.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t DVD_DIR_CAPACITY = 256;  // 255 characters and the NUL
// NUL-terminated and always beginning with "/"; set by DVDChangeDir.
extern char dvd_current_dir[DVD_DIR_CAPACITY];

// KV_SKIP_INTRO's progress, read and written by DVDOpen and PADRead.
struct SkipIntroState {
  uint8_t opening_over;
  uint8_t movie_opened;
  uint32_t counter;
};
extern SkipIntroState skip_intro_state;

// The file info of the movie file opened last ("/fmv/....avi"), 0 when none;
// the co-op mode reads it as "a cutscene plays".
extern uint32_t dvd_open_movie;
// With KV_TITLE_STATE: the guest frame at which the title state is saved,
// 0 for none. Set when the opening movie ends.
extern uint64_t dvd_title_state_frame;

struct Machine;

// Joins a guest path with the current directory (cut to 255 characters).
void dvd_join_path(const char* path, char* joined);

// The disc functions' replace rows: arguments in r3.., the answer in r3.
void hle_dvd_convert_path_to_entrynum(Machine* m);
void hle_dvd_fast_open(Machine* m);
void hle_dvd_open(Machine* m);
void hle_dvd_change_dir(Machine* m);
void hle_dvd_get_current_dir(Machine* m);
void hle_dvd_close(Machine* m);
void hle_dvd_read_async_prio(Machine* m);
void hle_dvd_get_command_block_status(Machine* m);
void hle_dvd_read_prio(Machine* m);
void hle_dvd_read_abs_async_prio(Machine* m);
void hle_dvd_read_disk_id(Machine* m);
void hle_dvd_inquiry_async(Machine* m);
void hle_dvd_cancel_async(Machine* m);
void hle_dvd_cancel(Machine* m);
void hle_dvd_check_disk(Machine* m);
void hle_dvd_get_current_disk_id(Machine* m);
void hle_dvd_prepare_stream_async(Machine* m);
void hle_dvd_prepare_stream_abs_async(Machine* m);
void hle_dvd_cancel_stream_async(Machine* m);
void hle_dvd_stop_stream_at_end_async(Machine* m);
void hle_dvd_get_stream_error_status_async(Machine* m);
void hle_dvd_get_stream_play_addr_async(Machine* m);
