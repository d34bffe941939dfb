// Checks of the end-to-end harness itself, against ordinary programs, so that
// a failure in a keywarbler test points at the program and not the harness.
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <spa/param/audio/format-utils.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/harness/listening_takes.h"
#include "e2e/harness/ordinary_user.h"
#include "e2e/harness/pane_grid.h"
#include "e2e/harness/sound_server.h"
#include "e2e/harness/tmux_session.h"

namespace e2e {
namespace {

TEST(PaneGridTest, AttributesCarryAcrossLinesAndResetClearsThem) {
  PaneGrid grid = PaneGrid::parse(
      "\033[36;44mab\n"
      "c\033[1;5m\xe2\x88\x99\033[0md\n"
      "\033[38;5;11;100me\n");
  ASSERT_EQ(grid.rows(), 3);
  EXPECT_EQ(grid.text(1),
            "c\xe2\x88\x99"
            "d");
  EXPECT_EQ(pcTextColour(grid.cell(1, 0).style), 3);  // ANSI cyan is PC cyan
  EXPECT_EQ(pcBackground(grid.cell(1, 0).style), 1);  // ANSI blue is PC blue
  EXPECT_EQ(grid.cell(1, 1).text, "\xe2\x88\x99");
  EXPECT_TRUE(grid.cell(1, 1).style.blink);
  EXPECT_EQ(pcTextColour(grid.cell(1, 1).style), 11);  // bold cyan shows light cyan
  EXPECT_EQ(grid.cell(1, 2).style, CellStyle{});
  EXPECT_EQ(pcTextColour(grid.cell(2, 0).style), 14);  // 256-colour 11 is yellow
  EXPECT_EQ(grid.cell(2, 0).style.background, 8);
  EXPECT_EQ(grid.cell(2, 5).style, CellStyle{});  // never printed: blank default
}

TEST(PaneGridTest, MapsEveryTerminalColourToItsPcNumber) {
  const int kPcOfTerminal[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(pcColourOfTerminalColour(index), kPcOfTerminal[index]) << index;
  }
  EXPECT_EQ(pcColourOfTerminalColour(CellStyle::kDefaultColour), CellStyle::kDefaultColour);
}

// A take that heard something wrong is listened to again until one is
// right; a fault of the setup ends the takes at once; when every take went
// wrong, what each heard is kept, in order.
TEST(ListenInTakesTest, ListensAgainUntilATakeIsRightOrTheSetupFails) {
  int takes = 0;
  Take heard = listenInTakes(3, "exact", [&] {
    return ++takes < 2 ? Take{true, "late\n"} : Take{};
  });
  EXPECT_EQ(takes, 2);
  EXPECT_TRUE(heard.could_listen);
  EXPECT_EQ(heard.problems, "");

  takes = 0;
  heard = listenInTakes(3, "exact", [&] {
    ++takes;
    return Take{false, "no server"};
  });
  EXPECT_EQ(takes, 1);
  EXPECT_FALSE(heard.could_listen);
  EXPECT_EQ(heard.problems, "no server");

  takes = 0;
  heard = listenInTakes(3, "whole", [&] {
    return Take{true, "hole " + std::to_string(++takes) + "\n"};
  });
  EXPECT_EQ(takes, 3);
  EXPECT_TRUE(heard.could_listen);
  EXPECT_EQ(heard.problems,
            "no take out of 3 was whole:\ntake 1:\nhole 1\ntake 2:\nhole 2\ntake 3:\nhole 3\n");
}

TEST(TmuxSessionTest, RunsACommandAndRecordsItsScreenAndStatus) {
  TmuxSession session({.command = "printf '\\033[31mred\\033[0m %s\\n' \"$TERM\"; exit 3",
                       .environment = {{"TERM", "screen"}}});
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_EQ(session.exitStatus(), 3);
  EXPECT_EQ(session.screenLines().at(0), "red screen");
  PaneGrid grid = session.screenGrid();
  EXPECT_EQ(pcTextColour(grid.cell(0, 0).style), 4);
  EXPECT_EQ(grid.cell(0, 3).style, CellStyle{});
}

TEST(TmuxSessionTest, SendsKeysToARawTerminalAndReadsItsModes) {
  TmuxSession session(
      {.command = "stty raw -echo; head -c 4 | od -An -c; stty sane", .columns = 90, .rows = 30});
  ASSERT_TRUE(
      session.waitFor([&] { return session.sttySettings().find("-icanon") != std::string::npos; }));
  EXPECT_NE(session.sttySettings().find("rows 30; columns 90"), std::string::npos);
  session.sendText("a;");
  session.sendKeys({"Escape"});
  session.sendBytes({0x1c});  // Ctrl-\ arrives as a byte
  ASSERT_TRUE(session.waitForExit()) << session.screenText();
  EXPECT_NE(session.screenText().find("a   ; 033 034"), std::string::npos) << session.screenText();
  EXPECT_NE(session.sttySettings().find(" icanon"), std::string::npos);
}

TEST(TmuxSessionTest, ReportsCursorResizesAndCapturesStandardError) {
  TmuxSession session({.command = "printf 'ab'; echo oops >&2; read line",
                       .unset = {"TERM"},
                       .capture_stderr = true});
  ASSERT_TRUE(session.waitForText("ab"));
  EXPECT_EQ(session.cursor().column, 2);
  EXPECT_EQ(session.cursor().row, 0);
  EXPECT_TRUE(session.cursor().visible);
  session.resize(60, 20);
  EXPECT_TRUE(session.waitFor(
      [&] { return session.sttySettings().find("rows 20; columns 60") != std::string::npos; }));
  session.sendKeys({"Enter"});
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(session.stderrText(), "oops\n");
  EXPECT_EQ(session.screenLines().at(0), "ab");
}

// Polls `condition` every 20 ms until it holds or `timeout` has passed.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The largest magnitude among `samples`: noise played into the sink comes
// back loud, silence or nothing at all does not.
int loudest(const std::vector<std::int16_t>& samples) {
  int most = 0;
  for (std::int16_t sample : samples) most = std::max(most, std::abs(int(sample)));
  return most;
}

// A second of noise, as ALSA's aplay plays it to "default", its standard
// error (where -v names the plugin that answered) with its output.
const char* const kNoiseToAlsaDefault =
    "exec aplay -v -D default -t raw -f S16_LE -r 48000 -c 1 -d 1 /dev/urandom 2>&1";

// What each route shows the program: PipeWire's own tools answer only where
// pipewire-0 is shown, PulseAudio's only where a pulse/native is, and ALSA's
// "default" plays into the sink through the route's plugin, even where no
// socket at all is shown.
TEST(SoundServerTest, EachRouteShowsTheProgramItsSocketsAndItsAlsaDefault) {
  const char* const kPipeWirePlugin = "ALSA <-> PipeWire PCM I/O Plugin";
  const char* const kPulsePlugin = "ALSA <-> PulseAudio PCM I/O Plugin";
  const struct {
    const char* name;
    SoundRoute route;
    bool shows_pipewire;
    bool shows_pulse;
    const char* alsa_plugin;
  } routes[] = {
      {"PulseAudio", SoundRoute::kPulseAudio, false, true, kPulsePlugin},
      {"PipeWire", SoundRoute::kPipeWire, true, true, kPipeWirePlugin},
      {"PipeWirePulse", SoundRoute::kPipeWirePulse, false, true, kPulsePlugin},
      {"PipeWireAlsa", SoundRoute::kPipeWireAlsa, false, false, kPipeWirePlugin},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    SoundServer server({.route = r.route});
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(server.runAsProgram({"pw-cli", "info", "0"}).exit_status == 0, r.shows_pipewire);
    EXPECT_EQ(server.runAsProgram({"pactl", "info"}).exit_status == 0, r.shows_pulse);
    SoundCapture capture(server);
    ASSERT_TRUE(capture.ok());
    const CommandResult played = server.runAsProgram({"sh", "-c", kNoiseToAlsaDefault});
    EXPECT_EQ(played.exit_status, 0) << played.out;
    EXPECT_NE(played.out.find(r.alsa_plugin), std::string::npos) << played.out;
    EXPECT_GT(loudest(capture.stop()), 8000);
  }
}

// The QUANT column of the running row of pw-top's screen that ends with
// `name`, or -1.
int quantumShown(const std::vector<std::string>& lines, const std::string& name) {
  for (std::string line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.size() < name.size() ||
        line.compare(line.size() - name.size(), name.size(), name) != 0) {
      continue;
    }
    std::istringstream fields(line);
    std::string state, id;
    int quantum = -1;
    fields >> state >> id >> quantum;
    if (state == "R") return quantum;
  }
  return -1;
}

// PipeWire's graph (its driver, the sink) runs at the quantum asked for,
// whether the one stream asks for less or for more, as pw-top shows it.
TEST(SoundServerTest, PipeWireRunsItsGraphAtTheQuantumAskedFor) {
  for (int quantum : {256, 512, 1024}) {
    SCOPED_TRACE("quantum " + std::to_string(quantum));
    SoundServer server(
        {.route = SoundRoute::kPipeWire, .min_quantum = quantum, .max_quantum = quantum});
    ASSERT_TRUE(server.ok()) << server.error();
    TmuxSession top(
        {.command = "exec pw-top", .columns = 120, .environment = server.toolEnvironment()});
    for (int period : {quantum / 4, quantum * 4}) {
      SCOPED_TRACE("a stream that asks for " + std::to_string(period));
      const pid_t player = server.spawnClient(
          {"aplay", "-q", "-D", "default", "--period-size=" + std::to_string(period),
           "--buffer-size=" + std::to_string(4 * period), "-t", "raw", "-f", "S16_LE", "-r",
           "48000", "-c", "1", "/dev/zero"});
      ASSERT_GT(player, 0);
      EXPECT_TRUE(top.waitFor([&] {
        const std::vector<std::string> lines = top.screenLines();
        return quantumShown(lines, "ALSA Playback") == period &&
               quantumShown(lines, " cap") == quantum;
      })) << top.screenText();
      kill(player, SIGTERM);
      waitpid(player, nullptr, 0);
    }
  }
}

// The variables set in this process for as long as it lives, as they were
// afterwards: a stream opened in the test finds the server as the program
// would.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
      const char* old = getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A playback stream of this process that plays silence until paused, as a
// native client of a sound server leaves its stream open when idle.
class PausableStream {
 public:
  virtual ~PausableStream() = default;
  /// False when the stream could not be opened.
  virtual bool ok() const = 0;
  virtual void pause() = 0;
};

// On PipeWire, pausing makes the stream inactive.
class PipeWireSilence : public PausableStream {
 public:
  PipeWireSilence() {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("silence", nullptr);
    events_.version = PW_VERSION_STREAM_EVENTS;
    events_.process = &PipeWireSilence::fill;
    stream_ = pw_stream_new_simple(
        pw_thread_loop_get_loop(loop_), "harness silence",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", nullptr),
        &events_, this);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = SoundServer::kRate;
    info.channels = 1;
    std::uint8_t buffer[256];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* format = spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
    connected_ = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                   static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                PW_STREAM_FLAG_MAP_BUFFERS),
                                   &format, 1) == 0;
    pw_thread_loop_start(loop_);
  }
  ~PipeWireSilence() override {
    pw_thread_loop_stop(loop_);
    pw_stream_destroy(stream_);
    pw_thread_loop_destroy(loop_);
    pw_deinit();
  }
  bool ok() const override { return connected_; }
  void pause() override {
    pw_thread_loop_lock(loop_);
    pw_stream_set_active(stream_, false);
    pw_thread_loop_unlock(loop_);
  }

 private:
  static void fill(void* data) {
    pw_stream* stream = static_cast<PipeWireSilence*>(data)->stream_;
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (buffer == nullptr) return;
    spa_data& samples = buffer->buffer->datas[0];
    std::memset(samples.data, 0, samples.maxsize);
    samples.chunk->offset = 0;
    samples.chunk->stride = sizeof(std::int16_t);
    samples.chunk->size = samples.maxsize;
    pw_stream_queue_buffer(stream, buffer);
  }

  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  pw_stream_events events_{};
  bool connected_ = false;
};

// On PulseAudio and pipewire-pulse, pausing corks the stream.
class PulseSilence : public PausableStream {
 public:
  PulseSilence() {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "harness silence");
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_unlock(loop_);
    if (!waitUntil([this] { return locked([this] { return contextReady(); }); })) return;
    pa_threaded_mainloop_lock(loop_);
    const pa_sample_spec format{PA_SAMPLE_S16LE, SoundServer::kRate, 1};
    stream_ = pa_stream_new(context_, "harness silence", &format, nullptr);
    pa_stream_set_write_callback(
        stream_,
        [](pa_stream* stream, std::size_t bytes, void*) {
          const std::vector<char> silence(bytes, 0);
          pa_stream_write(stream, silence.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
        },
        nullptr);
    pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    pa_threaded_mainloop_unlock(loop_);
    ready_ = waitUntil([this] {
      return locked([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; });
    });
  }
  ~PulseSilence() override {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  bool ok() const override { return ready_; }
  void pause() override {
    pa_threaded_mainloop_lock(loop_);
    pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr);
    if (cork != nullptr) pa_operation_unref(cork);
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  bool contextReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  bool locked(const std::function<bool()>& question) {
    pa_threaded_mainloop_lock(loop_);
    const bool answer = question();
    pa_threaded_mainloop_unlock(loop_);
    return answer;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
};

// A stream counts as playing while it plays, not once it is paused, and the
// harness's own recording never counts, on each server and each native way
// in.
TEST(SoundServerTest, OnlyStreamsThatPlayCountAsPlaying) {
  const struct {
    const char* name;
    SoundRoute route;
    bool through_pipewire;  // else through a PulseAudio socket
  } routes[] = {{"PulseAudio", SoundRoute::kPulseAudio, false},
                {"PipeWirePulse", SoundRoute::kPipeWirePulse, false},
                {"PipeWire", SoundRoute::kPipeWire, true}};
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    SoundServer server({.route = r.route});
    ASSERT_TRUE(server.ok()) << server.error();
    SoundCapture capture(server);
    ASSERT_TRUE(capture.ok());
    EXPECT_EQ(server.playingStreams(), "");
    const ScopedEnvironment environment(server.clientEnvironment());
    std::unique_ptr<PausableStream> stream;
    if (r.through_pipewire) {
      stream = std::make_unique<PipeWireSilence>();
    } else {
      stream = std::make_unique<PulseSilence>();
    }
    ASSERT_TRUE(stream->ok());
    EXPECT_TRUE(waitUntil([&] { return !server.playingStreams().empty(); }));
    stream->pause();
    EXPECT_TRUE(waitUntil([&] { return server.playingStreams().empty(); }))
        << server.playingStreams();
  }
}

// With any_user, an ordinary user plays to the server by each of the
// program's ways to it: the server's own socket and ALSA's "default".
TEST(SoundServerTest, AnOrdinaryUserPlaysToAServerOpenToAnyUser) {
  const OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << user.error();
  const struct {
    const char* name;
    SoundRoute route;
    const char* native_player;  // plays what comes on its standard input
  } routes[] = {
      {"PulseAudio", SoundRoute::kPulseAudio,
       "paplay --raw --format=s16le --rate=48000 --channels=1"},
      {"PipeWire", SoundRoute::kPipeWire, "pw-cat -p --format=s16 --rate=48000 --channels=1 -"},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    SoundServer server({.route = r.route, .any_user = true});
    ASSERT_TRUE(server.ok()) << server.error();
    for (const std::string& player :
         {std::string("head -c 96000 /dev/urandom | ") + r.native_player + " 2>&1",
          std::string(kNoiseToAlsaDefault)}) {
      SCOPED_TRACE(player);
      SoundCapture capture(server);
      ASSERT_TRUE(capture.ok());
      const CommandResult played = server.runAsProgram(user.commandFor({"sh", "-c", player}));
      EXPECT_EQ(played.exit_status, 0) << played.out;
      EXPECT_GT(loudest(capture.stop()), 8000);
    }
  }
}

}  // namespace
}  // namespace e2e
