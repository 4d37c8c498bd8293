// Photo mode's render side: it freezes one game frame as a whole recorded
// frame (its packet and the bind groups it uses), re-draws it every frame
// with its uniform bytes re-aimed at the photo camera, and on request reads
// the shown picture back and writes it as a PNG picture on a thread of its
// own. Its front end (turning it on and off, the free camera, the file's
// name) reaches it through the renderer's photo entry points.
//
// Threads: the entry points call the state's operations from any thread
// under the photo mutex; the frame step runs on the main thread at each
// frame end; keeping, re-drawing and saving run on the render worker; each
// picture is written on a thread of its own.
#pragma once

#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"

#include <chrono>
#include <cstdint>

namespace vantor::gfx {

// A hold is asked and not done yet; any thread.
bool photo_hold_pending();

namespace photo {

// On, with the next frame that has 2D lists held; the camera back to the
// frame's own.
void enter();
// The frames-th further frame with 2D lists is held (0: the next one).
void hold_after(int32_t frames);
// The held frame is ready (set by the worker); any thread.
bool frame_held();
// Off; the held frame is dropped at the next frame end.
void leave();
void set_camera(const SplitViewParams& camera);
// Where the next re-drawn picture is saved; null or empty for none. A path
// asked while another waits for its re-draw replaces it, and the first
// counts as a failed save.
void set_save_path(const char* path);
uint32_t saved_count();
// Saves that wrote no picture: the file could not be written, nothing was
// held or shown to save, the readback failed, or another save replaced it.
uint32_t failed_count();

// The photo entry point's camera block as the state's camera: the rotation
// (its nine words a float's bits each), the eye, the zoom, the aspect (a
// float, 0 for the held frame's own) and the hide flag.
SplitViewParams camera_params(const PhotoCamera& camera);

// The frame step at the frame's end (main thread).
PhotoFrame prepare_frame(FramePacket& packet);
// On the worker after the frame's outputs: the drop and the re-draw, then
// the keep.
void submit_held_frame(const PhotoFrame& frame);
void keep_frame(const PhotoFrame& frame, FramePacket& packet);

// At the renderer's shutdown, the worker stopped: the held frame and its
// bind groups go, and the pictures being read back or written are waited
// for, at most `bound`.
void shutdown(std::chrono::milliseconds bound = std::chrono::seconds(5));
// Everything back to the start (tests; the worker idle).
void reset();

}  // namespace photo
}  // namespace vantor::gfx
