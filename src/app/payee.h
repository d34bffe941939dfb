#pragma once

#include <array>
#include <string_view>

namespace app {

/// Where payment goes: name, street, town with postal code. The same three
/// lines stand on the title and the closing screen.
inline constexpr std::array<std::string_view, 3> kPayeeLines = {
    "The KEYWARBLER Project",
    "1 Example Lane",
    "Exampleton 00000",
};

}  // namespace app
