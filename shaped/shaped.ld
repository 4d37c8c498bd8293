/* The shaped program's layout: the demo's low region and entry, the game's
 * code words where the installers read them (words.ld, generated), the
 * program's own code in the widest gap between them, data from 0x80240000
 * and the small-data area around the game's r13. */
ENTRY(_start)
INCLUDE words.ld

PHDRS {
  low PT_LOAD FLAGS(5);
  entry PT_LOAD FLAGS(5);
  words_low PT_LOAD FLAGS(4);
  text PT_LOAD FLAGS(5);
  words_high PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
  sdata PT_LOAD FLAGS(6);
}

SECTIONS {
  .low 0x80003100 : { KEEP(*(.low.text)) } :low
  .entry 0x80005308 : { KEEP(*(.entry.text)) } :entry
  .game.low GAME_WORDS_LOW : { KEEP(*(.game.low)) } :words_low
  .text ALIGN(GAME_GAP_BEGIN, 32) : { *(.text.unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text .text.*) } :text
  .game.high GAME_GAP_END : { KEEP(*(.game.high)) } :words_high
  .rodata 0x80240000 : { *(.rodata .rodata.*) } :data
  .data : { *(.data .data.*) *(.sdata .sdata.*) } :data
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) } :data
  .game_sdata 0x80625420 - 0x8000 : { KEEP(*(.game_sdata)) } :sdata
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}

ASSERT(SIZEOF(.low) <= 0x80005308 - 0x80003100, "low region code overlaps the entry")
ASSERT(ADDR(.entry) + SIZEOF(.entry) <= 0x80005600, "entry code leaves the low region")
ASSERT(ADDR(.text) + SIZEOF(.text) <= GAME_GAP_END, "the program's code runs into the game's words")
ASSERT(ADDR(.bss) + SIZEOF(.bss) <= 0x80380000, "data runs into the verdict area")
