#include "OrlumeCore/Governance/Verdict.hpp"

namespace orlume {

std::string Verdict::description() const {
  switch (kind_) {
    case Kind::throttle:
      return "throttle(reason: \"" + reason_ + "\")";
    case Kind::postpone:
      return "postpone(reason: \"" + reason_ + "\")";
    case Kind::proceed:
      break;
  }
  return "proceed";
}

}  // namespace orlume
