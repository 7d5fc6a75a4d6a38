// The governor's answer for one piece of work: throttle (go on, slower), postpone (not now),
// or proceed. An immutable value, thread-safe.
#pragma once

#include <string>

namespace orlume {

class Verdict {
 public:
  enum class Kind { throttle, postpone, proceed };

  static Verdict throttle(std::string reason) { return Verdict(Kind::throttle, std::move(reason)); }
  static Verdict postpone(std::string reason) { return Verdict(Kind::postpone, std::move(reason)); }
  static Verdict proceed() { return Verdict(Kind::proceed, {}); }

  Kind kind() const noexcept { return kind_; }
  // Empty for proceed.
  const std::string& reason() const noexcept { return reason_; }
  // True only for proceed.
  bool allowsWork() const noexcept { return kind_ == Kind::proceed; }

  // The case name with its reason, as log lines show it: postpone(reason: "on battery"),
  // throttle(reason: "thermal pressure"), proceed.
  std::string description() const;

  bool operator==(const Verdict&) const = default;

 private:
  Verdict(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::string reason_;
};

}  // namespace orlume
