// The game's start and end, and the start-up lines.
#include "platform/common/game_host.h"

#include <cstdio>

namespace platform {

GameHost::GameHost(PlayerMachine& machine, const GameEntry& game)
    : machine_(machine), runtime_(machine), entry_(game.start) {
    runtime_.set_restart_hook(game.reset);
}

GameHost::~GameHost() {
    // Without finish() (a program left early), the window may already be
    // gone: nothing of it is called again, and an error box asked from now
    // on is answered No.
    machine_.set_error_box(nullptr);
    machine_.set_presenter(nullptr);
    if (game_.joinable()) {
        runtime_.request_stop();
        game_.join();
    }
}

void GameHost::connect(FrontEnd& front, std::function<void()> presenter) {
    machine_.set_error_box([&front](const ErrorReport& report) { return front.ask_error_box(report); });
    machine_.set_presenter(std::move(presenter));
}

void GameHost::start() {
    game_ = std::thread([this] { run(); });
}

void GameHost::run() {
    run_game(runtime_, entry_);
    game_over_.store(true);
    // The shell's loop may be asleep: the end wakes it as a picture does.
    machine_.picture_finished();
}

void GameHost::finish(FrontEnd& front) {
    front.stop();
    if (game_.joinable()) game_.join();
    machine_.set_error_box(nullptr);
    machine_.set_presenter(nullptr);
}

int report_window_failure(const std::string& error) {
    std::fprintf(stderr, "racer: %s\n", error.c_str());
    return exit_status_window_failure;
}

void report_no_sound(const std::string& error) {
    std::fprintf(stderr, "racer: playing without sound: %s\n", error.c_str());
}

}  // namespace platform
