#include "console/terminal/sound/reopening.h"

namespace console {

Reopening::Look Reopening::look(bool lost, bool edge_waits, TimePoint now,
                                const std::function<bool(std::string& why_not)>& open,
                                const std::function<void(std::string why)>& failed) {
  if (!lost && !edge_waits) return {false, std::nullopt};
  if (lost && !edge_waits && now < retry_at_) return {false, retry_at_};
  bool tries = !something_may_answer_ || something_may_answer_();
  // Where nothing could answer, a key still tries, but once the sound is
  // lost no oftener than the longest wait of the back-off.
  if (!tries && edge_waits) {
    tries = !lost || !failed_at_ || *failed_at_ + ReopenBackoff::kLongest <= now;
  }
  std::string why_not;
  if (tries && open(why_not)) return {true, std::nullopt};
  if (tries) failed_at_ = now;
  failed(std::move(why_not));
  // A key passed over leaves the back-off as it was.
  if (tries || !edge_waits) lostAt(now);
  return {false, retry_at_};
}

}  // namespace console
