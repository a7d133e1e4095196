// The key probe's game procedure, shared by the desktop and web probes.
#pragma once

// Runs until the program ends; never returns on its own.
void key_probe();
