#include "console/terminal/sound/sound_notice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using console::SoundServerPlaces;

constexpr const char* kNoCard =
    "ALSA's \"default\" device cannot be opened: No such file or directory";

// The cause named is the one the environment and the libraries tell: no
// server where none can be found, else the server that could not be
// reached, with what the libraries said (the server's client library first,
// ALSA's source places left out, repeats once, the last three lines at
// most), then the device's error.
TEST(SoundNoticeTest, NamesTheSoundServerAndWhatTheLibrariesSaid) {
  const std::string dir = "/run/user/1000";
  struct Case {
    const char* name;
    SoundServerPlaces places;
    std::vector<std::string> said;
    std::string expected;
  } cases[] = {
      {"XDG_RUNTIME_DIR unset, as under su",
       {},
       {},
       "no sound server found: XDG_RUNTIME_DIR, where their sockets are, is not set (as under "
       "su); " +
           std::string(kNoCard)},
      {"no socket in the runtime folder",
       {true, dir, "", "", ""},
       {"ALSA lib confmisc.c:855:(parse_card) cannot find card '0'"},
       "no sound server found in /run/user/1000; " + std::string(kNoCard)},
      {"out of descriptors",
       {true, dir, "", dir + "/pulse/native", dir + "/pipewire-0"},
       {"ALSA lib pulse.c:242:(pulse_connect) PulseAudio: Unable to connect: Connection refused",
        "mmap() failed: Cannot allocate memory", "shared memfd open() failed: Too many open files",
        "Failed to create secure directory (/run/user/1000/pulse): Too many open files",
        "socket(): Too many open files", "socket(): Too many open files",
        "shared memfd open() failed: Too many open files"},
       "the sound server at /run/user/1000/pulse/native could not be reached (Failed to create "
       "secure directory (/run/user/1000/pulse): Too many open files; socket(): Too many open "
       "files; shared memfd open() failed: Too many open files); " +
           std::string(kNoCard)},
      {"a server named by PULSE_SERVER",
       {true, dir, "tcp:studio:4713", "", ""},
       {"ALSA lib pulse.c:242:(pulse_connect) PulseAudio: Unable to connect: Connection refused"},
       "the sound server tcp:studio:4713 (PULSE_SERVER) could not be reached (PulseAudio: Unable "
       "to connect: Connection refused); " +
           std::string(kNoCard)},
      {"PipeWire alone",
       {true, dir, "", "", dir + "/pipewire-0"},
       {},
       "the PipeWire server at /run/user/1000/pipewire-0 could not be reached through ALSA; " +
           std::string(kNoCard)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::explainNoSoundDevice(kNoCard, c.places, c.said), c.expected) << c.name;
  }
}

// An output still opening at the end is told of only once its opening is
// more than slow; one left open at the end is told of after what was said.
TEST(SoundNoticeTest, TellsOfAnOutputStillOpeningOrLeftOpenAtTheEnd) {
  EXPECT_EQ(console::stillOpeningNotice(std::chrono::milliseconds(400)), "");
  EXPECT_EQ(console::stillOpeningNotice(std::chrono::milliseconds(12345)),
            "no sound: the sound server did not answer; the sound output was still opening when "
            "the program ended, 12.3 s after the start.");
  const std::chrono::milliseconds bound(300);
  EXPECT_EQ(console::withOutputLeftOpen("", bound),
            "the sound output did not close within 0.3 s, so the program ended without waiting "
            "for it.");
  EXPECT_EQ(console::withOutputLeftOpen("the sound was lost for part of the run.", bound),
            "the sound was lost for part of the run. The sound output did not close within 0.3 s, "
            "so the program ended without waiting for it.");
}

// A look for a sound server is worth its cost only where one could answer:
// a socket of one where clients look, or a server PULSE_SERVER names that
// is elsewhere or whose local socket is there.
TEST(SoundNoticeTest, ASoundServerMayAnswerOnlyWhereOneCouldBe) {
  const std::string socket_path = testing::TempDir() + "notice-test-" + std::to_string(getpid());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string dir = "/run/user/1000";
  const struct {
    const char* name;
    SoundServerPlaces places;
    bool may_answer;
  } cases[] = {
      {"nothing set", {}, false},
      {"no socket in the runtime folder", {true, dir, "", "", ""}, false},
      {"a PulseAudio socket", {true, dir, "", dir + "/pulse/native", ""}, true},
      {"a PipeWire socket", {true, dir, "", "", dir + "/pipewire-0"}, true},
      {"PULSE_SERVER over the network", {false, "", "tcp:studio:4713", "", ""}, true},
      {"PULSE_SERVER at a socket not there", {false, "", "unix:/nowhere/native", "", ""}, false},
      {"PULSE_SERVER at a socket that is there, after one not there",
       {false, "", "/nowhere/native {0123abcd}unix:" + socket_path, "", ""},
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console::soundServerMayAnswer(c.places), c.may_answer) << c.name;
  }
  close(fd);
  unlink(socket_path.c_str());
}

}  // namespace
