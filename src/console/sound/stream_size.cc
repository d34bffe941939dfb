#include "console/sound/stream_size.h"

#include <algorithm>

namespace console {

StreamSize StreamSize::grown() const {
  if (atLimit()) return *this;
  const unsigned buffer = std::min(2 * buffer_microseconds, kLimitMicroseconds);
  return {buffer, buffer / 4};
}

}  // namespace console
