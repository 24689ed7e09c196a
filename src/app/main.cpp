#include "app/startup.h"

int main(int argc, char** argv) { return tessary::run_application(argc, argv); }
