// Puts one game together in RetroArch and runs its frames in lockstep: the
// keys in, a frame's samples (which move the game's clock), the game's turn,
// then the sound and the picture out. Keeps the input for a saved state and
// replays a loaded one.
#include "platform/libretro/libretro_program.h"

#include <algorithm>

#include "platform/common/front_end.h"
#include "platform/libretro/libretro_machine.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/tone_queue.h"

namespace platform {
namespace {

// Samples the frontend did not take wait for the next frame, up to this many
// frames of sound; older ones are dropped, so a frontend that takes too few
// never makes the core keep more and more.
constexpr std::size_t most_pending_sound_frames = sample_rate;

// 0xAABBGGRR (the picture in view, as GL takes it) to 0x00RRGGBB.
std::uint32_t xrgb_from_rgba(std::uint32_t rgba) {
    return ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
}

std::uint16_t pad_bit(std::size_t button) { return static_cast<std::uint16_t>(1u << button); }

// Tells the frontend the picture's size, at the shape the player chose.
class GeometryShell final : public Shell {
public:
    GeometryShell(const LibretroCallbacks& callbacks, const PictureShape& shape) : callbacks_(callbacks), shape_(shape) {}
    void show_full_screen(bool) override {}
    void fit_to_picture(int width, int height) override {
        if (callbacks_.environment == nullptr || width <= 0 || height <= 0) return;
        retro_game_geometry geometry{static_cast<unsigned>(width), static_cast<unsigned>(height),
                                     static_cast<unsigned>(start_mode_width), static_cast<unsigned>(start_mode_height),
                                     aspect_ratio(shape_)};
        callbacks_.environment(retro_env_set_geometry, &geometry);
    }
    void redraw() override {}

private:
    const LibretroCallbacks& callbacks_;
    const PictureShape& shape_;
};

}  // namespace

struct LibretroProgram::Session {
    Session(const LibretroCallbacks& callbacks, LocalDateTime start, const PictureShape& shape)
        : machine(start), runtime(machine), shell(callbacks, shape) {}
    LibretroMachine machine;
    Runtime runtime;
    GeometryShell shell;
    std::unique_ptr<FrontEnd> front;
    int start_frames_per_second = default_frames_per_second;
};

LibretroProgram::LibretroProgram(const LibretroCallbacks& callbacks, const ProgramSetup& setup)
    : callbacks_(callbacks),
      start_local_seconds_(local_seconds_from(setup.start)),
      frames_per_second_(setup.frames_per_second),
      shape_(setup.shape) {}

std::unique_ptr<LibretroProgram> LibretroProgram::start(const LibretroCallbacks& callbacks, const GameEntry& game,
                                                        const ProgramSetup& setup,
                                                        const SavedGame* saved, std::string& error) {
    ProgramSetup from = setup;
    if (saved != nullptr) {
        from.start = local_date_time_from(saved->start_local_seconds);
        from.frames_per_second = saved->frames_per_second;
    }
    std::unique_ptr<LibretroProgram> program(new LibretroProgram(callbacks, from));
    LibretroProgram& p = *program;
    p.session_ = std::make_unique<Session>(callbacks, from.start, p.shape_);
    Session& s = *p.session_;
    s.start_frames_per_second = from.frames_per_second;
    s.front = FrontEnd::open(s.runtime, s.shell, error);
    if (!s.front) return nullptr;
    s.machine.set_front_end(s.front.get());
    s.runtime.set_restart_hook(game.reset);
    if (callbacks.environment != nullptr) {
        bool dupe = false;
        if (callbacks.environment(retro_env_get_can_dupe, &dupe)) p.can_dupe_ = dupe;
    }
    if (game.reset != nullptr) game.reset();
    if (saved != nullptr) {
        p.replaying_ = &saved->events;
        s.machine.replay(saved->frames, [&p] { p.replay_step(); });
    }
    Runtime& runtime = s.runtime;
    s.machine.start([&runtime, entry = game.start] { run_game(runtime, entry); });
    if (saved != nullptr) {
        // The frames after the game's end, if it ended, changed nothing: the
        // program is where the saved one was.
        p.frames_ = saved->frames;
        p.log_.assign(saved->events, p.replay_pad_);
        p.replaying_ = nullptr;
    }
    return program;
}

LibretroProgram::~LibretroProgram() {
    if (!session_) return;
    Session& s = *session_;
    // The stop ends every wait and answers an error box up with No; the game
    // then runs to its end without giving the turn back, and is joined
    // before the runtime it runs on goes.
    if (s.front) s.front->stop();
    s.runtime.request_stop();
    s.machine.release();
    s.machine.join();
}

bool LibretroProgram::game_over() const { return session_->machine.game_left(); }

LocalDateTime LibretroProgram::local_now() const { return session_->machine.local_now(); }

bool LibretroProgram::save(SavedGame& out) const {
    if (log_.events().size() > state_event_capacity) return false;
    out.start_local_seconds = start_local_seconds_;
    out.frames_per_second = session_->start_frames_per_second;
    out.frames = frames_;
    out.events = log_.events();
    return true;
}

void LibretroProgram::keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    if (!down) return;
    if (const auto action = keyboard_action(keycode, character, modifiers)) {
        std::lock_guard guard(keyboard_mutex_);
        keyboard_actions_.push_back(*action);
    }
}

void LibretroProgram::set_shape(PictureShape shape) {
    shape_ = shape;
    if (width_ > 0) session_->shell.fit_to_picture(static_cast<int>(width_), static_cast<int>(height_));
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

FrameInput LibretroProgram::read_input() {
    FrameInput input;
    if (callbacks_.input_state != nullptr) {
        for (std::size_t i = 0; i < pad_button_count; ++i) {
            const auto button = static_cast<PadButton>(i);
            if (callbacks_.input_state(0, retro_device_joypad, 0, pad_button_id(button)) != 0) input.pad |= pad_bit(i);
        }
    }
    std::lock_guard guard(keyboard_mutex_);
    input.actions.swap(keyboard_actions_);
    return input;
}

std::size_t LibretroProgram::step(const FrameInput& input, std::int16_t* out) {
    Session& s = *session_;
    if (input.frames_per_second != 0) frames_per_second_ = input.frames_per_second;
    ++frames_;
    // The frame's sound is taken as the game's clock passes it (see
    // LibretroMachine); its input comes at its first sample.
    const auto frames = static_cast<std::size_t>(samples_per_frame(frames_per_second_));
    s.machine.begin_frame(static_cast<std::int64_t>(frames), out);
    for (const InputAction& action : input.actions) act(action);
    const std::int64_t now = s.machine.steady_microseconds();
    for (std::size_t i = 0; i < pad_button_count; ++i) {
        const auto button = static_cast<PadButton>(i);
        // The error box takes A and B as Yes and No while it is up.
        if (pad_.press(button, (input.pad & pad_bit(i)) != 0, now))
            act(pad_action(button, s.front->error_box_up()));
    }
    return frames;
}

void LibretroProgram::replay_step() {
    step(input_at(frames_ + 1, *replaying_, replay_next_, replay_pad_), nullptr);
}

void LibretroProgram::run_frame(int new_rate) {
    Session& s = *session_;
    if (callbacks_.input_poll != nullptr) callbacks_.input_poll();
    FrameInput input = read_input();
    if (new_rate != 0 && new_rate != frames_per_second_) input.frames_per_second = new_rate;
    log_.add(frames_ + 1, input);
    const int rate = input.frames_per_second != 0 ? input.frames_per_second : frames_per_second_;
    const std::size_t pending = samples_.size();
    samples_.resize(pending + static_cast<std::size_t>(samples_per_frame(rate)) * channel_count);
    step(input, samples_.data() + pending);
    s.machine.run_game_turn();
    s.machine.finish_frame();
    hand_sound(samples_.size() / channel_count);
    hand_picture();
    if (game_over() && !shutdown_asked_) {
        shutdown_asked_ = true;
        if (callbacks_.environment != nullptr) callbacks_.environment(retro_env_shutdown, nullptr);
    }
}

// Hands the frontend the sound not yet taken; what it does not accept is
// handed again at the next frame, after at most a second's worth.
void LibretroProgram::hand_sound(std::size_t frames) {
    std::size_t accepted = frames;
    if (callbacks_.audio_batch != nullptr && frames > 0)
        accepted = std::min(callbacks_.audio_batch(samples_.data(), frames), frames);
    std::size_t keep = frames - accepted;
    if (keep > most_pending_sound_frames) {
        accepted += keep - most_pending_sound_frames;
        keep = most_pending_sound_frames;
    }
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(accepted * channel_count));
}

void LibretroProgram::hand_picture() {
    Session& s = *session_;
    bool changed = false;
    const bool look = s.machine.take_finished_picture() || s.front->box_in_view() || !picture_handed_;
    if (look) changed = s.front->take_picture();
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
    if (width_ == 0) {
        // No picture yet: a black one of the game's size, as the frontend must get one.
        width_ = core_base_width;
        height_ = core_base_height;
        pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
        changed = true;
    }
    if (callbacks_.video == nullptr) return;
    const std::size_t pitch = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
    // An unchanged picture is handed again as "the same" when the frontend allows it.
    const bool dupe = !changed && picture_handed_ && can_dupe_;
    callbacks_.video(dupe ? nullptr : pixels_.data(), width_, height_, pitch);
    picture_handed_ = true;
}

}  // namespace platform
