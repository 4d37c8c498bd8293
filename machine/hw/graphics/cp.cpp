// The CP register model: one table row per register with its read and write
// rule; the FIFO halves follow a pattern and are rows of their own kind.
#include "machine/hw/graphics/cp.h"

// Models the command processor's registers as 16-bit units. cp_read and cp_write split or combine
// guest accesses of 1, 2 or 4 bytes, and every resulting register access goes through
// cp_register_read or cp_register_write, so masks and clear effects hold at each width. Those two
// serve the FIFO halves by position and the other registers by their row in CP_ROWS; an offset
// with neither reads 0 and ignores writes. cp_fifo_base joins two stored halves into one address.
CpRegisters cp_registers;

namespace {

enum class ReadRule : uint8_t {
  Zero,      // reads 0
  Stored,    // the stored value
  Status,    // (status & 0x13) | 0x0C: bits 2 and 3 always read 1
  Constant,  // the row's value
};
enum class WriteRule : uint8_t {
  Ignored,
  Masked,  // stored AND the row's mask
  Clear,   // stored; bits 0 and 1 clear the same status bits
};

// value has two meanings, so a row cannot have both a constant read and a write mask of its own. A
// row with a null field must use rules that do not touch the field, as the Constant and Ignored
// pair at 0x64 does.
struct CpRegisterRow {
  uint8_t offset;
  ReadRule read;
  WriteRule write;
  uint16_t value;  // the write mask, or the constant read
  uint16_t CpRegisters::* field;
};

constexpr uint16_t STATUS_ALWAYS_SET = 0x000C;
constexpr uint16_t STATUS_READ_MASK = 0x0013;
constexpr uint16_t FIFO_LOW_MASK = 0xFFE0;  // 32-byte aligned
constexpr uint16_t FIFO_HIGH_MASK = 0x03FF;

constexpr CpRegisterRow CP_ROWS[] = {
    {0x00, ReadRule::Status, WriteRule::Ignored, 0, &CpRegisters::status},
    {0x02, ReadRule::Stored, WriteRule::Masked, 0x003F, &CpRegisters::control},
    {0x04, ReadRule::Zero, WriteRule::Clear, 0xFFFF, &CpRegisters::clear},
    {0x06, ReadRule::Stored, WriteRule::Masked, 0x0007, &CpRegisters::perf_select},
    {0x0A, ReadRule::Stored, WriteRule::Masked, 0x00FF, &CpRegisters::reg_0a},
    {0x64, ReadRule::Constant, WriteRule::Ignored, 0x0004, nullptr},
};

const CpRegisterRow* find_row(uint32_t offset) {
  for (const CpRegisterRow& row : CP_ROWS) {
    if (row.offset == offset) return &row;
  }
  return nullptr;
}

// The range ends before 0x40. Odd offsets are refused here and match no row either, so they reach
// no register.
bool is_fifo_half(uint32_t offset) {
  return offset >= CP_FIFO_OFFSET && offset < CP_FIFO_OFFSET + 2 * CP_FIFO_HALVES && (offset & 1) == 0;
}

// The last byte must lie inside the window too: four bytes at 0x7C end exactly at 0x80 and fit,
// while four at 0x7E do not.
bool access_fits(uint32_t offset, uint32_t size) { return size != 0 && offset + size <= CP_WINDOW_SIZE; }

}  // namespace

void cp_reset(CpRegisters* cp) {
  if (cp == nullptr) return;
  *cp = CpRegisters{};
  // Reads add these bits anyway; storing them keeps the raw field in step with what the guest
  // sees.
  cp->status = STATUS_ALWAYS_SET;
}

// The mask drops the low seven bits, which matches a window of 0x80 bytes; the two must change
// together.
bool cp_claims(uint32_t address) { return (address & 0xFFFFFF80u) == CP_BASE; }

uint16_t cp_register_read(const CpRegisters* cp, uint32_t offset) {
  if (cp == nullptr) return 0;
  if (is_fifo_half(offset)) return cp->fifo[(offset - CP_FIFO_OFFSET) / 2];
  const CpRegisterRow* row = find_row(offset);
  if (row == nullptr) return 0;
  switch (row->read) {
    case ReadRule::Zero:
      return 0;
    case ReadRule::Stored:
      return cp->*row->field;
    case ReadRule::Status:
      // Only bits 0, 1 and 4 come from the stored status, so a stored 0x0001 reads as 0x000D.
      return uint16_t((cp->status & STATUS_READ_MASK) | STATUS_ALWAYS_SET);
    case ReadRule::Constant:
      return row->value;
  }
  return 0;
}

void cp_register_write(CpRegisters* cp, uint32_t offset, uint16_t value) {
  if (cp == nullptr) return;
  if (is_fifo_half(offset)) {
    // Low halves (0x20, 0x24, ...) are 32-byte aligned; high halves hold 10 bits.
    const uint16_t mask = (offset & 2) == 0 ? FIFO_LOW_MASK : FIFO_HIGH_MASK;
    cp->fifo[(offset - CP_FIFO_OFFSET) / 2] = value & mask;
    return;
  }
  const CpRegisterRow* row = find_row(offset);
  if (row == nullptr) return;
  switch (row->write) {
    case WriteRule::Ignored:
      return;
    case WriteRule::Masked:
      cp->*row->field = value & row->value;
      return;
    case WriteRule::Clear:
      cp->*row->field = value;
      // Write-one-to-clear: with status 0x000F, writing 0x0001 leaves 0x000E. Higher bits of the
      // value do not affect the status.
      cp->status &= uint16_t(~(value & 0x0003));
      return;
  }
}

uint32_t cp_read(const CpRegisters* cp, uint32_t address, uint32_t size) {
  const uint32_t offset = address - CP_BASE;
  if (cp == nullptr || !access_fits(offset, size)) return 0;
  switch (size) {
    case 1: {
      const uint16_t reg = cp_register_read(cp, offset & 0x7E);
      return (offset & 1) == 0 ? reg >> 8 : reg & 0xFF;  // the even address is the high byte
    }
    case 2:
      return (offset & 1) == 0 ? cp_register_read(cp, offset) : 0;
    case 4:
      if ((offset & 1) != 0) return 0;
      // The register at the lower offset supplies the upper 16 bits, as big-endian order requires.
      return (uint32_t(cp_register_read(cp, offset)) << 16) | cp_register_read(cp, offset + 2);
    default:
      return 0;
  }
}

void cp_write(CpRegisters* cp, uint32_t address, uint32_t size, uint32_t value) {
  const uint32_t offset = address - CP_BASE;
  if (cp == nullptr || !access_fits(offset, size)) return;
  switch (size) {
    case 1: {
      const uint32_t reg_offset = offset & 0x7E;
      // A byte write keeps the register's other byte by reading it first. The clear register reads
      // 0, so writing 1 to offset 0x05 passes on 0x0001 and does not repeat a clear from an
      // earlier write.
      uint16_t reg = cp_register_read(cp, reg_offset);
      reg = (offset & 1) == 0 ? uint16_t((reg & 0x00FF) | ((value & 0xFF) << 8))
                              : uint16_t((reg & 0xFF00) | (value & 0xFF));
      cp_register_write(cp, reg_offset, reg);
      return;
    }
    case 2:
      if ((offset & 1) == 0) cp_register_write(cp, offset, uint16_t(value));
      return;
    case 4:
      if ((offset & 1) != 0) return;
      // The upper half is written first, to the lower offset. On a FIFO pair this puts the value's
      // upper 16 bits into the low half, so a 32-bit store does not set the address in its natural
      // order.
      cp_register_write(cp, offset, uint16_t(value >> 16));
      cp_register_write(cp, offset + 2, uint16_t(value));
      return;
    default:
      return;
  }
}

uint32_t cp_fifo_base(const CpRegisters* cp) {
  if (cp == nullptr) return 0;
  // The halves were masked when written: 0x4567 at 0x20 is kept as 0x4560 and 0x8123 at 0x22 as
  // 0x0123, which gives 0x01234560.
  return (uint32_t(cp->fifo[1]) << 16) | cp->fifo[0];
}
