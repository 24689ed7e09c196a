// Runs every registered benchmark (or those whose name begins with the
// argument) and prints each figure beside its reference and its verdict.
#include "bench/registry.h"

int main(int argc, char** argv) { return tessary::bench::run_all(argc > 1 ? argv[1] : ""); }
