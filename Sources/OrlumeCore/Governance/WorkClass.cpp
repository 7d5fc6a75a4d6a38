#include "OrlumeCore/Governance/WorkClass.hpp"

#include <array>
#include <utility>

namespace orlume {

namespace {

constexpr std::array<std::pair<WorkClass, std::string_view>, 9> kWords{{
    {WorkClass::capture, "capture"},
    {WorkClass::ocr, "ocr"},
    {WorkClass::transcription, "transcription"},
    {WorkClass::diarization, "diarization"},
    {WorkClass::embedding, "embedding"},
    {WorkClass::enrichment, "enrichment"},
    {WorkClass::sceneClassification, "sceneClassification"},
    {WorkClass::video, "video"},
    {WorkClass::maintenance, "maintenance"},
}};

}  // namespace

const std::vector<WorkClass>& allWorkClasses() {
  static const std::vector<WorkClass> all = [] {
    std::vector<WorkClass> classes;
    for (const auto& [workClass, word] : kWords) classes.push_back(workClass);
    return classes;
  }();
  return all;
}

bool isHeavy(WorkClass workClass) noexcept {
  return workClass != WorkClass::capture && workClass != WorkClass::maintenance;
}

std::string_view toString(WorkClass workClass) {
  for (const auto& [c, word] : kWords) {
    if (c == workClass) return word;
  }
  return "";
}

std::optional<WorkClass> workClassFromString(std::string_view word) {
  for (const auto& [workClass, w] : kWords) {
    if (w == word) return workClass;
  }
  return std::nullopt;
}

}  // namespace orlume
