#pragma once

namespace console {

/// The tone as both platforms sound it: each edge a raised-cosine ramp of
/// this length, centred on the edge's moment, so that a tone measured at
/// half its level lasts exactly from its on edge to its off edge.
inline constexpr double kToneRampSeconds = 0.005;

/// The tone's full level as a fraction of full scale: loud, with headroom.
inline constexpr double kToneAmplitude = 0.5;

}  // namespace console
