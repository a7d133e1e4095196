// One key press as the keyboard buffer keeps it, whichever way the player
// pressed it (a key, an on-screen button, a gamepad).
#pragma once

#include <cstdint>

namespace platform {

// A character code and the key's scan code. A character code of 0 marks an
// extended key (the arrows), whose text is then a zero character followed by
// the scan code.
struct KeyPress {
    std::uint8_t character = 0;
    std::uint8_t scan_code = 0;
};

}  // namespace platform
