/*
 * Passes each speaker call straight on to the page, with time points turned into page
 * milliseconds.
 */
#include "console/browser/web_audio_speaker.h"

#include "console/browser/browser_clock.h"
#include "console/browser/page_calls.h"

namespace console {

WebAudioSpeaker::WebAudioSpeaker(milliseconds delay) {
  page::setToneDelay(static_cast<double>(delay.count()));
}

void WebAudioSpeaker::toneOn(int hertz, TimePoint at) {
  // A hertz of 0 would reach the page as a tone-off edge, so only positive pitches go through.
  if (hertz > 0) page::toneEdge(hertz, pageMilliseconds(at));
}

void WebAudioSpeaker::toneOff(TimePoint at) { page::toneEdge(0, pageMilliseconds(at)); }

void WebAudioSpeaker::silence() { page::silence(); }

void WebAudioSpeaker::takeBack(TimePoint from) { page::takeBackTones(pageMilliseconds(from)); }

}  // namespace console
