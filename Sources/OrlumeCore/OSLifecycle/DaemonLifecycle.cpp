#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"

#include <unistd.h>

#include <array>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

namespace orlume {

namespace fs = std::filesystem;
using Status = DaemonLifecycle::Status;
using Recovery = DaemonLifecycle::Recovery;

namespace {

constexpr std::array<std::pair<Status, std::string_view>, 5> kStatusWords{{
    {Status::notRegistered, "notRegistered"},
    {Status::enabled, "enabled"},
    {Status::requiresApproval, "requiresApproval"},
    {Status::notFound, "notFound"},
    {Status::unknown, "unknown"},
}};

constexpr std::array<std::pair<Recovery, std::string_view>, 4> kRecoveryWords{{
    {Recovery::none, "none"},
    {Recovery::registerAgent, "register"},
    {Recovery::rebootstrap, "rebootstrap"},
    {Recovery::awaitApproval, "awaitApproval"},
}};

void requireUsablePath(const fs::path& program, std::string_view what) {
  const std::string text = program.string();
  if (!program.is_absolute()) {
    throw DaemonLifecycleError(DaemonLifecycleError::Code::invalidProgramPath,
                               "the " + std::string(what) + " program path is not absolute: " + text);
  }
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      // A line break would let a path add lines of its own to the file.
      throw DaemonLifecycleError(DaemonLifecycleError::Code::invalidProgramPath,
                                 "the " + std::string(what) + " program path holds a control character");
    }
  }
}

// One argument of a unit's command line: quoted, with the escapes, specifiers and variables of
// the unit syntax neutralised, so the path is taken literally whatever it holds.
std::string unitQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '%': quoted += "%%"; break;
      case '$': quoted += "$$"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

// The Exec value of a desktop entry: the argument quoting rule first, then the string escapes
// of the file format, and field codes neutralised.
std::string desktopExecQuoted(const std::string& text) {
  std::string argument = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    argument += c;
  }
  argument += '"';
  std::string value;
  for (const char c : argument) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

std::string trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

bool fileExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

DaemonLifecycle::DaemonLifecycle(Setup setup) : setup_(std::move(setup)) {}

fs::path DaemonLifecycle::unitFileURL() const {
  return setup_.directories.configHome() / "systemd" / "user" / unitName;
}

fs::path DaemonLifecycle::autostartEntryURL() const {
  return setup_.directories.configHome() / "autostart" / autostartEntryName;
}

ServiceCommandResult DaemonLifecycle::systemctl(const std::vector<std::string>& arguments) const {
  if (!setup_.serviceControl) {
    ServiceCommandResult result;
    result.standardError = "no service manager";
    return result;
  }
  return setup_.serviceControl->run(arguments);
}

void DaemonLifecycle::requireSuccess(const std::vector<std::string>& arguments) const {
  const ServiceCommandResult result = systemctl(arguments);
  if (result.succeeded()) return;
  std::string command = "systemctl --user";
  for (const auto& argument : arguments) command += " " + argument;
  throw DaemonLifecycleError(DaemonLifecycleError::Code::commandFailed,
                             command + " failed: " + result.failureDescription());
}

Status DaemonLifecycle::status() const {
  if (setup_.unitStatusReader) {
    const std::optional<UnitFileStatus> read = setup_.unitStatusReader->read(unitName);
    if (!read) return Status::unknown;
    return statusFromStates(read->loadState, read->unitFileState);
  }
  const ServiceCommandResult result =
      systemctl({"show", unitName, "--property=LoadState", "--property=UnitFileState"});
  if (!result.succeeded()) return Status::unknown;
  return statusFromShowOutput(result.standardOutput);
}

bool DaemonLifecycle::managerReachable() const {
  if (setup_.unitStatusReader) return setup_.unitStatusReader->read(unitName).has_value();
  return systemctl({"show", unitName, "--property=LoadState"}).succeeded();
}

Status DaemonLifecycle::statusFromShowOutput(std::string_view output) {
  std::optional<std::string> loadState;
  std::optional<std::string> unitFileState;
  size_t start = 0;
  while (start <= output.size()) {
    const size_t end = std::min(output.find('\n', start), output.size());
    const std::string_view line = output.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      const std::string key = trimmed(line.substr(0, equals));
      if (key == "LoadState") loadState = trimmed(line.substr(equals + 1));
      if (key == "UnitFileState") unitFileState = trimmed(line.substr(equals + 1));
    }
    start = end + 1;
  }
  return statusFromStates(loadState, unitFileState);
}

Status DaemonLifecycle::statusFromStates(const std::optional<std::string>& loadState,
                                         const std::optional<std::string>& unitFileState) {
  if (!loadState) return Status::unknown;
  if (*loadState == "not-found") return Status::notRegistered;
  if (*loadState == "masked") return Status::requiresApproval;
  if (*loadState == "error" || *loadState == "bad-setting") return Status::notFound;
  if (*loadState != "loaded" || !unitFileState) return Status::unknown;
  if (*unitFileState == "enabled" || *unitFileState == "enabled-runtime") return Status::enabled;
  if (*unitFileState == "disabled") return Status::notRegistered;
  if (*unitFileState == "masked" || *unitFileState == "masked-runtime") return Status::requiresApproval;
  return Status::unknown;
}

std::string DaemonLifecycle::unitText(const fs::path& daemonProgram) {
  requireUsablePath(daemonProgram, "daemon");
  // Restart=always: the daemon leaves with status 0 when it restarts itself to adopt a new
  // screen-recording grant, and must come back then too.
  return "[Unit]\n"
         "Description=Orlume capture daemon\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + unitQuoted(daemonProgram.string()) + "\n"
         "Restart=always\n"
         "RestartSec=5\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

std::string DaemonLifecycle::autostartEntryText(const fs::path& appProgram) {
  requireUsablePath(appProgram, "app");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orlume\n"
         "Exec=" + desktopExecQuoted(appProgram.string()) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void DaemonLifecycle::registerAgent() const {
  const std::string text = unitText(setup_.daemonProgram);
  const fs::path url = unitFileURL();
  fs::create_directories(url.parent_path());
  AtomicFile::writeText(url, text);
  requireSuccess({"daemon-reload"});
  requireSuccess({"enable", "--now", unitName});
}

void DaemonLifecycle::unregisterAgent() const {
  requireSuccess({"disable", "--now", unitName});
  fs::remove(unitFileURL());
  requireSuccess({"daemon-reload"});
}

void DaemonLifecycle::rebootstrap() const {
  try {
    unregisterAgent();
  } catch (const std::exception&) {
    // Nothing may have been registered; the registration below is what matters.
  }
  registerAgent();
}

bool DaemonLifecycle::kickstart() const { return systemctl({"restart", unitName}).succeeded(); }

void DaemonLifecycle::registerAppAtLogin() const {
  const std::string text = autostartEntryText(setup_.appProgram);
  const fs::path url = autostartEntryURL();
  fs::create_directories(url.parent_path());
  AtomicFile::writeText(url, text);
}

void DaemonLifecycle::unregisterAppAtLogin() const { fs::remove(autostartEntryURL()); }

Status DaemonLifecycle::appAtLoginStatus() const {
  try {
    return fileExists(autostartEntryURL()) ? Status::enabled : Status::notRegistered;
  } catch (const XdgDirectories::Error&) {
    return Status::unknown;
  }
}

bool DaemonLifecycle::canManageLoginItems() const {
  const fs::path& program = setup_.daemonProgram;
  if (!program.is_absolute()) return false;
  std::error_code error;
  return fs::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0;
}

Recovery DaemonLifecycle::recoveryAction(Status status, bool daemonAlive, bool canManage) {
  if (!canManage) return Recovery::none;
  switch (status) {
    case Status::enabled: return daemonAlive ? Recovery::none : Recovery::rebootstrap;
    case Status::requiresApproval: return Recovery::awaitApproval;
    case Status::notRegistered:
    case Status::notFound:
    case Status::unknown: return Recovery::registerAgent;
  }
  return Recovery::registerAgent;
}

std::string_view toString(Status status) {
  for (const auto& [s, word] : kStatusWords) {
    if (s == status) return word;
  }
  return "";
}

std::optional<Status> daemonLifecycleStatusFromString(std::string_view word) {
  for (const auto& [status, w] : kStatusWords) {
    if (w == word) return status;
  }
  return std::nullopt;
}

std::string_view toString(Recovery recovery) {
  for (const auto& [r, word] : kRecoveryWords) {
    if (r == recovery) return word;
  }
  return "";
}

std::optional<Recovery> daemonLifecycleRecoveryFromString(std::string_view word) {
  for (const auto& [recovery, w] : kRecoveryWords) {
    if (w == word) return recovery;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, Status status) { json = std::string(toString(status)); }

void from_json(const nlohmann::json& json, Status& status) {
  const std::string word = json_fields::string(json, "a registration status");
  const auto parsed = daemonLifecycleStatusFromString(word);
  if (!parsed) {
    throw ValueCodingError(ValueCodingError::Code::dataCorrupted,
                           "cannot initialize DaemonLifecycle.Status from invalid value " + word);
  }
  status = *parsed;
}

}  // namespace orlume
