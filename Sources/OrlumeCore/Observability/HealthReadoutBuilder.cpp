#include "OrlumeCore/Observability/HealthReadoutBuilder.hpp"

namespace orlume {

HealthReadout HealthReadoutBuilder::build() const {
  HealthReadout readout;
  readout.subsystems = monitor->report();
  if (queue) {
    try {
      readout.queue = queue->stats();
    } catch (...) {  // an unreadable database leaves the queue line out
    }
  }
  if (governor) {
    try {
      // The last reading, or a fresh sample that the governor does not keep.
      readout.resources = governor->snapshot().reading;
    } catch (...) {
    }
  }
  if (contracts) {
    try {
      readout.contracts = contracts();
    } catch (...) {
    }
  }
  return readout;
}

}  // namespace orlume
