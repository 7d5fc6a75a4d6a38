#include "OrlumeCore/Governance/ResourceReading.hpp"

namespace orlume {

std::string_view label(ThermalState state) {
  switch (state) {
    case ThermalState::nominal:
      return "nominal";
    case ThermalState::fair:
      return "fair";
    case ThermalState::serious:
      return "serious";
    case ThermalState::critical:
      return "critical";
  }
  return "unknown";
}

}  // namespace orlume
