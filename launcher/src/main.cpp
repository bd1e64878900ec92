// The quellix launcher program.
#include "launcher.h"

int main(int argc, char** argv) { return quellix::launcher::launcher_main(argc, argv); }
