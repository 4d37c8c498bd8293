// The external interface (EXI): three channels of five registers at
// 0xCC006800-0xCC00683B, and the one device the guest reaches through them,
// the SRAM on channel 0, device 1 (machine/hw/serial/sram.h). Memory cards are served
// at the SDK function level; transfers to any other device only complete.
//
// The bus (machine/hw/mmio.cpp) registers exi_region_read / exi_region_write as
// the EXI row with `exi_registers` as context; the "MMIO" state block saves
// and restores the channel registers. Game thread only.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t EXI_BASE = 0xCC006800;
inline constexpr uint32_t EXI_CHANNELS = 3;
inline constexpr uint32_t EXI_CHANNEL_STRIDE = 20;
inline constexpr uint32_t EXI_WINDOW_SIZE = EXI_CHANNELS * EXI_CHANNEL_STRIDE;  // 0x3C

// Bits of a channel's status register.
enum ExiStatusBit : uint32_t {
  EXI_STATUS_EXI_MASK = 1u << 0,
  EXI_STATUS_EXI_INT = 1u << 1,
  EXI_STATUS_TC_MASK = 1u << 2,
  EXI_STATUS_TC_INT = 1u << 3,
  EXI_STATUS_CLOCK = 7u << 4,
  EXI_STATUS_CHIP_SELECT = 7u << 7,  // one-hot: 1 device 0, 2 device 1, 4 device 2
  EXI_STATUS_EXT_MASK = 1u << 10,
  EXI_STATUS_EXT_INT = 1u << 11,
  EXI_STATUS_ROM_DISABLE = 1u << 13,  // channel 0 only
};

// Bits of a channel's control register.
enum ExiControlBit : uint32_t {
  EXI_CONTROL_START = 1u << 0,
  EXI_CONTROL_DMA = 1u << 1,
};
enum ExiTransferType : uint32_t { EXI_READ = 0, EXI_WRITE = 1, EXI_READ_WRITE = 2 };

struct ExiChannel {
  uint32_t status;       // +0x00
  uint32_t dma_address;  // +0x04
  uint32_t dma_length;   // +0x08
  uint32_t control;      // +0x0C
  uint32_t data;         // +0x10, immediate data
};

// One transfer as the device sees it.
struct ExiTransfer {
  Machine* machine;      // may be null
  uint32_t channel;      // 0-2
  uint32_t chip_select;  // (status >> 7) & 7
  uint32_t type;         // ExiTransferType, (control >> 2) & 3
  uint32_t length;       // dma_length for DMA, else 1-4 immediate bytes
  uint8_t dma;
  uint32_t dma_address;
  uint32_t* data;  // the channel's data register; the device may overwrite it
};

// True when the transfer completed.
using ExiDeviceFn = bool (*)(void* user, ExiTransfer* transfer);

struct ExiRegisters {
  ExiChannel channel[EXI_CHANNELS];
  ExiDeviceFn device;
  void* device_user;
};

// The EXI of the run.
extern ExiRegisters exi_registers;

// Every register 0 but channel 0 status 0x800 and channel 1 status 0x880; no
// device.
void exi_reset(ExiRegisters* exi);
void exi_attach_device(ExiRegisters* exi, ExiDeviceFn device, void* user);
bool exi_claims(uint32_t address);
// Only 4-byte accesses at a register's offset are served; others read 0 and
// write nothing. A control write with the start bit runs the transfer at once.
uint32_t exi_read(ExiRegisters* exi, uint32_t address, uint32_t size);
void exi_write(ExiRegisters* exi, Machine* m, uint32_t address, uint32_t size, uint32_t value);
// A channel has an enabled interrupt raised (device connect, EXI or transfer
// complete).
bool exi_interrupt_pending(const ExiRegisters* exi);

// The device that follows channel 0's chip select (the SRAM) hears every
// write to that status register before the register model; null for none.
using ExiChipSelectFn = void (*)(uint32_t status_value);
void exi_set_chip_select_listener(ExiChipSelectFn listener);

// The bus handlers of the EXI row (context: an ExiRegisters). They take every
// access inside the window and refresh the EXI interrupt cause afterwards;
// writes to channel 0's status first reach the chip-select listener.
bool exi_region_read(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t* out);
bool exi_region_write(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t value);
