// The DI register model: a table of the ten registers with their read and
// write rules.
#include "machine/hw/di.h"

// Turns guest accesses to the disc window into reads and writes of a DiRegisters object, with side
// effects for status, cover and control. di_read and di_write filter the access through served,
// take the three command words directly and look up the rest in DI_ROWS, whose write rule picks
// the effect. A start bit written to control runs di_execute inside the same di_write, so the
// guest's next read already shows the outcome. Interrupt bits are only recorded;
// di_interrupt_pending works out the line from them on request.
DiRegisters di_registers;

namespace {

enum class WriteRule : uint8_t {
  Stored,    // the value AND the row's mask
  ReadOnly,  // not writable
  Status,
  Cover,
  Control,  // masked, and a set start bit runs the command
};

// Only Stored and Control rows use the mask; the 0 in the other rows does not mean that a write
// clears the register. The member pointer lets one constant table serve whichever DiRegisters
// object is passed in.
struct DiRegisterRow {
  uint8_t offset;
  WriteRule write;
  uint32_t mask;
  uint32_t DiRegisters::* field;
};

// The three command buffers are one array; their rows name it by index below.
constexpr DiRegisterRow DI_ROWS[] = {
    {0x00, WriteRule::Status, 0, &DiRegisters::status},
    {0x04, WriteRule::Cover, 0, &DiRegisters::cover},
    {0x14, WriteRule::Stored, 0x03FFFFE0, &DiRegisters::dma_address},
    {0x18, WriteRule::Stored, 0xFFFFFFE0, &DiRegisters::dma_length},
    {0x1C, WriteRule::Control, 0x00000007, &DiRegisters::control},
    {0x20, WriteRule::Stored, 0xFFFFFFFF, &DiRegisters::immediate},
    {0x24, WriteRule::ReadOnly, 0, &DiRegisters::config},
};
constexpr uint32_t COMMAND_OFFSET = 0x08;

const DiRegisterRow* find_row(uint32_t offset) {
  for (const DiRegisterRow& row : DI_ROWS) {
    if (row.offset == offset) return &row;
  }
  return nullptr;
}

// Also catches addresses below the window: the callers subtract DI_BASE unsigned, so 0xCC005FFC
// becomes offset 0xFFFFFFFC and fails the range test.
bool served(uint32_t offset, uint32_t size) {
  return size == 4 && offset < DI_WINDOW_SIZE && (offset & 3) == 0;
}

void write_status(DiRegisters* di, uint32_t value) {
  constexpr uint32_t masks = DI_STATUS_ERROR_MASK | DI_STATUS_TRANSFER_MASK | DI_STATUS_BREAK_MASK;
  constexpr uint32_t interrupts = DI_STATUS_ERROR | DI_STATUS_TRANSFER | DI_STATUS_BREAK_DONE;
  // The three mask bits follow the written value, 0 as well as 1, so a write meant only to
  // acknowledge an interrupt must repeat the masks it wants to keep.
  uint32_t status = (di->status & ~masks) | (value & masks);
  // Writing 1 clears an interrupt and writing 0 leaves it. With status 0x06 (error raised and
  // unmasked), writing 0x06 keeps the mask and drops the interrupt, giving 0x02.
  status &= ~(value & interrupts);
  if ((value & DI_STATUS_BREAK) != 0) {
    status |= DI_STATUS_BREAK;
    if ((di->control & DI_CONTROL_START) != 0) {
      // A break stops the running transfer and completes at once.
      di->control &= ~DI_CONTROL_START;
      status |= DI_STATUS_BREAK | DI_STATUS_BREAK_DONE;
    }
  } else {
    status &= ~DI_STATUS_BREAK;
  }
  di->status = status;
}

void write_cover(DiRegisters* di, uint32_t value) {
  uint32_t cover = (di->cover & ~DI_COVER_MASK) | (value & DI_COVER_MASK);
  // The open bit is not writable: with cover 0x05, writing 0x06 sets the mask, clears the
  // interrupt and leaves open set, giving 0x03.
  if ((value & DI_COVER_INTERRUPT) != 0) cover &= ~DI_COVER_INTERRUPT;
  di->cover = cover;
}

}  // namespace

void di_reset(DiRegisters* di) {
  if (di == nullptr) return;
  *di = DiRegisters{};
  di->cover = DI_COVER_OPEN;
  di->config = 1;
}

// The lower bound is tested first because the subtraction would wrap for smaller addresses.
bool di_claims(uint32_t address) { return address >= DI_BASE && address - DI_BASE < DI_WINDOW_SIZE; }

uint32_t di_read(const DiRegisters* di, uint32_t address, uint32_t size) {
  const uint32_t offset = address - DI_BASE;
  if (di == nullptr || !served(offset, size)) return 0;
  if (offset >= COMMAND_OFFSET && offset < COMMAND_OFFSET + 12)
    return di->command[(offset - COMMAND_OFFSET) / 4];
  const DiRegisterRow* row = find_row(offset);
  return row != nullptr ? di->*row->field : 0;
}

void di_write(DiRegisters* di, Machine* m, uint32_t address, uint32_t size, uint32_t value) {
  const uint32_t offset = address - DI_BASE;
  if (di == nullptr || !served(offset, size)) return;
  if (offset >= COMMAND_OFFSET && offset < COMMAND_OFFSET + 12) {
    di->command[(offset - COMMAND_OFFSET) / 4] = value;
    return;
  }
  const DiRegisterRow* row = find_row(offset);
  if (row == nullptr) return;
  switch (row->write) {
    case WriteRule::Stored:
      // For the DMA address the mask drops the low five bits and those above bit 25, so 0x8123456F
      // is stored as 0x01234560.
      di->*row->field = value & row->mask;
      return;
    case WriteRule::ReadOnly:
      return;
    case WriteRule::Status:
      write_status(di, value);
      return;
    case WriteRule::Cover:
      write_cover(di, value);
      return;
    case WriteRule::Control:
      di->control = value & row->mask;
      // Control is stored before the command runs, because di_execute clears the start bit in it:
      // writing 3 leaves 2 behind.
      if ((di->control & DI_CONTROL_START) != 0) di_execute(di, m);
      return;
  }
}

void di_execute(DiRegisters* di, Machine*) {
  if (di == nullptr) return;
  // The error bit is set whether or not it is masked; the mask only matters in
  // di_interrupt_pending, so unmasking later still raises the line.
  di->status |= DI_STATUS_ERROR;
  di->control &= ~DI_CONTROL_START;
}

void di_cover_update(DiRegisters* di, bool closed) {
  if (di == nullptr) return;
  const bool was_open = (di->cover & DI_COVER_OPEN) != 0;
  if (closed) {
    di->cover &= ~DI_COVER_OPEN;
  } else {
    di->cover |= DI_COVER_OPEN;
  }
  // was_open and closed are opposites, so equal values mean a change: open before and closed now,
  // or closed before and open now. Repeating the current state raises nothing.
  if (was_open == closed) di->cover |= DI_COVER_INTERRUPT;
}

bool di_interrupt_pending(const DiRegisters* di) {
  if (di == nullptr) return false;
  const uint32_t s = di->status;
  auto raised = [s](uint32_t mask, uint32_t interrupt) { return (s & mask) != 0 && (s & interrupt) != 0; };
  if (raised(DI_STATUS_BREAK_MASK, DI_STATUS_BREAK_DONE) || raised(DI_STATUS_ERROR_MASK, DI_STATUS_ERROR) ||
      raised(DI_STATUS_TRANSFER_MASK, DI_STATUS_TRANSFER)) {
    return true;
  }
  if ((di->cover & DI_COVER_INTERRUPT) != 0) return (di->cover & DI_COVER_MASK) != 0;
  return false;
}
