// The game hosted on a player's machine, written once for the sides whose
// game waits on the system's clock (desktop, page): the runtime on that machine, the front
// end wired to it, the game run (on a thread of its own, or on the page's main
// thread), and the end taken in the order that keeps each thread's data
// alive. The side keeps only its event loop and how it services the sound.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/common/front_end.h"
#include "platform/common/player_machine.h"
#include "platform/runtime/game_entry.h"
#include "platform/runtime/runtime.h"

namespace platform {

class GameHost {
public:
    // The runtime on `machine`, with the game's reset made by every
    // restart. `machine` must outlive the host. A PlayerMachine, since the
    // host plugs the front end into its error box and the side's presenter
    // into its presenter hook, and takes them out again at the end.
    GameHost(PlayerMachine& machine, const GameEntry& game);
    // Takes the front end and the presenter out first, since the window may
    // already be gone when finish() was not called (a program left early);
    // then ends and joins the game thread, if one runs. An error box asked
    // meanwhile is answered No.
    ~GameHost();
    GameHost(const GameHost&) = delete;
    GameHost& operator=(const GameHost&) = delete;

    Runtime& runtime() { return runtime_; }

    // The front end answers the error box, and `presenter` (may be empty) is
    // told on the game thread of each finished picture, and once more after
    // the game's end (game_over() is true by then); it must return at once.
    // A side may plug an error box of its own over it afterwards (the page's
    // lets go of the page while it waits).
    void connect(FrontEnd& front, std::function<void()> presenter);
    // Runs the game on a thread of its own, restarts included.
    void start();
    // Runs the game on the calling thread until it ends, restarts included:
    // for a machine whose waits let go of that thread (the page).
    void run();
    // True once the game thread has left: the game's end, No in the error
    // box, or a stop.
    bool game_over() const { return game_over_.load(); }
    // The end, whatever caused it: the runtime stops (every wait wakes), an
    // error box up answers No, and the game thread is joined; only then does
    // the machine let go of the front end and the presenter, which the game
    // may call until it has left (the window is still there). The shell then
    // takes down the audio output and the window, in that order.
    void finish(FrontEnd& front);

private:
    PlayerMachine& machine_;
    Runtime runtime_;
    void (*entry_)();
    std::atomic<bool> game_over_{false};
    std::thread game_;
};

// The one line on standard error for a window that cannot be opened, and the
// exit status that goes with it.
int report_window_failure(const std::string& error);
// The one line on standard error for a game that plays without sound.
void report_no_sound(const std::string& error);

}  // namespace platform
