// The page's controls' entries, on the running program's window and sound.
#include "platform/web/web_controls.h"

#include "platform/web/web_audio.h"
#include "platform/web/web_program.h"
#include "platform/web/web_window.h"

void racer_press(int character) {
    constexpr int largest_character = 0x7f;
    // Only 1 to 0x7f is accepted; 0 or anything else is dropped. The character is sent to the
    // window as a one-character string.
    if (character <= 0 || character > largest_character) return;
    const char key[] = {static_cast<char>(character), '\0'};
    if (auto* window = platform::running_web_window()) window->press(key);
}

void racer_pause() {
    if (auto* window = platform::running_web_window()) window->pause();
}

void racer_resume() {
    if (auto* window = platform::running_web_window()) window->resume();
}

int racer_paused() {
    auto* window = platform::running_web_window();
    // This is 0 as well when no window is running.
    return window != nullptr && window->front_end().paused() ? 1 : 0;
}

void racer_toggle_full_screen() {
    if (auto* window = platform::running_web_window()) window->toggle_full_screen();
}

void racer_set_muted(int muted) {
    // Any non-zero value mutes.
    if (auto* audio = platform::web_audio_output()) audio->set_muted(muted != 0);
}

int racer_sound_state() {
    const auto* audio = platform::web_audio_output();
    if (audio == nullptr) return racer_sound_none;
    // A missing output means no Web Audio; otherwise the browser's context state picks running or
    // suspended.
    return audio->running() ? racer_sound_running : racer_sound_suspended;
}

void racer_resume_sound() {
    if (auto* audio = platform::web_audio_output()) audio->resume();
}
