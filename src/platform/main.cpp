/*
 * Hands the command line and the program's entry function to platform::Run.
 */
#include "platform/Application.h"
#include "startup/Module1.h"

int main(int argc, char** argv) { return platform::Run(argc, argv, &Module1::Main); }
