#pragma once

#include <string>
#include <vector>

#include "console/screen/screen.h"
#include "support/expected_screens/expected_screens.h"

namespace testing_support {

/// What differs between the screen model's rows from `first_row` and `rows`
/// (see expected_screens::rowMismatch); empty when they match.
std::string screenMismatch(const console::Screen& screen, int first_row,
                           const std::vector<expected_screens::ExpectedRow>& rows);

}  // namespace testing_support
