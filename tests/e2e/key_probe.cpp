// The key probe in the real window (see key_probe_game.cpp).
#include "key_probe_game.h"
#include "platform/real_program.h"

int main(int argc, char** argv) { return platform::run_real_program(argc, argv, key_probe); }
