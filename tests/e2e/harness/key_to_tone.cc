/*
 * Measures the delay from typed keys to the tones recorded from a sound server's sink. Send times
 * and recorded samples are both placed on the steady clock, so a tone's offset in the recording
 * can be compared with the moment a key was sent. Two smaller helpers signal the server's
 * processes and add up the losses a notice states.
 */
#include "e2e/harness/key_to_tone.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <thread>

namespace e2e {

KeysHeard keysToTones(const SoundServer& server, TmuxSession& session,
                      const std::vector<std::string>& keys, std::chrono::milliseconds apart) {
  using Clock = std::chrono::steady_clock;
  KeysHeard result;
  SoundCapture capture(server);
  if (!capture.ok()) return result;
  for (const std::string& key : keys) {
    session.sendText(key);
    result.sent.push_back(Clock::now());
    std::this_thread::sleep_for(apart);
  }
  // Stopping joins the reader thread, which until then may still move the time that timeOfSample()
  // counts from.
  const std::vector<std::int16_t> samples = capture.stop();
  const ToneAnalysis heard = analyseTone(samples, SoundServer::kRate, 750);
  result.tones = heard.tones;
  std::vector<Clock::time_point> starts;
  for (const HeardTone& tone : heard.tones) {
    starts.push_back(
        capture.timeOfSample(static_cast<std::size_t>(tone.start * SoundServer::kRate)));
  }
  const std::vector<Clock::time_point>& sent = result.sent;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // With keys sent at 0 and 500 ms and one tone at 620 ms, the first key gets NaN and the second
    // 120.
    const Clock::time_point until = i + 1 < sent.size() ? sent[i + 1] : Clock::time_point::max();
    const auto tone = std::find_if(starts.begin(), starts.end(),
                                   [&](Clock::time_point t) { return t > sent[i]; });
    result.key_to_tone_ms.push_back(
        tone != starts.end() && *tone < until
            ? std::chrono::duration<double, std::milli>(*tone - sent[i]).count()
            : NAN);
  }
  return result;
}

void signalServer(const SoundServer& server, int signal_number) {
  for (pid_t pid : server.pids()) kill(pid, signal_number);
}

double statedLoss(const std::string& notice) {
  static const std::regex span(R"(from ([0-9.]+) s to ([0-9.]+) s)");
  double total = 0;
  for (auto it = std::sregex_iterator(notice.begin(), notice.end(), span);
       it != std::sregex_iterator(); ++it) {
    // "from 1.5 s to 2.0 s" adds 0.5; a notice without such a span gives 0.
    total += std::stod((*it)[2]) - std::stod((*it)[1]);
  }
  return total;
}

}  // namespace e2e
