#pragma once

#include "console/clock.h"

namespace console {

// The browser's timers, on a busy machine, wake the page up to a few tens
// of milliseconds late (24 ms at most over 80 sleeps beside a dozen busy
// processes on two cores): the program wakes this long before each moment,
// so that every tone edge and screen is stamped before it is due. Less than
// the character gap, so that the last edge of a character has sounded when
// the program acts on Ctrl-Break or ends.
inline constexpr milliseconds kBrowserLookAhead{200};
// How late past its moment the program may still be and keep the rhythm,
// when a timer fired later than even the look-ahead covers.
inline constexpr milliseconds kBrowserTimelineSlack{10};
// From the first edge of a burst to its place on the audio clock: the slack,
// and the few milliseconds the audio thread needs to take an edge in time.
inline constexpr milliseconds kBrowserToneDelay{15};
static_assert(kBrowserTimelineSlack < kBrowserToneDelay,
              "an edge the timeline lets be late must still be placed in time");

}  // namespace console
