#include "OrlumeCore/Control/PauseFlagGate.hpp"

#include <stdexcept>

namespace orlume {

PauseFlagGate::PauseFlagGate(Reader read, Log log) : read_(std::move(read)), log_(std::move(log)) {
  if (!read_) throw std::invalid_argument("PauseFlagGate needs a reader");
}

bool PauseFlagGate::isPaused() {
  const std::optional<bool> flag = read_();
  if (flag) {
    if (unreadable_.exchange(false) && log_) log_("pause flag readable again");
    return *flag;
  }
  if (!unreadable_.exchange(true) && log_) {
    log_("pause flag cannot be read \u2014 capture held paused until it can");
  }
  return true;
}

}  // namespace orlume
