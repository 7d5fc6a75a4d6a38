#include "OrlumeCore/Audio/AudioReadError.hpp"

namespace orlume {
namespace {

std::string describe(AudioReadError::Code code, const std::filesystem::path& file, const std::string& cause) {
  const std::string name = file.filename().string();
  std::string text;
  switch (code) {
    case AudioReadError::Code::fileMissing: text = "the audio file " + name + " is missing"; break;
    case AudioReadError::Code::sealedWithoutVault:
      text = "the audio file " + name + " is sealed and no media vault is open to read it";
      break;
    case AudioReadError::Code::unreadable: text = "the audio file " + name + " cannot be opened"; break;
    case AudioReadError::Code::noAudioTrack: text = "the file " + name + " holds no audio track"; break;
    case AudioReadError::Code::decodeFailed: text = "the audio of " + name + " cannot be decoded"; break;
  }
  return cause.empty() ? text : text + ": " + cause;
}

}  // namespace

AudioReadError::AudioReadError(Code code, const std::filesystem::path& file, const std::string& cause)
    : std::runtime_error(describe(code, file, cause)), code_(code) {}

}  // namespace orlume
