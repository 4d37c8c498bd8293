// The book reload's continuation (see widescreen_book.h).
#include "views/widescreen_book.h"

#include "machine/cpu/machine.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"

namespace {

// Finishes a reload in one or two passes, each entered when a loader returns to the continuation.
// In state 1, r3 holds the first loader's result and is stored before r3 is reused; with the menu
// open, state 2 then brings control back once more. The last pass restores the saved registers and
// resumes the interrupted routine.
void book_reload_resume(Machine* m) {
  BookReload& r = book_reload;
  if (r.state == 1) {
    mem_write32(m, m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{r.book_word_offset}), m->cpu.gpr[3]);
    if (feature_values.widescreen_option_found) {
      uint32_t option =
          m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{feature_values.widescreen_option_offset});
      r.option_on = mem_read32(m, option) != 0;
      // Matching the current option here keeps the menu hook from starting another reload if it
      // fires again at resume_pc.
      r.option_seen = r.option_on;
    }
    if (r.menu_open) {
      // The open menu holds a second copy of the book.
      r.state = 2;
      m->cpu.gpr[3] = r.loader_argument;
      m->cpu.lr = BOOK_RELOAD_RESUME;
      m->cpu.pc = r.second;
      return;
    }
  }
  restore_cpu_registers(m, r.saved);
  m->cpu.pc = r.resume_pc;
  r.state = 0;
}

}  // namespace

bool book_reload_continue(Machine* m) {
  if (book_reload.state == 0) return false;
  book_reload_resume(m);
  return true;
}

void book_reload_state_loaded() {
  book_reload.option_seen = -1;
  book_reload.state = 0;
}
