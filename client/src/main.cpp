// The quellixclient program.
#include "main/client_main.h"

int main(int argc, char** argv) { return quellix::main::client_main(argc, argv); }
