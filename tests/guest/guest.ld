/* The game's layout, so every layout constant of the translated code holds:
 * the low region from 0x80003100 with the entry at 0x80005308, code from
 * 0x800068E0 (a second code area three regions up, for calls between regions),
 * data from 0x80240000. */
ENTRY(_start)

PHDRS {
  low PT_LOAD FLAGS(5);
  entry PT_LOAD FLAGS(5);
  text PT_LOAD FLAGS(5);
  far PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS {
  .low 0x80003100 : { KEEP(*(.low.text)) } :low
  .entry 0x80005308 : { KEEP(*(.entry.text)) } :entry
  .text 0x800068E0 : { *(.text.unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text .text.*) } :text
  .far 0x800128E0 : { KEEP(*(.far.text)) } :far
  .rodata 0x80240000 : { *(.rodata .rodata.*) } :data
  .data : { *(.data .data.*) *(.sdata .sdata.*) } :data
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) } :data
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}

ASSERT(SIZEOF(.low) <= 0x80005308 - 0x80003100, "low region code overlaps the entry")
ASSERT(ADDR(.entry) + SIZEOF(.entry) <= 0x80005600, "entry code leaves the low region")
ASSERT(ADDR(.text) + SIZEOF(.text) <= 0x800128E0, "code runs into the far area")
ASSERT(ADDR(.far) + SIZEOF(.far) <= 0x80237FC0, "far code leaves the translated range")
ASSERT(ADDR(.bss) + SIZEOF(.bss) <= 0x80380000, "data runs into the verdict area")
