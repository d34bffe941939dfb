#include <memory>
#include <string>
#include <vector>

#include "console/terminal/sound/pipewire_stream.h"
#include "console/terminal/sound/player_speaker.h"
#include "console/terminal/sound/pulse_stream.h"
#include "console/terminal/sound/server_player.h"
#include "console/terminal/sound/sound_notice.h"
#include "console/terminal/sound/speaker_openers.h"
#include "console/terminal/sound/thread_priority.h"

// The desktop's sound server spoken to in its own protocol, PipeWire's or
// PulseAudio's: the server renders every frame in its own cycle from the
// edges in the mailbox (ServerPlayer), and a thread of ours keeps the
// stream's life, at real-time priority where granted, as are the threads
// the server's library starts.

namespace console {

namespace {

// PipeWire where its socket is to be seen, else PulseAudio (PulseAudio
// itself, or pipewire-pulse where PipeWire's own socket cannot be reached);
// why neither answered, in words, when none does.
std::unique_ptr<ServerStream> openDesktopServerStream(FrameSource& source,
                                                      const std::function<void()>& changed,
                                                      std::string& why_not) {
  const SoundServerPlaces places = findSoundServerPlaces();
  std::vector<std::string> problems;
  if (!places.pipewire_socket.empty()) {
    std::string problem;
    if (auto stream = openPipeWireStream(source, changed, problem)) return stream;
    problems.push_back(problem);
  }
  if (!places.pulse_socket.empty() || !places.pulse_server.empty()) {
    std::string problem;
    if (auto stream = openPulseStream(source, changed, problem)) return stream;
    problems.push_back(problem);
  }
  if (problems.empty()) {
    why_not = "no sound server's socket was found";
    why_not +=
        places.runtime_dir_set ? " in " + places.runtime_dir : " (XDG_RUNTIME_DIR is not set)";
    return nullptr;
  }
  why_not.clear();
  for (const std::string& problem : problems) why_not += (why_not.empty() ? "" : "; ") + problem;
  return nullptr;
}

using ServerSpeaker = PlayerSpeaker<ServerPlayer>;

// Opens a stream on the desktop's server and raises the threads its
// library started for it (its loop, its data thread): they feed the
// server as much as the sound thread does.
std::unique_ptr<ServerStream> openStreamRaised(FrameSource& source,
                                               const std::function<void()>& changed,
                                               std::string& why_not) {
  const std::vector<int> threads_before = threadIds();
  std::unique_ptr<ServerStream> stream = openDesktopServerStream(source, changed, why_not);
  if (stream) raiseNewThreadsToRealTime(threads_before);
  return stream;
}

std::unique_ptr<ServerSpeaker> makeServerSpeaker(EdgeMailbox& mailbox, SoundTiming timing) {
  return std::make_unique<ServerSpeaker>(
      mailbox, timing,
      [](FrameSource& source, const std::function<void()>& changed, std::string& why_not) {
        return openStreamRaised(source, changed, why_not);
      });
}

}  // namespace

std::unique_ptr<Speaker> openServerSpeaker(EdgeMailbox& mailbox, SoundTiming timing,
                                           std::string& why_not) {
  auto speaker = makeServerSpeaker(mailbox, timing);
  if (!speaker->start(why_not)) return nullptr;
  return speaker;
}

std::unique_ptr<Speaker> openServerSpeakerWhenServerComes(EdgeMailbox& mailbox, SoundTiming timing,
                                                          const std::string& why_silent) {
  auto speaker = makeServerSpeaker(mailbox, timing);
  speaker->keepLooking(why_silent);
  return speaker;
}

}  // namespace console
