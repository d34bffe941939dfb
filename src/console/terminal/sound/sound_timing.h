#pragma once

#include "console/timeline.h"

namespace console {

/// What a speaker must know of the timeline whose edges it plays, handed
/// down by the wiring: how late an edge may reach it and still be on time
/// (the timeline's slack: the speaker keeps at least that much delay), and
/// how far ahead of the clock the main thread stamps its edges. The same
/// settings the timeline itself runs on.
using SoundTiming = TimelineSettings;

}  // namespace console
