/* What a random program's console build and its runner share. */
#ifndef KV_TRANSLATOR_DIFF_DIFF_ABI_H
#define KV_TRANSLATOR_DIFF_DIFF_ABI_H

/* The checksum, then DIFF_RESULT_DONE once the program got to its end:
 * above the program's data, where no loaded section reaches. */
#define DIFF_RESULT_ADDRESS 0x80380000u
#define DIFF_RESULT_DONE 0xD0E0D0E0u

#endif
