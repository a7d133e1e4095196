// The main row's digit keys by place: their key codes from XKB's key names,
// and the pairing of freeglut's characters with the presses we saw.
#include "platform/desktop/main_row_keys.h"

#include <algorithm>
#include <cstring>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>

namespace platform {
namespace {

// XKB names the main row's digit keys AE01 ("1") to AE10 ("0") on every layout.
constexpr const char* main_row_key_names[] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                              "AE05", "AE06", "AE07", "AE08", "AE09"};

}  // namespace

MainRowKeyCodes read_main_row_key_codes(_XDisplay* display) {
    MainRowKeyCodes codes{};
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (keyboard == nullptr) return codes;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->keys != nullptr) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const char* name = keyboard->names->keys[code].name;
            for (std::size_t digit = 0; digit < codes.size(); ++digit)
                if (std::strncmp(name, main_row_key_names[digit], XkbKeyNameLength) == 0)
                    codes[digit] = static_cast<unsigned>(code);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return codes;
}

void MainRowKeys::saw(unsigned key_code, std::optional<char> character) {
    if (!character) return;  // freeglut reports no character for it either
    seen_.push_back({key_code, *character});
    if (seen_.size() > most_waiting) seen_.pop_front();
}

char MainRowKeys::character_for(char reported) {
    const auto press = std::find_if(seen_.begin(), seen_.end(), [&](const Press& p) { return p.character == reported; });
    if (press == seen_.end()) return reported;
    const unsigned key_code = press->key_code;
    seen_.erase(seen_.begin(), press + 1);
    const auto digit = std::find(key_codes_.begin(), key_codes_.end(), key_code);
    if (digit == key_codes_.end()) return reported;
    return static_cast<char>('0' + (digit - key_codes_.begin()));
}

}  // namespace platform
