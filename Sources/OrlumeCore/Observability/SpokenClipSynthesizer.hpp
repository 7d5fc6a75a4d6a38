// Spoken clips of the evaluation corpus: the text read by espeak-ng into a WAV file beside the
// target, converted by sox to the target's container (AIFF for ".aiff"), the WAV removed. Both
// programs are spawned with an argument vector and waited for; their own messages go to this
// process's standard error. Stateless; any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlume {

class EvalCLIError : public std::runtime_error {
 public:
  enum class Code { synthFailed, launchFailed };
  EvalCLIError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

struct SpeechSynthesisPrograms {
  std::string speak = "espeak-ng";
  std::string convert = "sox";
};

// Replaces `target` with the spoken text. Throws EvalCLIError::launchFailed when a program
// cannot be started, and synthFailed ("`<program>` failed for '<file name>' (exit <status>)")
// when one exits non-zero or leaves no file.
void synthesizeSpeech(std::string_view text, const std::filesystem::path& target,
                      const SpeechSynthesisPrograms& programs = {});

}  // namespace orlume
