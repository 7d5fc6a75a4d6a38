#include "OrlumeCore/Search/ModelJobError.hpp"

#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume {

namespace {

const char* codeName(ModelJobError::Code code) {
  switch (code) {
    case ModelJobError::Code::badPayload:
      return "badPayload";
    case ModelJobError::Code::governorPostponed:
      return "governorPostponed";
    case ModelJobError::Code::offline:
      return "offline";
    case ModelJobError::Code::emptyAnswer:
      return "emptyAnswer";
    case ModelJobError::Code::noKey:
      return "noKey";
  }
  return "unknown";
}

}  // namespace

ModelJobError::ModelJobError(Code code) : std::runtime_error(codeName(code)), code_(code) {}

std::string synthesizeForJob(const LLMClient& client, const std::string& systemPrompt, const std::string& userPrompt) {
  try {
    return client.synthesize(systemPrompt, userPrompt);
  } catch (const RAGError& error) {
    if (error.code() == RAGError::Code::offline || error.code() == RAGError::Code::timeout) {
      throw ModelJobError(ModelJobError::Code::offline);
    }
    if (error.code() == RAGError::Code::missingKey) throw ModelJobError(ModelJobError::Code::noKey);
    throw;
  }
}

}  // namespace orlume
