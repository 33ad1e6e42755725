/*
 * Passes the command line to Main and returns its result.
 */
#include "cloud/commands.h"

int main(int argc, char** argv) { return norvessa::cloud::Main(argc, argv); }
