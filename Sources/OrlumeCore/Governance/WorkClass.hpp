// The kinds of work that ask the resource governor for a permit. Plain values, thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orlume {

// Declaration order is the order of allWorkClasses().
enum class WorkClass {
  capture,
  ocr,
  transcription,
  diarization,
  embedding,
  enrichment,
  sceneClassification,
  video,
  maintenance,
};

const std::vector<WorkClass>& allWorkClasses();

// The deferrable batch work: every class between capture and maintenance.
bool isHeavy(WorkClass workClass) noexcept;

std::string_view toString(WorkClass workClass);
// Exact, case-sensitive; nothing for any other text.
std::optional<WorkClass> workClassFromString(std::string_view word);

}  // namespace orlume
