// The program's entry: parses the command line, builds the guest machine and
// runs it. Called by main() with the process's arguments; returns the exit code.
#pragma once

int program_main(int argc, char** argv);
