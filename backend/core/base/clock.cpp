/*
 * Gives callers of Shared one common SystemClock, built on first use.
 */
#include "core/base/clock.h"

namespace norvessa {

std::shared_ptr<const Clock> SystemClock::Shared() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace norvessa
