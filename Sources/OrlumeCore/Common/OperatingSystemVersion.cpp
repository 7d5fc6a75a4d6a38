#include "OrlumeCore/Common/OperatingSystemVersion.hpp"

#include <sys/utsname.h>

namespace orlume {

std::string operatingSystemVersion() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.version;
}

}  // namespace orlume
