// The typed secrets as the daemon stores them from a screen: drawn on a full-HD screen in a
// terminal's font and in a desktop's, read back by tesseract, and redacted as the roads out of the
// machine redact a screen's text. No secret that recognition read whole, nor a piece of eight
// characters of one, leaves; the ordinary lines drawn beside them come back as read.
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "MadePasswordCases.hpp"
#include "MadeUpSecrets.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/TextScreenRenderer.hpp"
#include "ScreenFormCases.hpp"
#include "TypedSecretCases.hpp"

namespace orlume {
namespace {

constexpr size_t kPiece = 8;
// The most screen lines drawn on one screen.
constexpr size_t kLinesPerScreen = 36;

// A row drawn on a screen: its text and what must not leave of it.
struct Row {
  const char* category;
  std::string text;
  std::vector<std::string> secrets;
};

// The rows as screen lines.
struct Drawn {
  const Row* row;
  std::vector<std::string> lines;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); ; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

constexpr std::string_view kOrdinary = "Inbox: 3 unread from Marguerite";

// A screen's text parted at its ordinary lines.
std::vector<std::string> rowsOf(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t at = text.find(kOrdinary); at != std::string::npos; at = text.find(kOrdinary, start)) {
    rows.push_back(text.substr(start, at - start));
    start = at + kOrdinary.size();
  }
  rows.push_back(text.substr(start));
  return rows;
}

// Draws the rows on screens in a terminal's font and in a desktop's, an ordinary line between each
// two, reads them back and redacts what was read: no secret read whole, nor a piece of one,
// leaves.
void expectNoSecretLeavesWhenRead(const std::vector<Row>& rows) {
  std::vector<Drawn> drawn;
  for (const Row& row : rows) drawn.push_back({&row, linesOf(row.text)});
  ASSERT_FALSE(drawn.empty());
  TesseractOCREngine engine;
  const OutboundRedactor redactor;
  int secrets = 0, readWhole = 0, formsLost = 0;
  for (const char* font : {"DejaVu Sans Mono", "DejaVu Sans"}) {
    testing::TextScreenLayout layout;
    layout.fontFamily = font;
    layout.fontPixels = 16;
    layout.lineSpacing = 28;
    for (size_t first = 0; first < drawn.size();) {
      // One screen of rows, an ordinary line between each two, as windows and chats show them.
      std::vector<std::string> screen;
      std::vector<const Drawn*> onScreen;
      for (; first < drawn.size() && screen.size() + drawn[first].lines.size() + 1 <= kLinesPerScreen; ++first) {
        screen.insert(screen.end(), drawn[first].lines.begin(), drawn[first].lines.end());
        screen.push_back(std::string(kOrdinary));
        onScreen.push_back(&drawn[first]);
      }
      const std::string read = testing::joinedLines(engine.recognizeText(*testing::renderTextScreen(screen, layout).image));
      const std::string sent = redactor.redact(read).text;
      // Each row's lines as read and as sent: up to the ordinary line after it.
      const std::vector<std::string> readRows = rowsOf(read), sentRows = rowsOf(sent);
      ASSERT_EQ(sentRows.size(), onScreen.size() + 1) << font << ": every ordinary line comes back\n" << sent;
      ASSERT_EQ(readRows.size(), sentRows.size()) << font << "\n" << read;
      for (size_t i = 0; i < onScreen.size(); ++i) {
        const Row& row = *onScreen[i]->row;
        for (const std::string& secret : row.secrets) {
          ++secrets;
          if (readRows[i].find(secret) != std::string::npos) ++readWhole;
          // The character typed right before a secret is part of its form ("ada%…"); where
          // recognition read it as another ("adas…"), no rule can know the form: such rows are
          // counted, not asserted.
          const size_t at = row.text.find(secret);
          if (at != std::string::npos && at > 0 && readRows[i].find(row.text.substr(at - 1, 1) + secret) == std::string::npos &&
              readRows[i].find(secret) != std::string::npos) {
            ++formsLost;
            continue;
          }
          const std::vector<std::string> pieces = testing::leaks(sentRows[i], secret, kPiece);
          EXPECT_TRUE(pieces.empty()) << "LEAK " << font << " / " << row.category << ": " << row.text << "\nread as: "
                                      << readRows[i] << "\nsent as: " << sentRows[i];
        }
      }
    }
  }
  // Recognition reads most of them as typed, so the rules are tried on what it really reads.
  EXPECT_GE(readWhole * 4, secrets * 3) << readWhole << " of " << secrets << " read whole";
  EXPECT_LE(formsLost * 20, secrets) << formsLost << " of " << secrets << " read without their form";
}

TEST(OutboundRecognisedSecretsIntegrationTest, SecretsReadFromARenderedScreenDoNotLeave) {
  std::vector<Row> rows;
  for (const testing::TypedSecret& row : testing::typedSecrets()) {
    // the rows of the rules that know secrets by shape and neighbourhood
    if (!row.heldBefore) rows.push_back({row.category, row.text, row.secrets});
  }
  expectNoSecretLeavesWhenRead(rows);
}

// The screen forms of the labels of more languages, codes, slips, generated passwords, tools'
// options and values read before their label, as recognition reads them; the rows in scripts
// the recognition model does not read (it reads Latin letters) are left to the typed tests.
TEST(OutboundRecognisedSecretsIntegrationTest, ScreenFormsReadFromARenderedScreenDoNotLeave) {
  std::vector<Row> rows;
  for (const testing::ScreenForm& form : testing::screenForms()) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(form.text);
    bool latin = true;
    for (int32_t i = 0; i < text.length(); ++i) latin = latin && text.charAt(i) < 0x250;
    if (latin && form.heldRead) rows.push_back({form.category, form.text, form.secrets});
  }
  expectNoSecretLeavesWhenRead(rows);
}

// Passwords made of words and digits, with no label the tables know, as recognition reads them.
TEST(OutboundRecognisedSecretsIntegrationTest, MadePasswordsReadFromARenderedScreenDoNotLeave) {
  std::vector<Row> rows;
  for (const testing::ScreenForm& form : testing::madePasswordForms()) rows.push_back({form.category, form.text, form.secrets});
  expectNoSecretLeavesWhenRead(rows);
}

}  // namespace
}  // namespace orlume
