// Process entry: hands the command line to program_main.
#include "program/program_main.h"

int main(int argc, char** argv) { return program_main(argc, argv); }
