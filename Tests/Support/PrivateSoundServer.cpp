#include "Support/PrivateSoundServer.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <stdexcept>

#include "Support/WaitForCondition.hpp"

namespace orlume::testing {

using namespace std::chrono_literals;

PrivateSoundServer::PrivateSoundServer(Input input) : input_(input), socket_(folder_ / "native") {
  ::chmod(folder_.path().c_str(), 0700);  // a runtime folder belongs to its user alone
  launch();
}

PrivateSoundServer::~PrivateSoundServer() {
  if (server_) server_->stop(2s);
}

std::string PrivateSoundServer::address() const { return "unix:" + socket_.string(); }

ChildProcess::Environment PrivateSoundServer::environment() const {
  ChildProcess::Environment environment = ChildProcess::currentEnvironment();
  environment["HOME"] = folder_.path().string();
  environment["XDG_RUNTIME_DIR"] = folder_.path().string();
  environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
  environment["PULSE_SERVER"] = address();
  // No session bus: the server must not find (or start) anything of a desktop session.
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder_ / "no-bus").string();
  environment.erase("DISPLAY");
  return environment;
}

void PrivateSoundServer::launch() {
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
  server_ = std::make_unique<ChildProcess>(std::move(options));
  if (!waitForCondition([this] { return pactl({"info"}) == 0; }, 10s, 100ms)) {
    server_->stop(2s);
    throw std::runtime_error("the private sound server did not start");
  }
  if (pactl({"set-default-sink", speakerSink}) != 0 ||
      pactl({"set-default-source", input_ == Input::hearsRoom ? std::string(roomInput)
                                                              : std::string(roomSink) + ".monitor"}) != 0) {
    throw std::runtime_error("cannot set the private sound server's defaults");
  }
}

void PrivateSoundServer::kill() {
  if (!server_) return;
  ::kill(server_->pid(), SIGKILL);
  server_->wait();
  server_.reset();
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
