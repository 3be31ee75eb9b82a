/*
 * Passes the process arguments on to the program's entry function.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return tovi::program_entry(argc, argv); }
