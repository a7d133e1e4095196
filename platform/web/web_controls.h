// The page's own controls' entries into the game (page.js and controls.js call them): the
// on-screen keys and the gamepad, Pause and its end, Full screen, Mute and
// the sound's state. Each does nothing before the program starts or after it
// ended. Main thread only.
#pragma once

// A key press as the key whose KeyboardEvent.key value is this one character,
// without modifiers, gives: the on-screen buttons and the gamepad press "8",
// "2", "4", "6", "5". (A number, not a string: nothing of the page's may
// hold the module's stack while the game sleeps.)
extern "C" void racer_press(int character);
// As the Pause key: the game stops until the next key, which is not stored.
extern "C" void racer_pause();
// Ends a pause as a key would, storing nothing: a tap on the page or one of
// its buttons after the page came back.
extern "C" void racer_resume();
// 1 while the game is paused (until the key or resume that ends the pause), else 0.
extern "C" int racer_paused();
// The page's Full screen button: into full screen as Alt+Enter goes, or from
// any full screen back to the page. Call it from the button's handler.
extern "C" void racer_toggle_full_screen();
// Silences the sound (non-zero) or lets it sound again; the pace is unchanged.
extern "C" void racer_set_muted(int muted);
// The sound: none (no Web Audio), running, or suspended by the browser until
// a gesture; racer_resume_sound asks for it to run, from a gesture's handler.
inline constexpr int racer_sound_none = 0;
inline constexpr int racer_sound_running = 1;
inline constexpr int racer_sound_suspended = 2;
extern "C" int racer_sound_state();
extern "C" void racer_resume_sound();
