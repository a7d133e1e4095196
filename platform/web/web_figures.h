// The page's figures for the bench's build of the page (never the players'):
// race passes begun, pictures presented, when the first race picture went on
// view and how long key presses took to reach the screen, recorded through
// the runtime's timing probe and read by the page as JSON.
#pragma once

#include "platform/runtime/timing.h"

namespace platform {

// The one probe of the bench's page; hand it to run_web_program.
TimingProbe& web_figures();

}  // namespace platform

// The figures as JSON: {"passes", "presented", "first_race_picture_ms",
// "key_to_screen_ms": [...]}, in milliseconds of the page's clock
// (performance.now()). Safe to call at any time from the page.
extern "C" const char* racer_web_figures();
