// Puts one game together in RetroArch and runs its frames in lockstep: the
// keys in, a frame's samples (which move the game's clock), the game's turn,
// then the sound and the picture out. Keeps the input since the game's last
// start or restart for a saved state, and replays a loaded one.
#include "platform/libretro/libretro_program.h"

#include <algorithm>
#include <cstdio>

#include "platform/common/front_end.h"
#include "platform/libretro/libretro_machine.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/tone_queue.h"

namespace platform {
namespace {

// Samples the frontend did not take wait for the next frame, up to this many
// sample frames (a left and a right sample each); older ones are dropped, so a frontend that takes too few
// never makes the core keep more and more.
constexpr std::size_t most_pending_sound_frames = sample_rate;
// How long a message to the player stays on RetroArch's screen.
constexpr unsigned message_frames = 240;

// 0xAABBGGRR (the picture in view, as GL takes it) to 0x00RRGGBB.
std::uint32_t xrgb_from_rgba(std::uint32_t rgba) {
    return ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
}

std::uint16_t pad_bit(std::size_t button) { return static_cast<std::uint16_t>(1u << button); }

}  // namespace

// Tells the frontend the picture's size at the shape the player chose, and
// only when that changes: a new game or a loaded state showing a picture of
// the same size tells it nothing.
class LibretroProgram::GeometryShell final : public Shell {
public:
    GeometryShell(const LibretroCallbacks& callbacks, const PictureShape& shape) : callbacks_(callbacks), shape_(shape) {}
    void show_full_screen(bool) override {}
    void fit_to_picture(int width, int height) override {
        if (callbacks_.environment == nullptr || width <= 0 || height <= 0) return;
        if (width == told_width_ && height == told_height_ && shape_ == told_shape_) return;
        retro_game_geometry geometry{static_cast<unsigned>(width), static_cast<unsigned>(height),
                                     static_cast<unsigned>(start_mode_width), static_cast<unsigned>(start_mode_height),
                                     aspect_ratio(shape_)};
        if (!callbacks_.environment(retro_env_set_geometry, &geometry)) return;
        told_width_ = width;
        told_height_ = height;
        told_shape_ = shape_;
    }
    void redraw() override {}

private:
    const LibretroCallbacks& callbacks_;
    const PictureShape& shape_;
    // What the frontend was last told (retro_get_system_av_info told it the game's size).
    int told_width_ = static_cast<int>(screen_width);
    int told_height_ = static_cast<int>(screen_height);
    PictureShape told_shape_ = PictureShape::wide;
};

// The game since RetroArch loaded it, reset it or loaded a state: the
// runtime on the lockstep machine, the one front end, the game's fiber, the
// held keys and buttons, and its input since it last started or restarted.
// While a state loads it is also the replay the machine steps through.
class LibretroProgram::Session final : public FrameReplay {
public:
    Session(const GameEntry& game, Shell& shell, const StartPoint& start, bool carried)
        : machine(start.clock), runtime(machine), shell_(&shell), start_(start),
          frames_per_second_(start.frames_per_second) {
        if (carried) runtime.carry_over(start.runtime);
        runtime.set_restart_hook(game.reset);
        machine.on_program_restart([this] { restarted(); });
        pad_.restore(start.pad_held);
        keys_.restore(start.keys);
        log_.clear(start.pad);
        if (!carried) start_.runtime = runtime.carried_over();
    }
    ~Session() {
        // The stop ends every wait and answers an error box up with No; the
        // game runs to its end before the runtime it runs on goes.
        if (front) front->stop();
        machine.stop();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool open_front_end(std::string& error) {
        front = FrontEnd::open(runtime, *shell_, error);
        if (!front) return false;
        machine.set_front_end(front.get());
        return true;
    }

    // Starts the game at the start point; with `saved`, replays its frames
    // first and takes up its input log.
    void run(const GameEntry& game, const SavedGame* saved) {
        if (game.reset != nullptr) game.reset();
        Runtime& r = runtime;
        if (saved != nullptr) {
            replaying_ = std::make_unique<InputReplay>(saved->events, saved->start.pad);
            last_frame_ = saved->frames;
            machine.replay(this);
        }
        machine.start([&r, entry = game.start] { run_game(r, entry); });
        if (saved != nullptr) {
            log_.assign(saved->events, replaying_->pad());
            key_slots.restore(saved->key_codes);
            replaying_.reset();
            machine.replay(nullptr);
        }
    }

    // One frame's input acted on, at its first sample; its samples go to
    // `out` (null: silently) as the game's clock passes them.
    void step(const FrameInput& input, std::int16_t* out) {
        if (input.frames_per_second != 0) frames_per_second_ = input.frames_per_second;
        machine.begin_frame(frame_samples(), out);
        const std::int64_t now = machine.steady_microseconds();
        for (const KeyChange& change : input.keys)
            if (const auto action = keys_.apply(change, now)) act(*action);
        keys_.repeat_due(now, [this](const InputAction& action) { act(action); });
        for (std::size_t i = 0; i < pad_button_count; ++i) {
            const auto button = static_cast<PadButton>(i);
            // The error box takes A and B as Yes and No while it is up.
            if (pad_.press(button, (input.pad & pad_bit(i)) != 0, now)) act(pad_action(button, front->error_box_up()));
        }
    }

    void log_input(const FrameInput& input) { log_.add(machine.clock().frame + 1, input); }
    int frames_per_second() const { return frames_per_second_; }

    bool save(SavedGame& out) const {
        if (log_.full()) return false;
        out.start = start_;
        out.frames = machine.clock().frame;
        out.events = log_.events();
        out.key_codes = key_slots.codes();
        return true;
    }

    // ---- FrameReplay: a loaded state's frames.
    std::uint32_t last_frame() const override { return last_frame_; }
    std::int64_t frame_samples() const override { return samples_per_frame(frames_per_second_); }
    std::uint32_t next_busy_frame(std::uint32_t frame) override {
        std::uint32_t busy = last_frame_;
        if (const auto next = replaying_->next_frame()) busy = std::min(busy, *next);
        for (const auto repeat : {pad_.next_repeat(), keys_.next_repeat()}) {
            if (!repeat) continue;
            const std::int64_t from = machine.frame_start_sample(frame + 1, frame_samples());
            const std::int64_t later = std::max<std::int64_t>(first_sample_at(*repeat) - from, 0);
            const std::int64_t frames_later = (later + frame_samples() - 1) / frame_samples();
            if (frames_later < static_cast<std::int64_t>(busy - frame)) busy = frame + 1 + static_cast<std::uint32_t>(frames_later);
        }
        return std::max(busy, frame + 1);
    }
    void step_frame(std::uint32_t frame) override { step(replaying_->input_at(frame), nullptr); }

    LibretroMachine machine;
    Runtime runtime;
    std::unique_ptr<FrontEnd> front;
    KeyboardSlots key_slots;  // the live keyboard's codes, by slot

private:
    void act(const InputAction& action) {
        switch (action.kind) {
            case InputAction::Kind::key: front->key(action.key); break;
            case InputAction::Kind::pause: front->pause(); break;
            case InputAction::Kind::resume: front->resume(); break;
            case InputAction::Kind::stop: front->stop(); break;
        }
    }

    // The program restarted (on the game's fiber, inside a frame): the game
    // from here is what a state holds, and its input starts afresh.
    void restarted() {
        start_.clock = machine.clock();
        start_.frames_per_second = frames_per_second_;
        start_.runtime = runtime.carried_over();
        start_.pad = log_.pad();
        start_.pad_held = pad_.held();
        start_.keys = keys_.slots();
        log_.clear(start_.pad);
    }

    Shell* shell_;
    StartPoint start_;
    int frames_per_second_;
    PadRepeater pad_;
    HeldKeys keys_;
    InputLog log_;
    std::unique_ptr<InputReplay> replaying_;
    std::uint32_t last_frame_ = 0;
};

LibretroProgram::LibretroProgram(const LibretroCallbacks& callbacks, const GameEntry& game, PictureShape shape)
    : callbacks_(callbacks), game_(game), shape_(shape), shell_(std::make_unique<GeometryShell>(callbacks_, shape_)) {
    if (callbacks.environment != nullptr) {
        bool dupe = false;
        if (callbacks.environment(retro_env_get_can_dupe, &dupe)) can_dupe_ = dupe;
    }
}

LibretroProgram::~LibretroProgram() = default;

std::unique_ptr<LibretroProgram> LibretroProgram::start(const LibretroCallbacks& callbacks, const GameEntry& game,
                                                        const ProgramSetup& setup, std::string& error) {
    std::unique_ptr<LibretroProgram> program(new LibretroProgram(callbacks, game, setup.shape));
    if (!program->start_session(setup, nullptr, error)) return nullptr;
    return program;
}

bool LibretroProgram::reset(const ProgramSetup& setup, std::string& error) {
    return start_session(setup, nullptr, error);
}

bool LibretroProgram::load(const SavedGame& saved, std::string& error) {
    return start_session({}, &saved, error);
}

bool LibretroProgram::start_session(const ProgramSetup& setup, const SavedGame* saved, std::string& error) {
    // The game that goes is stopped first: one front end at a time.
    session_.reset();
    StartPoint start;
    if (saved != nullptr) {
        start = saved->start;
    } else {
        start.clock.start_local_seconds = local_seconds_from(setup.start);
        start.frames_per_second = setup.frames_per_second;
    }
    auto session = std::make_unique<Session>(game_, *shell_, start, saved != nullptr);
    if (!session->open_front_end(error)) return false;
    session_ = std::move(session);
    session_->run(game_, saved);
    // The new game's picture is looked at, and handed only if it differs.
    session_->machine.picture_finished();
    return true;
}

void log_line(const LibretroCallbacks& callbacks, retro_log_level level, const std::string& text) {
    if (callbacks.log != nullptr)
        callbacks.log(level, "racer: %s\n", text.c_str());
    else
        std::fprintf(stderr, "racer: %s\n", text.c_str());
}

bool LibretroProgram::game_over() const { return !session_ || session_->machine.game_left(); }

int LibretroProgram::frames_per_second() const {
    return session_ ? session_->frames_per_second() : default_frames_per_second;
}

LocalDateTime LibretroProgram::local_now() const {
    return session_ ? session_->machine.local_now() : LocalDateTime{};
}

bool LibretroProgram::save(SavedGame& out) const {
    if (!session_) return false;
    if (session_->save(out)) return true;
    if (!told_log_full_) {
        told_log_full_ = true;
        tell_player("Racer: this race had more input than a state holds; states save again from the next race");
    }
    return false;
}

void LibretroProgram::tell_player(const std::string& text) const {
    if (callbacks_.environment == nullptr) return;
    retro_message message{text.c_str(), message_frames};
    callbacks_.environment(retro_env_set_message, &message);
}

void LibretroProgram::keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    std::lock_guard guard(keyboard_mutex_);
    if (keyboard_events_.size() < most_keyboard_events_a_frame)
        keyboard_events_.push_back({down, keycode, character, modifiers});
}

void LibretroProgram::set_shape(PictureShape shape) {
    shape_ = shape;
    if (width_ > 0) shell_->fit_to_picture(static_cast<int>(width_), static_cast<int>(height_));
}

FrameInput LibretroProgram::read_input() {
    FrameInput input;
    if (callbacks_.input_state != nullptr) {
        for (std::size_t i = 0; i < pad_button_count; ++i) {
            const auto button = static_cast<PadButton>(i);
            if (callbacks_.input_state(0, retro_device_joypad, 0, pad_button_id(button)) != 0) input.pad |= pad_bit(i);
        }
    }
    std::vector<KeyboardEvent> events;
    {
        std::lock_guard guard(keyboard_mutex_);
        events.swap(keyboard_events_);
    }
    for (const KeyboardEvent& e : events)
        if (const auto change = session_->key_slots.change(e.down, e.keycode, e.character, e.modifiers))
            input.keys.push_back(*change);
    return input;
}

void LibretroProgram::run_frame(int new_rate) {
    if (callbacks_.input_poll != nullptr) callbacks_.input_poll();
    // Frames the frontend runs only to look ahead (run-ahead) want neither
    // picture nor sound: the game's clock still takes its samples.
    int enabled = retro_av_enable_video | retro_av_enable_audio;
    if (callbacks_.environment != nullptr && !callbacks_.environment(retro_env_get_audio_video_enable, &enabled))
        enabled = retro_av_enable_video | retro_av_enable_audio;
    const bool video = (enabled & retro_av_enable_video) != 0;
    const bool audio = (enabled & retro_av_enable_audio) != 0;
    if (!video && !told_unseen_frames_) {
        told_unseen_frames_ = true;
        log_line(callbacks_, retro_log_info, "frames run ahead unseen: their picture is left out");
    }
    if (session_) {
        Session& s = *session_;
        FrameInput input = read_input();
        if (new_rate != 0 && new_rate != s.frames_per_second()) input.frames_per_second = new_rate;
        s.log_input(input);
        const int rate = input.frames_per_second != 0 ? input.frames_per_second : s.frames_per_second();
        std::int16_t* out = nullptr;
        if (audio) {
            const std::size_t pending = sound_.size();
            sound_.resize(pending + static_cast<std::size_t>(samples_per_frame(rate)) * channel_count);
            out = sound_.data() + pending;
        }
        s.step(input, out);
        s.machine.run_game_turn();
        s.machine.finish_frame();
    }
    hand_sound(audio);
    hand_picture(video);
    if (game_over() && !shutdown_asked_) {
        shutdown_asked_ = true;
        if (callbacks_.environment != nullptr) callbacks_.environment(retro_env_shutdown, nullptr);
    }
}

// Hands the frontend the sound not yet taken; what it does not accept is
// handed again at the next frame, after at most a second's worth.
void LibretroProgram::hand_sound(bool audio) {
    if (!audio) return;
    const std::size_t sample_frames = sound_.size() / channel_count;
    std::size_t accepted = sample_frames;
    if (callbacks_.audio_batch != nullptr && sample_frames > 0)
        accepted = std::min(callbacks_.audio_batch(sound_.data(), sample_frames), sample_frames);
    std::size_t keep = sample_frames - accepted;
    if (keep > most_pending_sound_frames) {
        accepted += keep - most_pending_sound_frames;
        keep = most_pending_sound_frames;
    }
    sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(accepted * channel_count));
}

// Converts what the front end took into the picture handed over, row by
// changed row, and says whether any pixel differs from what was handed.
void LibretroProgram::hand_picture(bool video) {
    bool changed = false;
    if (session_ && video) {
        Session& s = *session_;
        const bool look = s.machine.take_finished_picture() || s.front->box_in_view() || !picture_handed_;
        if (look && s.front->take_picture()) {
            const PictureInView& view = s.front->in_view();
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
                changed = true;
            }
            const std::size_t from = static_cast<std::size_t>(first) * width;
            const std::size_t count = static_cast<std::size_t>(rows) * width;
            const std::uint32_t* rgba = view.rgba() + from;
            std::uint32_t* xrgb = pixels_.data() + from;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t pixel = xrgb_from_rgba(rgba[i]);
                changed = changed || xrgb[i] != pixel;
                xrgb[i] = pixel;
            }
        }
    }
    if (width_ == 0) {
        // No picture yet: a black one of the game's size, as the frontend must get one.
        width_ = screen_width;
        height_ = screen_height;
        pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
        changed = true;
    }
    if (callbacks_.video == nullptr) return;
    const std::size_t pitch = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
    // An unchanged picture is handed again as "the same" when the frontend
    // allows it; so is any in a frame whose picture the frontend does not want.
    const bool dupe = (!changed || !video) && picture_handed_ && can_dupe_;
    callbacks_.video(dupe ? nullptr : pixels_.data(), width_, height_, pitch);
    picture_handed_ = true;
}

}  // namespace platform
