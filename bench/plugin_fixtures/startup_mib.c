// A plug-in of about 1 MiB of code: ten thousand distinct functions reached
// through one table, so that none is left out; start answers Exit.
#include "fixture_pdk.h"

#define ROUND(x) ((x) ^= (x) << 13, (x) ^= (x) >> 7, (x) ^= (x) << 17, (x) = (x) * 0x9E3779B97F4A7C15ull + __COUNTER__)
#define F(n) __attribute__((noinline)) static uint64_t f##n(uint64_t x) { ROUND(x); ROUND(x); return x; }
#define D0(p) F(p##0) F(p##1) F(p##2) F(p##3) F(p##4) F(p##5) F(p##6) F(p##7) F(p##8) F(p##9)
#define D1(p) D0(p##0) D0(p##1) D0(p##2) D0(p##3) D0(p##4) D0(p##5) D0(p##6) D0(p##7) D0(p##8) D0(p##9)
#define D2(p) D1(p##0) D1(p##1) D1(p##2) D1(p##3) D1(p##4) D1(p##5) D1(p##6) D1(p##7) D1(p##8) D1(p##9)
#define D3(p) D2(p##0) D2(p##1) D2(p##2) D2(p##3) D2(p##4) D2(p##5) D2(p##6) D2(p##7) D2(p##8) D2(p##9)
D3(x)

#define P0(p) f##p##0, f##p##1, f##p##2, f##p##3, f##p##4, f##p##5, f##p##6, f##p##7, f##p##8, f##p##9,
#define P1(p) P0(p##0) P0(p##1) P0(p##2) P0(p##3) P0(p##4) P0(p##5) P0(p##6) P0(p##7) P0(p##8) P0(p##9)
#define P2(p) P1(p##0) P1(p##1) P1(p##2) P1(p##3) P1(p##4) P1(p##5) P1(p##6) P1(p##7) P1(p##8) P1(p##9)
#define P3(p) P2(p##0) P2(p##1) P2(p##2) P2(p##3) P2(p##4) P2(p##5) P2(p##6) P2(p##7) P2(p##8) P2(p##9)
static uint64_t (*const functions[])(uint64_t) = {P3(x)};

// The caller's seed picks the function, so the table must hold them all.
__attribute__((export_name("pick"))) uint64_t pick(uint32_t which, uint64_t x) {
  return functions[which % (sizeof functions / sizeof functions[0])](x);
}

__attribute__((export_name("start"))) int32_t start(void) {
  static const char kExit[] = "\"Exit\"";
  set_output(kExit, sizeof kExit - 1);
  return 0;
}
