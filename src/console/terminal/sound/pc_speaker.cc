#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <thread>

#include "console/terminal/process/emergency.h"
#include "console/terminal/process/start_thread.h"
#include "console/terminal/sound/speaker_openers.h"
#include "console/terminal/sound/thread_priority.h"

// The PC speaker is a square wave from a timer chip, switched on and off
// with no shaping; it keeps sounding after the process dies unless someone
// stops it. A thread of its own switches it at each stamped moment plus a
// fixed delay, just long enough for a stamp that lies in the past.

namespace console {

namespace {

// The PC's timer chip counts at this rate; KIOCSOUND takes a divisor of it.
constexpr long kTimerHertz = 1193182;

enum class Kind { kConsole, kInputDevice };

// Switches the speaker: 0 hertz is off. Async-signal-safe, and safe from
// any thread.
void sound(Kind kind, int fd, int hertz) {
  if (kind == Kind::kConsole) {
    ioctl(fd, KIOCSOUND, hertz > 0 ? static_cast<int>(kTimerHertz / hertz) : 0);
  } else {
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = hertz;
    ssize_t ignored = write(fd, &event, sizeof event);
    (void)ignored;
  }
}

// The open speaker, for the emergency hook: the one thing that must be
// undone however the program ends.
std::atomic<int> g_emergency_fd{-1};
std::atomic<Kind> g_emergency_kind{Kind::kConsole};

void stopSoundInEmergency() {
  int fd = g_emergency_fd.load();
  if (fd >= 0) sound(g_emergency_kind.load(), fd, 0);
}

std::atomic<bool> g_hook_added{false};

class PcSpeaker final : public Speaker {
 public:
  PcSpeaker(Kind kind, int fd, EdgeMailbox& mailbox, SoundTiming timing)
      : kind_(kind), fd_(fd), delay_(pcSpeakerDelay(timing)), edges_(mailbox) {
    assert(g_hook_added.load() && "addPcSpeakerEmergencyHook() before any thread starts");
    g_emergency_kind.store(kind);
    g_emergency_fd.store(fd);
    thread_ = startThread("the PC speaker's thread", [this] { run(); });
  }

  ~PcSpeaker() override {
    edges_.stop();
    thread_.join();
    sound(kind_, fd_, 0);
    g_emergency_fd.store(-1);
    close(fd_);
  }

  void toneOn(int hertz, TimePoint at) override { edges_.push({ToneEdge::Kind::kOn, at, hertz}); }
  void toneOff(TimePoint at) override { edges_.push({ToneEdge::Kind::kOff, at, 0}); }
  // Off at once from this thread; the marker makes the speaker's thread
  // drop every edge queued before it.
  void silence() override {
    sound(kind_, fd_, 0);
    edges_.push({ToneEdge::Kind::kSilenceNow, {}, 0});
  }
  void resumed(TimePoint from, TimePoint to) override {
    edges_.push({ToneEdge::Kind::kResumed, to, 0, from});
  }
  void takeBack(TimePoint from) override { edges_.push({ToneEdge::Kind::kTakeBack, from, 0}); }

 private:
  void run() {
    raiseToRealTime();
    while (!edges_.stopping()) {
      if (edges_.silenceWaiting()) dropUntilSilence();
      const ToneEdge* next = edges_.front();
      if (next == nullptr) {
        edges_.waitUntil(std::nullopt);
        continue;
      }
      // The PC speaker keeps one delay: a wait changes nothing for it.
      if (next->kind == ToneEdge::Kind::kResumed) {
        edges_.pop();
        continue;
      }
      // An edge that a waiting take-back withdraws never sounds; the
      // take-back itself is an off at its moment.
      if (edges_.withdrawn(*next)) {
        edges_.pop();
        continue;
      }
      const TimePoint due = next->at + delay_;
      if (std::chrono::steady_clock::now() < due) {
        // Woken early by a new edge or a silence: look again.
        edges_.waitUntil(due);
        continue;
      }
      sound(kind_, fd_, next->kind == ToneEdge::Kind::kOn ? next->hertz : 0);
      edges_.pop();
    }
  }

  void dropUntilSilence() {
    while (const ToneEdge* edge = edges_.front()) {
      const bool marker = edge->kind == ToneEdge::Kind::kSilenceNow;
      edges_.pop();
      if (marker) break;
    }
    sound(kind_, fd_, 0);
  }

  Kind kind_;
  int fd_;
  milliseconds delay_;
  EdgeMailbox& edges_;
  std::thread thread_;
};

// A Linux virtual console answers KDGKBTYPE; a terminal emulator or a serial
// line does not.
int openConsole(int tty_fd) {
  char keyboard_type = 0;
  if (tty_fd < 0 || ioctl(tty_fd, KDGKBTYPE, &keyboard_type) != 0) return -1;
  return fcntl(tty_fd, F_DUPFD_CLOEXEC, 0);
}

// The kernel's pcspkr driver shows the speaker as an input device that
// takes EV_SND events.
int openInputDevice() {
  glob_t found{};
  int fd = -1;
  if (glob("/dev/input/by-path/*pcspkr*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && fd < 0; ++i) {
      fd = open(found.gl_pathv[i], O_WRONLY | O_CLOEXEC);
      unsigned long types = 0;
      if (fd >= 0 &&
          (ioctl(fd, EVIOCGBIT(0, sizeof types), &types) < 0 || (types & (1UL << EV_SND)) == 0)) {
        close(fd);
        fd = -1;
      }
    }
  }
  globfree(&found);
  return fd;
}

}  // namespace

void addPcSpeakerEmergencyHook() {
  if (!g_hook_added.exchange(true)) addEmergencyHook(stopSoundInEmergency);
}

std::unique_ptr<Speaker> makeInputDeviceSpeaker(int fd, EdgeMailbox& mailbox, SoundTiming timing) {
  return std::make_unique<PcSpeaker>(Kind::kInputDevice, fd, mailbox, timing);
}

std::unique_ptr<Speaker> openPcSpeaker(int tty_fd, EdgeMailbox& mailbox, SoundTiming timing,
                                       std::string& why_not) {
  if (int fd = openConsole(tty_fd); fd >= 0) {
    return std::make_unique<PcSpeaker>(Kind::kConsole, fd, mailbox, timing);
  }
  if (int fd = openInputDevice(); fd >= 0) return makeInputDeviceSpeaker(fd, mailbox, timing);
  why_not = "no PC speaker (not a Linux console, and no pcspkr device)";
  return nullptr;
}

}  // namespace console
