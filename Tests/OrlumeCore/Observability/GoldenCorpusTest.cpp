#include "OrlumeCore/Observability/GoldenCorpus.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(GoldenCorpus, WritesSortedPrettyManifestAndReadsTheSameListsBack) {
  testing::TemporaryDirectory root;
  const GoldenCorpus corpus{.ocr = {{"pangram", "ocr/pangram.png", "The quick brown fox"}, {"code", "ocr/code.png", "fn"}},
                            .audio = {{"decision", "audio/decision.aiff", "Let's go"}},
                            .audioRejection = {{"tone", "audio/tone.aiff", ""}}};
  corpus.write(root.path());
  EXPECT_EQ(GoldenCorpus::load(root.path()), corpus);

  std::ifstream file(root / "manifest.json");
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(text,
            "{\n"
            "  \"audio\": [\n"
            "    {\n"
            "      \"expectedText\": \"Let's go\",\n"
            "      \"file\": \"audio/decision.aiff\",\n"
            "      \"id\": \"decision\"\n"
            "    }\n"
            "  ],\n"
            "  \"audioRejection\": [\n"
            "    {\n"
            "      \"expectedText\": \"\",\n"
            "      \"file\": \"audio/tone.aiff\",\n"
            "      \"id\": \"tone\"\n"
            "    }\n"
            "  ],\n"
            "  \"ocr\": [\n"
            "    {\n"
            "      \"expectedText\": \"The quick brown fox\",\n"
            "      \"file\": \"ocr/pangram.png\",\n"
            "      \"id\": \"pangram\"\n"
            "    },\n"
            "    {\n"
            "      \"expectedText\": \"fn\",\n"
            "      \"file\": \"ocr/code.png\",\n"
            "      \"id\": \"code\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(GoldenCorpus, AnEmptyCorpusStillWritesAllThreeLists) {
  EXPECT_EQ(GoldenCorpus{}.encode(), "{\n  \"audio\": [],\n  \"audioRejection\": [],\n  \"ocr\": []\n}\n");
}

TEST(GoldenCorpus, MissingOrNullListsAreEmptyAndUnknownKeysIgnored) {
  const GoldenSample sample{"a", "ocr/a.png", ""};
  struct Case {
    const char* manifest;
    GoldenCorpus expected;
  };
  const Case cases[] = {
      {R"({})", {}},
      {R"({"ocr": null, "audio": null, "audioRejection": null})", {}},
      {R"({"ocr": [{"id": "a", "file": "ocr/a.png", "expectedText": "", "extra": 1}], "version": 2})",
       {.ocr = {sample}, .audio = {}, .audioRejection = {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(GoldenCorpus::decode(c.manifest), c.expected) << c.manifest;
}

TEST(GoldenCorpus, AnyMalformedPartFailsTheWholeLoad) {
  const char* cases[] = {
      "not json",
      "[]",
      R"({"ocr": {}})",
      R"({"audio": ["a"]})",
      R"({"ocr": [{"id": "a", "file": "ocr/a.png"}]})",
      R"({"ocr": [{"id": "a", "file": "ocr/a.png", "expectedText": 3}]})",
      R"({"ocr": [], "audioRejection": [{"id": null, "file": "audio/x.aiff", "expectedText": ""}]})",
  };
  for (const char* manifest : cases) {
    try {
      GoldenCorpus::decode(manifest);
      ADD_FAILURE() << "loaded: " << manifest;
    } catch (const GoldenCorpus::Error& error) {
      EXPECT_EQ(error.code(), GoldenCorpus::Error::Code::malformed) << manifest;
    }
  }
}

TEST(GoldenCorpus, ASampleFileOutsideTheCorpusFolderIsRefusedByName) {
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"../secrets.png", "\"ocr\"[0] names a file outside the corpus folder: \"../secrets.png\""},
      {"ocr/../../x.png", "\"ocr\"[0] names a file outside the corpus folder: \"ocr/../../x.png\""},
      {"/home/someone/.ssh/id_ed25519", "\"ocr\"[0] names a file outside the corpus folder: \"/home/someone/.ssh/id_ed25519\""},
      {"..", "\"ocr\"[0] names a file outside the corpus folder: \"..\""},
      {"", "\"ocr\"[0] has an empty \"file\""},
  };
  for (const Case& c : cases) {
    const nlohmann::json manifest = {{"ocr", {{{"id", "a"}, {"file", c.file}, {"expectedText", "x"}}}}};
    try {
      GoldenCorpus::decode(manifest.dump());
      ADD_FAILURE() << "loaded: " << c.file;
    } catch (const GoldenCorpus::Error& error) {
      EXPECT_EQ(error.code(), GoldenCorpus::Error::Code::malformed) << c.file;
      EXPECT_EQ(std::string(error.what()), "malformed manifest: " + c.message);
    }
  }
  // Names that only look unusual stay inside.
  const auto corpus = GoldenCorpus::decode(
      R"({"ocr": [{"id": "a", "file": "ocr/..a.png", "expectedText": ""}, {"id": "b", "file": "./ocr/b.png", "expectedText": ""}]})");
  EXPECT_EQ(corpus.ocr.size(), 2u);
}

TEST(GoldenCorpus, AMissingManifestIsUnreadableAndNamesTheFile) {
  testing::TemporaryDirectory root;
  try {
    GoldenCorpus::load(root.path());
    FAIL() << "loaded a folder without a manifest";
  } catch (const GoldenCorpus::Error& error) {
    EXPECT_EQ(error.code(), GoldenCorpus::Error::Code::unreadable);
    EXPECT_NE(std::string(error.what()).find((root / "manifest.json").string()), std::string::npos) << error.what();
  }
  writeFile(root / "manifest.json", R"({"ocr": [{"id": "x", "file": "ocr/x.png", "expectedText": "x"}]})");
  EXPECT_EQ(GoldenCorpus::load(root.path()).ocr.size(), 1u);
}

TEST(GoldenCorpus, SampleFilesResolveBelowTheRoot) {
  EXPECT_EQ(GoldenCorpus::url({"tone", "audio/tone.aiff", ""}, "/data/corpus"), fs::path("/data/corpus/audio/tone.aiff"));
}

}  // namespace
}  // namespace orlume
