/*
 * Collects silent stretches as seconds since the start, with separate counts for tones and tone
 * ends that belong to no stretch, and words them on request. begin() opens a stretch that end()
 * closes, while noteBreak() adds one already closed. Both end() and countLeftOut() act on the
 * newest entry, so calls must arrive in the order things happened. One mutex guards the list and
 * both counts.
 */
#include "console/terminal/sound/loss_log.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace console {

void LossLog::begin(std::string why, TimePoint since, bool from_start) {
  std::lock_guard<std::mutex> lock(mutex_);
  losses_.push_back({secondsBetween(started_at_, since), 0, false, std::move(why), 0, from_start});
}

void LossLog::end(TimePoint at) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (losses_.empty()) return;
  losses_.back().to = secondsBetween(started_at_, at);
  losses_.back().back = true;
}

void LossLog::noteBreak(TimePoint from, TimePoint to, std::string why) {
  std::lock_guard<std::mutex> lock(mutex_);
  losses_.push_back(
      {secondsBetween(started_at_, from), secondsBetween(started_at_, to), true, std::move(why)});
}

void LossLog::countLeftOut(int tones) {
  if (tones == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Tones counted before the first loss stay in the separate count, even when a loss follows.
  if (losses_.empty()) {
    tones_left_out_ += tones;
  } else {
    losses_.back().tones_left_out += tones;
  }
}

void LossLog::countEndsLeftOut(int ends) {
  std::lock_guard<std::mutex> lock(mutex_);
  tone_ends_left_out_ += ends;
}

namespace {

std::string tonesLeftOut(int tones) {
  return std::to_string(tones) + (tones == 1 ? " tone" : " tones") + " left out";
}

}  // namespace

std::string LossLog::notice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Loss* silent_start =
      !losses_.empty() && losses_.front().from_start ? &losses_.front() : nullptr;
  // A start still silent outranks everything else, so the counts go unmentioned.
  if (silent_start && !silent_start->back) return "no sound: " + silent_start->why + ".";
  std::string text;
  // The silent start gets its own sentence below, so with one the list needs a second entry.
  if (losses_.size() > (silent_start ? 1u : 0u)) {
    text = "the sound was lost for part of the run:";
    char span[64];
    for (const Loss& loss : losses_) {
      if (loss.from_start) continue;
      if (loss.back) {
        std::snprintf(span, sizeof span, " from %.1f s to %.1f s after the start", loss.from,
                      loss.to);
      } else {
        std::snprintf(span, sizeof span, " from %.1f s after the start on", loss.from);
      }
      // The inner parentheses make a std::string first; two plain character pointers cannot be
      // added.
      text += span + (" (" + loss.why);
      if (loss.tones_left_out > 0) text += "; " + tonesLeftOut(loss.tones_left_out);
      text += ");";
    }
    // Turns the last entry's semicolon into the full stop.
    text.back() = '.';
  }
  if (tones_left_out_ > 0) {
    text += (text.empty() ? "" : " ") + tonesLeftOut(tones_left_out_) +
            ", which came too late to sound in time.";
  }
  if (tone_ends_left_out_ > 0) {
    text += (text.empty() ? "" : " ") + std::to_string(tone_ends_left_out_) +
            (tone_ends_left_out_ == 1 ? " tone end was" : " tone ends were") +
            " left out for want of room among the edges waiting to sound.";
  }
  if (!silent_start) return text;
  char until[64];
  std::snprintf(until, sizeof until, "no sound until %.1f s after the start (", silent_start->to);
  std::string notice = until + silent_start->why + "), when the sound device first answered.";
  if (text.empty()) return notice;
  // The text now follows a full stop; a leading digit, as in "2 tones left out", stays unchanged.
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return notice + " " + text;
}

}  // namespace console
