#include "Support/PrivateSoundServer.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "Support/WaitForCondition.hpp"

namespace orlume::testing {

using namespace std::chrono_literals;

PrivateSoundServer::PrivateSoundServer(Input input, Kind kind)
    : input_(input), kind_(kind), socket_(kind == Kind::pulseAudio ? folder_ / "native" : folder_ / "pulse" / "native") {
  ::chmod(folder_.path().c_str(), 0700);  // a runtime folder belongs to its user alone
  launch();
}

PrivateSoundServer::~PrivateSoundServer() {
  while (!parts_.empty()) {
    parts_.back()->stop(2s);
    parts_.pop_back();
  }
}

std::string PrivateSoundServer::address() const { return "unix:" + socket_.string(); }

ChildProcess::Environment PrivateSoundServer::environment() const {
  ChildProcess::Environment environment = ChildProcess::currentEnvironment();
  environment["HOME"] = folder_.path().string();
  environment["XDG_RUNTIME_DIR"] = folder_.path().string();
  environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
  environment["PULSE_SERVER"] = address();
  // PulseAudio gets no session bus: it must not find (or start) anything of a desktop
  // session. PipeWire's session manager needs one: a private bus of its own.
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder_ / (kind_ == Kind::pipeWire ? "bus" : "no-bus")).string();
  environment.erase("PIPEWIRE_REMOTE");
  environment.erase("WAYLAND_DISPLAY");
  environment.erase("DISPLAY");
  return environment;
}

void PrivateSoundServer::startPart(std::vector<std::string> arguments, const std::string& logName) {
  ChildProcess::Options options;
  options.arguments = std::move(arguments);
  options.environment = environment();
  options.standardErrorFile = (folder_ / (logName + ".log")).string();
  parts_.push_back(std::make_unique<ChildProcess>(std::move(options)));
}

void PrivateSoundServer::launch() {
  if (kind_ == Kind::pulseAudio) {
    launchPulseAudio();
  } else {
    launchPipeWire();
  }
  if (!waitForCondition([this] { return pactl({"info"}) == 0; }, 10s, 100ms)) {
    kill();
    throw std::runtime_error("the private sound server did not start");
  }
  if (kind_ == Kind::pipeWire) {
    // PipeWire's server starts with no devices: the same sinks and input are loaded into it.
    std::vector<std::vector<std::string>> modules = {
        {"module-null-sink", std::string("sink_name=") + speakerSink},
        {"module-null-sink", std::string("sink_name=") + roomSink}};
    if (input_ == Input::hearsRoom) {
      modules.push_back({"module-remap-source", std::string("source_name=") + roomInput,
                         std::string("master=") + roomSink + ".monitor"});
    }
    for (std::vector<std::string>& module : modules) {
      module.insert(module.begin(), "load-module");
      if (pactl(module) != 0) {
        kill();
        throw std::runtime_error("the private PipeWire server does not load " + module[1]);
      }
    }
  }
  const std::string source = input_ == Input::hearsRoom ? std::string(roomInput) : std::string(roomSink) + ".monitor";
  // The session manager takes the defaults a moment after they are asked for, and only once it
  // knows the devices: asked again until the server says so.
  const bool defaultsSet = waitForCondition(
      [&] {
        if (pactl({"set-default-sink", speakerSink}) != 0 || pactl({"set-default-source", source}) != 0) return false;
        std::vector<std::string> info;
        run({"pactl", "--server=" + address(), "info"}, &info);
        bool sink = false;
        bool input = false;
        for (const std::string& line : info) {
          sink = sink || line == std::string("Default Sink: ") + speakerSink;
          input = input || line == "Default Source: " + source;
        }
        return sink && input;
      },
      10s, 100ms);
  if (!defaultsSet) {
    kill();
    throw std::runtime_error("cannot set the private sound server's defaults");
  }
}

void PrivateSoundServer::launchPipeWire() {
  {
    // A session bus without activation, for the session manager alone.
    std::ofstream bus(folder_ / "bus.conf");
    bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" << (folder_ / "bus").string() << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  startPart({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--nosyslog"}, "dbus");
  if (!waitForCondition([&] { return std::filesystem::exists(folder_ / "bus"); }, 10s, 50ms)) {
    kill();
    throw std::runtime_error("the private sound server's bus did not start");
  }
  startPart({"pipewire"}, "pipewire");
  if (!waitForCondition([&] { return std::filesystem::exists(folder_ / "pipewire-0"); }, 10s, 50ms)) {
    kill();
    throw std::runtime_error("pipewire did not start");
  }
  startPart({"pipewire-pulse"}, "pipewire-pulse");
  startPart({"wireplumber"}, "wireplumber");
}

void PrivateSoundServer::launchPulseAudio() {
  ChildProcess::Options options;
  options.arguments = {"pulseaudio",
                       "-n",
                       "--daemonize=no",
                       "--exit-idle-time=-1",
                       "--disable-shm=yes",
                       "--use-pid-file=no",
                       "--log-target=file:" + (folder_ / "pulse.log").string(),
                       "-L",
                       "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
                       "-L",
                       std::string("module-null-sink sink_name=") + speakerSink,
                       "-L",
                       std::string("module-null-sink sink_name=") + roomSink};
  if (input_ == Input::hearsRoom) {
    options.arguments.insert(options.arguments.end(),
                             {"-L", std::string("module-remap-source source_name=") + roomInput + " master=" + roomSink +
                                        ".monitor"});
  }
  options.environment = environment();
  parts_.push_back(std::make_unique<ChildProcess>(std::move(options)));
}

void PrivateSoundServer::kill() {
  while (!parts_.empty()) {
    ::kill(parts_.back()->pid(), SIGKILL);
    parts_.back()->wait();
    parts_.pop_back();
  }
  if (kind_ == Kind::pipeWire) {
    // What the killed programs left would stop the next ones from starting.
    std::error_code ignored;
    for (const char* name : {"bus", "pipewire-0", "pipewire-0.lock", "pulse"}) {
      std::filesystem::remove_all(folder_ / name, ignored);
    }
  }
}

void PrivateSoundServer::restart() {
  kill();
  launch();
}

int PrivateSoundServer::run(std::vector<std::string> arguments, std::vector<std::string>* output) const {
  ChildProcess::Options options;
  options.arguments = std::move(arguments);
  options.environment = environment();
  options.pipeStandardOutput = true;
  ChildProcess child(std::move(options));
  while (auto line = child.readLine(30s)) {
    if (output) output->push_back(*line);;
  }
  return child.wait();
}

int PrivateSoundServer::pactl(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"pactl", "--server=" + address()});
  return run(std::move(arguments));
}

std::vector<std::string> PrivateSoundServer::recordingStreamNames() const { return streamNames("source-outputs"); }

std::vector<std::string> PrivateSoundServer::playbackStreamNames() const { return streamNames("sink-inputs"); }

std::vector<std::string> PrivateSoundServer::playbackStreamIndices() const {
  std::vector<std::string> lines;
  run({"pactl", "--server=" + address(), "list", "short", "sink-inputs"}, &lines);
  std::vector<std::string> indices;
  for (const std::string& line : lines) {
    const std::string index = line.substr(0, line.find('\t'));
    if (!index.empty()) indices.push_back(index);
  }
  return indices;
}

std::vector<std::string> PrivateSoundServer::streamNames(const std::string& kind) const {
  std::vector<std::string> lines;
  run({"pactl", "--server=" + address(), "list", kind}, &lines);
  std::vector<std::string> names;
  const std::string key = "media.name = \"";
  for (const std::string& line : lines) {
    const auto at = line.find(key);
    if (at == std::string::npos) continue;
    const auto begin = at + key.size();
    names.push_back(line.substr(begin, line.rfind('"') - begin));
  }
  return names;
}

int PrivateSoundServer::play(const std::filesystem::path& file, const std::string& sink) const {
  return run({"paplay", "--server=" + address(), "--device=" + sink, file.string()});
}

std::filesystem::path PrivateSoundServer::speak(const std::string& text, const std::string& name) const {
  const std::filesystem::path path = folder_ / (name + ".wav");
  if (run({"espeak-ng", "-w", path.string(), text}) != 0) throw std::runtime_error("espeak-ng failed");
  return path;
}

}  // namespace orlume::testing
