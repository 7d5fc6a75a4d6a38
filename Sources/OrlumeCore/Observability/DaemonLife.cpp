#include "OrlumeCore/Observability/DaemonLife.hpp"

#include <fstream>
#include <string>

namespace orlume::DaemonLife {

bool runs(const std::optional<ReadinessState>& state, int64_t nowNs, const ProcessCheck& processAlive) {
  if (!state || !state->isFresh(nowNs, freshSeconds)) return false;
  return state->daemonPid <= 0 || !processAlive || processAlive(state->daemonPid);
}

bool processAlive(int32_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return false;
  // The state letter follows the command name's closing parenthesis.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace orlume::DaemonLife
