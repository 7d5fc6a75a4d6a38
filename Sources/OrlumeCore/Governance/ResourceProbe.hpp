// The seam between the governor and the machine: one reading of power, heat, load and memory.
#pragma once

#include "OrlumeCore/Governance/ResourceReading.hpp"

namespace orlume {

class ResourceProbe {
 public:
  ResourceProbe() = default;
  virtual ~ResourceProbe() = default;
  ResourceProbe(const ResourceProbe&) = delete;
  ResourceProbe& operator=(const ResourceProbe&) = delete;

  // A reading of the machine now. Never fails and never throws: a quantity that cannot be read
  // is reported as its neutral value (nominal, not on battery, load 0, footprint 0), so a broken
  // probe lets work go on. Implementations keep no state, so any thread may call it.
  virtual ResourceReading sample() const = 0;
};

}  // namespace orlume
