/* The native build's end of a random program: the checksum on the standard
 * output, as the runner of the console build prints it. */
#include <stdint.h>
#include <stdio.h>

void platform_main_end(uint32_t crc, int flag) {
  (void)flag;
  printf("checksum = %08X\n", crc);
}
