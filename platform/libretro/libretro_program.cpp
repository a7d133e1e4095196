// Puts one game together in RetroArch and runs its frames: the keys in, the
// sound out (which moves the game's clock), the picture out, and the end.
#include "platform/libretro/libretro_program.h"

#include <algorithm>
#include <atomic>

#include "platform/common/front_end.h"
#include "platform/common/game_host.h"
#include "platform/runtime/screen.h"

namespace platform {
namespace {

static_assert(sound_frames_per_video_frame * core_frames_per_second == sample_rate,
              "a frame's samples are a whole number at the declared rate");

// The longest a frame waits for the game thread it woke to finish its pass,
// so the frame shows the pass whose time has come: one frame's time.
constexpr std::int64_t catch_up_microseconds = static_cast<std::int64_t>(microseconds_per_second / core_frames_per_second);

// 0xAABBGGRR (the picture in view, as GL takes it) to 0x00RRGGBB.
std::uint32_t xrgb_from_rgba(std::uint32_t rgba) {
    return ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
}

// The frontend shows the picture at the proportions the desktop window does:
// the window takes the picture's size, so its own proportions.
class GeometryShell final : public Shell {
public:
    explicit GeometryShell(const LibretroCallbacks& callbacks) : callbacks_(callbacks) {}
    void show_full_screen(bool) override {}
    void fit_to_picture(int width, int height) override {
        if (callbacks_.environment == nullptr || width <= 0 || height <= 0) return;
        retro_game_geometry geometry{static_cast<unsigned>(width), static_cast<unsigned>(height),
                                     static_cast<unsigned>(start_mode_width), static_cast<unsigned>(start_mode_height),
                                     static_cast<float>(width) / static_cast<float>(height)};
        callbacks_.environment(retro_env_set_geometry, &geometry);
    }
    void redraw() override {}

private:
    const LibretroCallbacks& callbacks_;
};

}  // namespace

struct LibretroProgram::Session {
    Session(const LibretroCallbacks& callbacks, const GameEntry& game) : shell(callbacks), host(machine, game) {}
    LibretroMachine machine;
    GeometryShell shell;
    GameHost host;
    std::unique_ptr<FrontEnd> front;
    std::atomic<bool> picture_waiting{true};
    bool left = false;
};

LibretroProgram::LibretroProgram(const LibretroCallbacks& callbacks) : callbacks_(callbacks) {}

std::unique_ptr<LibretroProgram> LibretroProgram::start(const LibretroCallbacks& callbacks, const GameEntry& game,
                                                        void (*fresh)(), std::string& error) {
    std::unique_ptr<LibretroProgram> program(new LibretroProgram(callbacks));
    program->session_ = std::make_unique<Session>(callbacks, game);
    Session& s = *program->session_;
    s.front = FrontEnd::open(s.host.runtime(), s.shell, error);
    if (!s.front) return nullptr;
    s.host.connect(*s.front, [&s] { s.picture_waiting.store(true); });
    if (callbacks.environment != nullptr) {
        bool dupe = false;
        if (callbacks.environment(retro_env_get_can_dupe, &dupe)) program->can_dupe_ = dupe;
    }
    program->samples_.assign(static_cast<std::size_t>(sound_frames_per_video_frame) * channel_count, 0);
    if (fresh != nullptr) fresh();
    s.host.start();
    return program;
}

LibretroProgram::~LibretroProgram() {
    if (!session_) return;
    Session& s = *session_;
    if (s.front) {
        s.host.finish(*s.front);
    }
    s.machine.game_left();
}

void LibretroProgram::keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    if (!down) return;
    if (const auto action = keyboard_action(keycode, character, modifiers)) {
        std::lock_guard guard(keyboard_mutex_);
        keyboard_actions_.push_back(*action);
    }
}

void LibretroProgram::act(const InputAction& action) {
    FrontEnd& front = *session_->front;
    switch (action.kind) {
        case InputAction::Kind::key: front.key(action.key); break;
        case InputAction::Kind::pause: front.pause(); break;
        case InputAction::Kind::resume: front.resume(); break;
        case InputAction::Kind::stop: front.stop(); break;
    }
}

void LibretroProgram::read_pad() {
    if (callbacks_.input_state == nullptr) return;
    const std::int64_t now = session_->machine.steady_microseconds();
    for (std::size_t i = 0; i < pad_button_count; ++i) {
        const auto button = static_cast<PadButton>(i);
        const bool down = callbacks_.input_state(0, retro_device_joypad, 0, pad_button_id(button)) != 0;
        if (pad_.press(button, down, now)) act(pad_action(button, session_->front->box_in_view()));
    }
}

void LibretroProgram::hand_picture() {
    Session& s = *session_;
    bool changed = false;
    if (s.picture_waiting.exchange(false) || s.front->box_in_view() || !picture_handed_) changed = s.front->take_picture();
    const PictureInView& view = s.front->in_view();
    if (changed) {
        const auto width = static_cast<unsigned>(view.width());
        const auto height = static_cast<unsigned>(view.height());
        int first = view.changed_first_row();
        int rows = view.changed_rows();
        if (width != width_ || height != height_) {
            width_ = width;
            height_ = height;
            pixels_.assign(static_cast<std::size_t>(width) * height, 0);
            first = 0;
            rows = static_cast<int>(height);
        }
        const std::size_t from = static_cast<std::size_t>(first) * width;
        const std::size_t count = static_cast<std::size_t>(rows) * width;
        std::transform(view.rgba() + from, view.rgba() + from + count, pixels_.begin() + static_cast<std::ptrdiff_t>(from),
                       xrgb_from_rgba);
    }
    if (callbacks_.video == nullptr || width_ == 0) return;
    const std::size_t pitch = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
    // An unchanged picture is handed again as "the same" when the frontend allows it.
    const bool dupe = !changed && picture_handed_ && can_dupe_;
    callbacks_.video(dupe ? nullptr : pixels_.data(), width_, height_, pitch);
    picture_handed_ = true;
}

void LibretroProgram::run_frame() {
    Session& s = *session_;
    if (callbacks_.input_poll != nullptr) callbacks_.input_poll();
    {
        std::lock_guard guard(keyboard_mutex_);
        keyboard_now_.swap(keyboard_actions_);
    }
    for (const InputAction& action : keyboard_now_) act(action);
    keyboard_now_.clear();
    read_pad();

    // This frame's sound: the tones due, then silence if the game has queued
    // too little. The frontend taking it is the passing of the game's time.
    const auto frames = static_cast<std::size_t>(sound_frames_per_video_frame);
    const std::size_t taken = s.host.runtime().take_tone_frames(samples_.data(), frames);
    std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(taken * channel_count), samples_.end(), std::int16_t{0});
    if (callbacks_.audio_batch != nullptr) callbacks_.audio_batch(samples_.data(), frames);
    s.machine.advance(sound_frames_per_video_frame);
    s.host.runtime().tone_frames_played(static_cast<std::int64_t>(taken));
    if (s.host.game_over() && !s.left) {
        s.left = true;
        s.machine.game_left();
    }
    s.machine.let_game_catch_up(catch_up_microseconds);

    hand_picture();
    if (s.host.game_over() && !shutdown_asked_) {
        shutdown_asked_ = true;
        if (callbacks_.environment != nullptr) callbacks_.environment(retro_env_shutdown, nullptr);
    }
}

}  // namespace platform
