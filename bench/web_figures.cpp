// The bench's figures of the page (racer_web_bench), recorded at the timing
// moments its runtime and window are built with (platform/runtime/timing.h)
// and read by the page as JSON through racer_web_figures().
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/runtime/timing.h"

// The figures so far as JSON: race passes, pictures presented, the first
// race picture's time and the key-to-screen samples in milliseconds. The
// text stays valid until the next call.
extern "C" const char* racer_web_figures();

namespace platform {
namespace {

constexpr double microseconds_per_millisecond = 1'000.0;
constexpr std::int64_t nothing_yet = -1;
constexpr std::size_t kept_key_samples = 64;

// The page's figures: race
// passes (tone calls), pictures presented, and key to screen, from a key's
// arrival to the first new picture presented after the game read it.
class WebFigures {
public:
    void record(TimingEvent event, std::int64_t microseconds) {
        switch (event) {
            case TimingEvent::tone_called:
                passes_.fetch_add(1);
                break;
            case TimingEvent::key_stored: {
                std::int64_t expected = nothing_yet;
                key_stored_at_.compare_exchange_strong(expected, microseconds);
                break;
            }
            case TimingEvent::key_read:
                if (key_stored_at_.load() != nothing_yet) key_read_.store(true);
                break;
            case TimingEvent::picture_presented:
                presented(microseconds);
                break;
            default:
                break;
        }
    }

    std::string json() {
        std::lock_guard guard(mutex_);
        std::string out = "{\"passes\":" + std::to_string(passes_.load()) +
                          ",\"presented\":" + std::to_string(presented_) +
                          ",\"first_race_picture_ms\":" + milliseconds(first_race_picture_) + ",\"key_to_screen_ms\":[";
        for (std::size_t i = 0; i < key_sample_count_; ++i) {
            if (i > 0) out += ',';
            out += milliseconds(key_samples_[i]);
        }
        return out + "]}";
    }

private:
    static std::string milliseconds(std::int64_t microseconds) {
        if (microseconds == nothing_yet) return "null";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(microseconds) / microseconds_per_millisecond);
        return text;
    }

    void presented(std::int64_t now) {
        std::lock_guard guard(mutex_);
        ++presented_;
        if (first_race_picture_ == nothing_yet && passes_.load() > 0) first_race_picture_ = now;
        if (key_read_.exchange(false)) {
            const std::int64_t stored = key_stored_at_.exchange(nothing_yet);
            if (stored != nothing_yet && key_sample_count_ < kept_key_samples)
                key_samples_[key_sample_count_++] = now - stored;
        }
    }

    std::atomic<std::int64_t> passes_{0};
    std::atomic<std::int64_t> key_stored_at_{nothing_yet};
    std::atomic<bool> key_read_{false};
    std::mutex mutex_;
    std::int64_t presented_ = 0;
    std::int64_t first_race_picture_ = nothing_yet;
    std::array<std::int64_t, kept_key_samples> key_samples_{};
    std::size_t key_sample_count_ = 0;
};

WebFigures figures;
std::string figures_text;

}  // namespace

void record_timing(TimingEvent event) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    figures.record(event, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace platform

const char* racer_web_figures() {
    platform::figures_text = platform::figures.json();
    return platform::figures_text.c_str();
}
