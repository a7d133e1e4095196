// The key probe in the web page (see tests/e2e/key_probe_game.cpp), served
// beside the game for the web version's tests and never to players.
#include "key_probe_game.h"
#include "platform/web/web_program.h"

int main() { return platform::run_web_program({key_probe, nullptr}); }
