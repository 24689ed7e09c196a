// A plug-in whose start does nothing but the CPU-heavy loop; its output is
// the result in hexadecimal, to compare with the native run's.
#include "cpu_loop.h"
#include "fixture_pdk.h"

__attribute__((export_name("start"))) int32_t start(void) {
  uint64_t value = cpu_loop(0x2545F4914F6CDD1Dull, CPU_LOOP_ROUNDS);
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 15];
  set_output(text, sizeof text);
  return 0;
}
