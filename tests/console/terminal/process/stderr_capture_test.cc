#include "console/terminal/process/stderr_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using console::StderrCapture;

std::string fileText(int fd) {
  std::string text(4096, '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// Standard error as the test found it, pointed at a file the test can read
// (the terminal, for the program), and put back at the end.
class StderrCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stderr);
    original_ = dup(STDERR_FILENO);
    char name[] = "/tmp/stderr-capture-test-XXXXXX";
    terminal_ = mkstemp(name);
    ASSERT_GE(terminal_, 0);
    unlink(name);
    dup2(terminal_, STDERR_FILENO);
  }
  void TearDown() override {
    dup2(original_, STDERR_FILENO);
    close(original_);
    close(terminal_);
  }

  int original_ = -1;
  int terminal_ = -1;
};

// What a library writes on standard error while it is captured never
// reaches the terminal, and is read back line by line from any mark on;
// once released, standard error writes to the terminal again.
TEST_F(StderrCaptureTest, KeepsLibrariesWordsOffTheTerminalAndReadsThemBack) {
  {
    StderrCapture capture;
    ASSERT_TRUE(console::stderrCaptured());
    std::fputs("mmap() failed: Cannot allocate memory\n", stderr);
    const std::size_t mark = console::stderrMark();
    std::fputs("shared memfd open() failed: Too many open files\nsocket(): Too many ", stderr);
    std::fputs("open files\n", stderr);
    std::fflush(stderr);
    EXPECT_EQ(console::stderrLinesSince(mark),
              (std::vector<std::string>{"shared memfd open() failed: Too many open files",
                                        "socket(): Too many open files"}));
    EXPECT_EQ(fileText(terminal_), "");
    capture.release();
    EXPECT_FALSE(console::stderrCaptured());
    EXPECT_TRUE(console::stderrLinesSince(0).empty());
  }
  std::fputs("keywarbler: the notice\n", stderr);
  std::fflush(stderr);
  EXPECT_EQ(fileText(terminal_), "keywarbler: the notice\n");
}

}  // namespace
