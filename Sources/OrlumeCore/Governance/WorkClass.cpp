#include "OrlumeCore/Governance/WorkClass.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr EnumWordTable<WorkClass, 9> kWords{{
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
  static const std::vector<WorkClass> all = allOf(kWords);
  return all;
}

bool isHeavy(WorkClass workClass) noexcept {
  return workClass != WorkClass::capture && workClass != WorkClass::maintenance;
}

std::string_view toString(WorkClass workClass) { return wordOf(kWords, workClass); }

std::optional<WorkClass> workClassFromString(std::string_view word) { return valueOf(kWords, word); }

}  // namespace orlume
