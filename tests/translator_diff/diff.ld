/* A random program's layout: the game's entry, one code area from
 * 0x800068E0 to the end of the translated range, and data from 0x80240000
 * below the result words. */
ENTRY(_start)

PHDRS {
  entry PT_LOAD FLAGS(5);
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS {
  .entry 0x80005308 : { KEEP(*(.entry.text)) } :entry
  .text 0x800068E0 : { *(.text.unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text .text.*) } :text
  .rodata 0x80240000 : { *(.rodata .rodata.*) } :data
  .data : { *(.data .data.*) *(.sdata .sdata.*) } :data
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) } :data
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}

ASSERT(ADDR(.text) + SIZEOF(.text) <= 0x80237FC0, "code leaves the translated range")
ASSERT(ADDR(.bss) + SIZEOF(.bss) <= 0x80380000, "data runs into the result words")
