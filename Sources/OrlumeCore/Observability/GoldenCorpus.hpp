// The golden corpus of the perception evaluations: a folder of fixed inputs (text frames for
// OCR, spoken and non-speech clips for transcription) and its "manifest.json", which lists every
// input file with the text it must yield. Plain values; the load and encode functions keep no
// state and may run on any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlume {

struct GoldenSample {
  std::string id;            // unique within its list; the file stem and the name in reports
  std::string file;          // relative to the corpus root, components joined with "/"
  std::string expectedText;  // empty for a clip that must transcribe to nothing

  bool operator==(const GoldenSample&) const = default;
};

struct GoldenCorpus {
  static constexpr const char* manifestName = "manifest.json";

  class Error : public std::runtime_error {
   public:
    enum class Code { unreadable, malformed };
    Error(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  std::vector<GoldenSample> ocr;             // rendered text frames (PNG)
  std::vector<GoldenSample> audio;           // spoken clips
  std::vector<GoldenSample> audioRejection;  // silence and tone clips; every expected text empty

  bool operator==(const GoldenCorpus&) const = default;

  // Reads root/manifest.json whole. A missing or null list is empty; unknown keys are ignored.
  // Throws Error::unreadable when the file cannot be read and Error::malformed when it is not
  // JSON, a present list is not an array of sample objects, or a sample lacks one of its three
  // string fields: all or nothing. Does not check that the listed files exist.
  static GoldenCorpus load(const std::filesystem::path& root);

  // The manifest text: all three lists always present (empty arrays too), the keys of every
  // object in ascending order, one member per line indented by two spaces.
  std::string encode() const;
  // Throws Error::malformed as load does.
  static GoldenCorpus decode(const std::string& text);

  // Replaces root/manifest.json atomically with encode(). Throws on any file failure.
  void write(const std::filesystem::path& root) const;

  // The sample's input file: root with the sample's relative path appended.
  static std::filesystem::path url(const GoldenSample& sample, const std::filesystem::path& root);
};

}  // namespace orlume
