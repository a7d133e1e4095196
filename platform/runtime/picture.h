// The picture as a presenter takes it from the runtime: colour indexes of the
// current mode, row by row from the top-left.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;
};

}  // namespace platform
