// Runs every registered benchmark and prints each figure beside its reference.
#include "bench/registry.h"

int main() { return tessary::bench::run_all(); }
