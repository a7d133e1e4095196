// The key probe's game procedure, shared by the desktop and web probes.
#pragma once

// Runs until the program ends; never returns on its own.
void key_probe();
// The same, after staying in the start-up text mode until a first key (not
// counted), so a test can see the window as it opens.
void key_probe_from_start_mode();
// The same two, where "b" starts and stops a beat: row 5 counts each 20 ms
// without a key, so a test can see whether the program holds the probe.
void beating_key_probe();
void beating_key_probe_from_start_mode();
