// What the game tests share, in one include: text read back from the
// screen (screen_text.h), the pictures as the player should see them
// (picture_model.h), a headless program of the game (headless_game.h) and
// the race checked pass by pass (race_checker.h).
#pragma once

#include "tests/game/headless_game.h"
#include "tests/game/picture_model.h"
#include "tests/game/race_checker.h"
#include "tests/game/screen_text.h"
#include "tests/support/screen_cells.h"
