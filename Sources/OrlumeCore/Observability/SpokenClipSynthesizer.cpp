#include "OrlumeCore/Observability/SpokenClipSynthesizer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

extern char** environ;

namespace orlume {

namespace fs = std::filesystem;

namespace {

// The exit status of `arguments` (the program first, looked up in PATH); a signal death counts
// as 128 + its number, as shells report it.
int run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing the programs print belongs on this command's report.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw EvalCLIError(EvalCLIError::Code::launchFailed,
                       "could not start " + arguments[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw EvalCLIError(EvalCLIError::Code::launchFailed, "lost " + arguments[0]);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void runChecked(const std::vector<std::string>& arguments, const fs::path& product, const fs::path& target) {
  const int status = run(arguments);
  if (status != 0 || !fs::exists(product)) {
    throw EvalCLIError(EvalCLIError::Code::synthFailed, "`" + arguments[0] + "` failed for '" +
                                                            target.filename().string() + "' (exit " +
                                                            std::to_string(status) + ")");
  }
}

}  // namespace

void synthesizeSpeech(std::string_view text, const fs::path& target, const SpeechSynthesisPrograms& programs) {
  std::error_code ignored;
  fs::remove(target, ignored);
  fs::path wave = target;
  wave += ".speech.wav";
  fs::remove(wave, ignored);
  try {
    // "--" ends the options, so a text that starts with "-" is read, not taken as a switch.
    runChecked({programs.speak, "-w", wave.string(), "--", std::string(text)}, wave, target);
    runChecked({programs.convert, wave.string(), target.string()}, target, target);
  } catch (...) {
    fs::remove(wave, ignored);
    throw;
  }
  fs::remove(wave, ignored);
}

}  // namespace orlume
