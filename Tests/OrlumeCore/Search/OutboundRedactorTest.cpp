#include "OrlumeCore/Search/OutboundRedactor.hpp"

#include <gtest/gtest.h>

#include "MadeUpSecrets.hpp"
#include "TypedSecretCases.hpp"

namespace orlume {
namespace {

const std::string kRedacted = "«redacted»";

TEST(OutboundRedactorTest, ReplacesCardsAndCredentialShapedText) {
  const std::string base64Line(64, 'Q');
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
    int64_t count;
  };
  const Case cases[] = {
      {"nothing to replace", "budget meeting at 3pm", "budget meeting at 3pm", 0},
      {"card number; expiry and code stay", "card 4111 1111 1111 1111 exp 12/27 cvv 123",
       "card «pan-redacted» exp 12/27 cvv 123", 1},
      {"model-vendor key", "use sk-abcdefghij0123456789 now", "use " + kRedacted + " now", 1},
      {"no key material after the prefix", "sk-learn", "sk-learn", 0},
      {"cloud access-key id", "id AKIAIOSFODNN7EXAMPLE.", "id " + kRedacted + ".", 1},
      {"source-hosting token", "ghp_abcdefghijABCDEFGHIJ0123", kRedacted, 1},
      {"chat-workspace token", "xoxb-1234567890-abcdef", kRedacted, 1},
      {"signed web token", "Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3.c2lnbmF0dXJlX2hlcmU",
       "Bearer " + kRedacted, 1},
      {"key inside an assignment is replaced twice", "api_key=sk-abcdefghij0123456789", kRedacted, 2},
      {"keyword inside a longer word; a value of one word ends at that word", "mytoken = abc123 rest\tInbox",
       "my" + kRedacted + " rest\tInbox", 1},
      {"keyword inside a longer word; a value of words runs to its column's end", "mytoken = abc def rest\tInbox",
       "my" + kRedacted + "\tInbox", 1},
      {"password at a line end takes the next line's value", "password:\nhunter2 and more", kRedacted + " and more", 1},
      {"a passphrase of words, whole", "wifi passphrase: correct pony saddle", "wifi " + kRedacted, 1},
      {"a quoted secret ends at its closing quote", "client_secret=\"a b c\", region=eu",
       "client_" + kRedacted + ", region=eu", 1},
      {"a value a rule took before ends with its marker", "api_key=sk-abcdefghij0123456789 and more",
       kRedacted + " and more", 2},
      {"a value wrapped over three rows of the terminal's width", "pass: abcdef\nghij klmnopq\nrstuv\n$",
       kRedacted + "\n" + kRedacted + "\n" + kRedacted + "\n$", 3},
      {"a value on a row narrower than the lines around was not wrapped",
       "password: hunter2\nls -la ~/Documents/reports\n$", kRedacted + "\nls -la ~/Documents/reports\n$", 1},
      {"a value beside another window goes on only while its rows are as wide",
       "pass: abcdef\tInbox\nghij\tRe: x\nrstuv\tok", kRedacted + "\tInbox\n" + kRedacted + "\tRe: x\nrstuv\tok", 2},
      {"the ends of a token the shape rule took in part go with it", "saw x9+Ab3dEf6hIj9lMn2pQr5/Zz ok",
       "saw " + kRedacted + " ok", 2},
      {"a URL's password; the user and host stay", "postgres://app:s3cr3t-Pa55@db.internal/orders",
       "postgres://app:" + kRedacted + "@db.internal/orders", 1},
      {"a port is no password", "http://localhost:8080/health", "http://localhost:8080/health", 0},
      {"an authorization header, whatever the token's shape", "Authorization: Basic YWxhZGRpbjpvcGVu",
       "Authorization: " + kRedacted, 1},
      {"a bare bearer token", "use Bearer 9f1c2b7e-4a3d-4e8b here", "use Bearer " + kRedacted + " here", 1},
      {"prose about a bearer stays", "the bearer of bad news", "the bearer of bad news", 0},
      {"38 base64 characters with their padding go whole", std::string(38, 'b') + "== end", kRedacted + " end", 1},
      {"upper-case keyword", "PASSWD=x", kRedacted, 1},
      {"39 base64 characters stay", std::string(39, 'a'), std::string(39, 'a'), 0},
      {"40 base64 characters and padding go whole", std::string(40, 'a') + "== end", kRedacted + " end", 1},
      {"private-key block from its first line to its last, line by line",
       "-----BEGIN RSA PRIVATE KEY-----\n" + base64Line + "\n" + base64Line + "\n-----END RSA PRIVATE KEY-----",
       kRedacted + "\n" + kRedacted + "\n" + kRedacted + "\n" + kRedacted, 4},
      {"private-key block without its end on screen, body lines beside another window",
       "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhk+iG9w0\tInbox (3)\nAQEFAASCBKcwggSjAgEAAo/\tRe: budget\n$ ls",
       kRedacted + "\n" + kRedacted + "\tInbox (3)\n" + kRedacted + "\tRe: budget\n$ ls", 3},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    const auto result = redactor.redact(c.input);
    EXPECT_EQ(result.text, c.expected) << c.what;
    EXPECT_EQ(result.redactionCount, c.count) << c.what;
    EXPECT_EQ(result.didRedact(), c.count > 0) << c.what;
  }
}

// Today's key families, bare on a screen (no "api_key=" label before them): a body without key
// material (lower case only) at exactly its pattern's shortest length is replaced whole, one
// character shorter stays, and a full-length key with hyphens and underscores in its body goes
// whole, not in pieces.
TEST(OutboundRedactorTest, ModernKeyFormsAreReplacedWholeFromTheirShortestForm) {
  const auto body = [](size_t length, std::string_view alphabet = "aB3") {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[i % alphabet.size()]);
    return text;
  };
  struct Case {
    const char* what;
    std::string key;
    bool replaced;
  };
  const Case cases[] = {
      {"project key, shortest", "sk-proj-" + body(20, "a_b-c"), true},
      {"project key, one short", "sk-proj-" + body(19, "a_b-c"), false},
      {"project key, full length", "sk-proj-" + body(156, "xY_9-"), true},
      {"service-account key, shortest", "sk-svcacct-" + body(20, "a_b-c"), true},
      {"admin key, shortest", "sk-admin-" + body(20, "a_b-c"), true},
      {"versioned key, shortest", "sk-ant-api03-" + body(20, "a_b-c"), true},
      {"versioned key, one short", "sk-ant-api03-" + body(19, "a_b-c"), false},
      {"versioned key, full length", "sk-ant-api03-" + body(93, "Zq-7_") + "AA", true},
      {"versioned admin key", "sk-ant-admin01-" + body(40, "Zq-7_"), true},
      {"plain vendor key, shortest", "sk-" + body(16, "abc"), true},
      {"plain vendor key, one short", "sk-" + body(15, "abc"), false},
      {"live payment key, shortest", "sk_live_" + body(24, "abc"), true},
      {"live payment key, one short", "sk_live_" + body(23, "abc"), false},
      {"test payment key, full length", "sk_test_" + body(99), true},
      {"restricted payment key", "rk_live_" + body(24), true},
      {"fine-grained hosting token, shortest", "github_pat_" + body(22, "abc"), true},
      {"fine-grained hosting token, one short", "github_pat_" + body(21, "abc"), false},
      {"fine-grained hosting token, full length", "github_pat_" + body(22) + "_" + body(59), true},
      {"cloud-platform key, exact length", "AIza" + body(35, "sy_-x"), true},
      {"cloud-platform key, one short", "AIza" + body(34, "sy_-x"), false},
      {"code-hosting token, shortest", "glpat-" + body(20, "x-y_z"), true},
      {"code-hosting token, one short", "glpat-" + body(19, "x-y_z"), false},
      {"classic hosting token, shortest", "ghp_" + body(20, "abc"), true},
      {"classic hosting token, one short", "ghp_" + body(19, "abc"), false},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    const std::string text = "on screen: " + c.key + " (copied)";
    const auto result = redactor.redact(text);
    if (c.replaced) {
      EXPECT_EQ(result.text, "on screen: " + kRedacted + " (copied)") << c.what;
      EXPECT_EQ(result.redactionCount, 1) << c.what;
    } else {
      EXPECT_EQ(result.text, text) << c.what;
      EXPECT_EQ(result.redactionCount, 0) << c.what;
    }
  }
}

// Keys as text recognition hands them over from a screen: a blank or a line break beside a
// hyphen or underscore of the prefix, the body cut into two words (by a blank or a wrapped
// line). Each is replaced whole; the words of prose around or after a key stay.
TEST(OutboundRedactorTest, KeysInTheFormsTextRecognitionReadsThemAreReplacedWhole) {
  const std::string body = "Ab3dEf6hIj9lMn2pQr5tUv8x";  // 24 characters
  const std::string head = body.substr(0, 10);
  const std::string tail = body.substr(10);
  struct Case {
    const char* what;
    std::string read;      // what recognition made of the screen
    std::string expected;  // what leaves the machine
  };
  const Case cases[] = {
      {"blank before the prefix's last hyphen", "sk-proj -" + body, kRedacted},
      {"blank after the prefix's last hyphen", "sk-proj- " + body, kRedacted},
      {"blank before the prefix's first hyphen", "sk -proj-" + body, kRedacted},
      {"blanks on both sides of a hyphen", "sk - proj-" + body, kRedacted},
      {"line break after the prefix", "sk-proj-\n" + body, kRedacted},
      {"line break before a hyphen", "sk-proj\n-" + body, kRedacted},
      {"body cut by a blank", "sk-proj-" + head + " " + tail, kRedacted},
      {"body cut by a wrapped line", "sk-proj-" + head + "\n" + tail, kRedacted},
      {"body cut, short first word", "sk-proj-Ab3 " + tail + "Zz98", kRedacted},
      {"gap in the prefix and body cut", "sk-proj -" + head + " " + tail, kRedacted},
      {"versioned key, blank before the kind's hyphen", "sk-ant-api03 -" + body, kRedacted},
      {"plain vendor key, blank after the hyphen", "sk- abcdefghij0123456789", kRedacted},
      {"plain vendor key, body cut", "sk-abcdefgh 0123456789", kRedacted},
      {"payment key, blank beside an underscore", "sk_live _" + body, kRedacted},
      {"hosting token, blank before the underscore", "ghp _abcdefghijABCDEFGHIJ0123", kRedacted},
      {"hosting token, body cut", "ghp_abcdefghij ABCDEFGHIJ0123", kRedacted},
      {"fine-grained hosting token, line break after the prefix", "github_pat_\n" + body, kRedacted},
      {"code-hosting token, blank after the hyphen", "glpat- " + body, kRedacted},
      {"chat token, blank before the hyphen", "xoxb -1234567890-abcdef", kRedacted},
      {"cloud access-key id, body cut", "AKIAIOSFODNN 7EXAMPLE", kRedacted},
      {"cloud access-key id, body cut over a line", "AKIAIOSFODNN\n7EXAMPLE", kRedacted},
      {"cloud-platform key, body cut", "AIzaSyA1b2C3d4E5f6G7h8 I9j0K1l2M3n4O5p6Q", kRedacted},
      {"a prose word after a whole key stays", "sk-proj-" + body + " today", kRedacted + " today"},
      {"a capitalised word after a whole key stays", "sk-proj -" + body + " Meeting", kRedacted + " Meeting"},
      {"a key cut over a line, then the next line", "sk-proj-" + head + "\n" + tail + "\nnext line",
       kRedacted + "\nnext line"},
      {"a prose word never completes a short body", "sk-proj-" + head + " notes", kRedacted + " notes"},
      {"a library name and a prose word", "sk-learn implementation details", "sk-learn implementation details"},
      {"a dash in prose after a word ending in the prefix", "a task - integration testing",
       "a task - integration testing"},
      {"a word ending in the prefix before a gap", "the kiosk - Abcdefghij0123456789",
       "the kiosk - Abcdefghij0123456789"},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    const auto result = redactor.redact("seen: " + c.read + " (copied)");
    EXPECT_EQ(result.text, "seen: " + c.expected + " (copied)") << c.what;
    EXPECT_EQ(result.redactionCount, c.expected == c.read ? 0 : 1) << c.what;
  }
}

// A terminal wraps a key at its line end, and recognition reads the words of the window beside
// it between the halves: the piece after the prefix is a key however short, and the first long
// run of key characters mixing letters and digits on the next line is its rest. What is no key
// material (prose, a library name, a locale tag, words and identifiers on the next line) stays,
// and a look-alike that stays never hides the real key right after it.
TEST(OutboundRedactorTest, AKeyCutByTheLineEndLosesBothHalves) {
  const std::string R = kRedacted;
  const std::string fullLine(80, 'Q');
  struct Case {
    const char* what;
    std::string read;
    std::string expected;
    int64_t count;
  };
  const Case cases[] = {
      // Redacted.
      {"the halves apart, another window's words beside the first",
       "sk-proj -Q7xLm2 237: Heronsgate n\u00e9\nVd9KpR4tWz8NbY3cFh", R + " 237: Heronsgate n\u00e9\n" + R, 2},
      {"the key in the right-hand window: its rest after the other window's words",
       "237: Heronsgate sk-proj-Q7xLm2\n238: Ashford Vd9KpR4tWz8NbY3cFh", "237: Heronsgate " + R + "\n238: Ashford " + R,
       2},
      {"a rest with the body's hyphens and underscores", "sk-proj-Q7xLm2 237:\nVd9Kp-R4tWz8_NbY3 ok",
       R + " 237:\n" + R + " ok", 2},
      {"a key wrapped over three lines", "sk-proj-Q7xLm2 237:\n" + fullLine + "1 238:\nVd9KpR4tWz8NbY3 239:",
       R + " 237:\n" + R + " 238:\n" + R + " 239:", 3},
      {"the shortest piece with a digit", "sk-proj-7", R, 1},
      {"a piece of capitals past its first letter", "sk-proj-AbCd", R, 1},
      {"a plain vendor key's piece", "sk-abc123 says", R + " says", 1},
      {"a versioned key's piece", "sk-ant-api03-Xy9 |", R + " |", 1},
      {"a payment key's piece", "sk_live_4eC39Hq", R, 1},
      {"a hosting token's piece", "ghp_1x", R, 1},
      {"a fixed-length key's piece, no rest long enough", "AKIAIOSFOD 237: x\n7EXAMPLE", R + " 237: x\n7EXAMPLE", 1},
      {"a whole key may run on too", "sk-abcdefghij0123456789 |\nx KLMNOPQR12345678", R + " |\nx " + R, 2},
      {"a long rest two lines down", "sk-proj-Q7xLm2 237:\nHeronsgate n\u00e9\nVd9KpR4tWz8NbY3cFh",
       R + " 237:\nHeronsgate n\u00e9\n" + R, 2},
      {"a long rest on the line before", "Vd9KpR4tWz8NbY3cFh\nsk-proj-Q7xLm2", R + "\n" + R, 2},
      // Rests too short for any rule but the search after a cut key, at the farthest line it
      // looks at.
      {"a fixed-length key's rest three lines down", "AKIAIOSFODNN7E 237: x\nMarguerite: hi\nare we on?\nXAMPL3 ok",
       R + " 237: x\nMarguerite: hi\nare we on?\n" + R + " ok", 2},
      {"a short key's missing rest three lines down", "glpat-Xq7Lm2Vd9KpR4t\nMarguerite: hi\nare we on?\nWz8NbY3 ok",
       R + "\nMarguerite: hi\nare we on?\n" + R + " ok", 2},
      {"a rest two lines below a key that ended its column at a tab",
       "sk-abcdefghij0123456789\tInbox\nMarguerite: hi\nKLM3NO ok", R + "\tInbox\nMarguerite: hi\n" + R + " ok", 2},
      // Kept: no key material, or nothing that follows a key.
      {"a library name", "sk-learn implementation", "sk-learn implementation", 0},
      {"a locale tag", "locale sk-SK set\nbuild 2026abc1234567", "locale sk-SK set\nbuild 2026abc1234567", 0},
      {"a prose word after the prefix's gap", "keys start with sk-proj- and more",
       "keys start with sk-proj- and more", 0},
      {"an identifier after the prefix", "call ghp_prefix() here", "call ghp_prefix() here", 0},
      {"a long run with no digit on the next line", "sk-proj-Q7xLm2 237:\ninitialisation_parameters",
       R + " 237:\ninitialisation_parameters", 1},
      {"a run one short of a rest", "sk-proj-Q7xLm2 237:\nab12cd34ef5 x", R + " 237:\nab12cd34ef5 x", 1},
      // A look-alike that stays, right before a real key.
      {"a library name before a key", "sk-learn sk-abcdefghij0123456789", "sk-learn " + R, 1},
      {"a locale tag before a key", "sk-SK sk-abcdefghij0123456789", "sk-SK " + R, 1},
      {"an identifier before a token", "ghp_prefix ghp_abcdefghijABCDEFGHIJ0123", "ghp_prefix " + R, 1},
      {"a library name before a wrapped key", "sk-learn\nsk-proj -Q7xLm2 237: Heronsgate\nVd9KpR4tWz8NbY3cFh",
       "sk-learn\n" + R + " 237: Heronsgate\n" + R, 2},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    const auto result = redactor.redact(c.read);
    EXPECT_EQ(result.text, c.expected) << c.what;
    EXPECT_EQ(result.redactionCount, c.count) << c.what;
  }
  // The block bound for the language model, as the question's context carries it.
  Citation citation{Citation::Source::screen, 10, 3600, "a terminal", 7};
  const auto blocks = redactor.redact(std::vector<ContextBlock>{
      {1, "$ export OPENAI_KEY=\nsk-proj -Q7xLm2 237: Heronsgate n\u00e9\nVd9KpR4tWz8NbY3cFh\n$ ls", citation}});
  ASSERT_EQ(blocks.blocks.size(), 1u);
  EXPECT_EQ(blocks.blocks[0].text.find("Q7xLm2"), std::string::npos) << blocks.blocks[0].text;
  EXPECT_EQ(blocks.blocks[0].text.find("Vd9KpR4tWz8NbY3cFh"), std::string::npos) << blocks.blocks[0].text;
  EXPECT_NE(blocks.blocks[0].text.find("237: Heronsgate n\u00e9"), std::string::npos) << blocks.blocks[0].text;
}

// Ordinary screen text leaves as it stands, line by line and as one screen: the shape rule and
// the search for a key's rest take nothing from it.
TEST(OutboundRedactorTest, OrdinaryTextStays) {
  const std::vector<std::string> lines{
      "Meeting with Marguerite about the quarterly budget review.",
      "Due 2024-03-31, moved to 14/03/2024 at 09:30; next on Tue 2 Apr, 2024-04-02T09:30:00Z",
      "Total 1,234.56 EUR, paid $12,500.00 (VAT 19%), IBAN-free transfer of 250000 cents",
      "write to ada.lovelace1815@example.org or ops-team2@mail.example.co.uk",
      "/usr/lib/x86_64-linux-gnu/libgstreamer-plugins-base1.0.so.0 and ~/Documents/2024_Q1_budget-v3.xlsx",
      "orlume 0.1.0, Qt 6.4.2, v2.14.0-rc3, python3.11-venv, linux-image-6.1.0-13-amd64",
      "ticket INC-48213, PR #1234, commit 4e703fe, order A1B2C3D4, id 7f3a9c21, uuid 550e8400-e29b-41d4-a716-446655440000",
      "internationalisation PersistentVolumeClaimTemplate configuration2024 Windows11",
      "sk-learn, the kiosk - ask-me-anything, ghp_prefix(), risk-and-reward",
      "+49 30 1234 5678, 192.168.178.20, 00:1A:2B:3C:4D:5E, utf8mb4_unicode_520_ci",
      // Two short groups of digits among words are a name's, not a random token's.
      "class Base64Utf8StreamDecoder reads the attachment",
  };
  const OutboundRedactor redactor;
  std::string screen;
  for (const std::string& line : lines) {
    EXPECT_EQ(redactor.redact(line), (OutboundRedactor::Result{line, 0})) << redactor.redact(line).text;
    screen += line + "\n";
  }
  EXPECT_EQ(redactor.redact(screen), (OutboundRedactor::Result{screen, 0}));
}

// What the shape rule takes although it is no key: long runs that mix letters and digits the way
// random material does. Identifiers of this kind say little to the language model, and a key
// that merely looks like one of them must not leave: the rule errs on this side.
TEST(OutboundRedactorTest, RandomLookingIdentifiersGoWithTheKeys) {
  const std::vector<std::string> taken{
      "3f2a9c8e7d6b5a4f3e2d1c0b9a8f7e6d",    // an MD5 or shortened hash in hex
      "550e8400e29b41d4a716446655440000",    // an identifier written without its hyphens
      "SHA256WithRSAEncryption",             // a long identifier with digits inside
      "Qm9vayBjbHViIHJlY2VpcHQ",             // base64 text shorter than the base64 rule's run
      "tHeQuIcKbRoWnFoXjUmPs",               // letters whose case changes all the time
  };
  const OutboundRedactor redactor;
  for (const std::string& token : taken) {
    EXPECT_EQ(redactor.redact("saw " + token + " today").text, "saw " + kRedacted + " today") << token;
  }
}

// Every secret shape the redactor caught before the shape rule and the search over whole texts
// is still caught: a change of the rules never narrows them.
TEST(OutboundRedactorTest, EverySecretCaughtBeforeIsStillCaught) {
  struct Case {
    std::string text;
    std::string secret;  // what must not remain
  };
  const std::string body = "Ab3dEf6hIj9lMn2pQr5tUv8x";
  const Case cases[] = {
      {"card 4111 1111 1111 1111 exp 12/27", "1111 1111"},
      {"card 4111-1111-1111-1111", "1111-1111"},
      {"card 5500 0000 0000 0004 on file", "0000 0000"},
      {"card 4111 l111 1111 1111 read with an l", "1111 1111"},
      {"card 378282246310005 (amex)", "378282246310005"},
      {"use sk-abcdefghij0123456789 now", "abcdefghij0123456789"},
      {"sk-proj-" + body, body},
      {"sk-proj -" + body, body},
      {"sk-proj-\n" + body, body},
      {"sk-proj-" + body.substr(0, 10) + " " + body.substr(10), body.substr(10)},
      {"sk-ant-api03-" + body + "_xY-9", body},
      {"sk_live_" + body, body},
      {"rk_test _" + body, body},
      {"github_pat_" + body + "_" + body, body},
      {"AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q", "SyA1b2C3d4E5f6G7h8"},
      {"glpat- " + body, body},
      {"id AKIAIOSFODNN7EXAMPLE.", "IOSFODNN7EXAMPLE"},
      {"AKIAIOSFODNN\n7EXAMPLE", "IOSFODNN"},
      {"ghp_abcdefghijABCDEFGHIJ0123", "abcdefghijABCDEFGHIJ0123"},
      {"ghp _abcdefghij ABCDEFGHIJ0123", "ABCDEFGHIJ0123"},
      {"xoxb-1234567890-abcdef", "1234567890-abcdef"},
      {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3.c2lnbmF0dXJlX2hlcmU", "c2lnbmF0dXJlX2hlcmU"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", "BEGIN OPENSSH PRIVATE KEY"},
      {"password: hunter2", "hunter2"},
      {"password:\nhunter2 and more", "hunter2"},
      {"API-KEY=zz-top-1", "zz-top-1"},
      {"my_secret = tiger", "tiger"},
      {std::string(40, 'a') + "==", std::string(40, 'a')},
      {"sk-proj -Q7xLm2 237: Heronsgate\nVd9KpR4tWz8NbY3cFh", "Vd9KpR4tWz8NbY3cFh"},
      {"sk-proj-Q7xLm2 237:\nVd9Kp-R4tWz8_NbY3 ok", "Vd9Kp-R4tWz8_NbY3"},
      {"sk_live_4eC39Hq", "4eC39Hq"},
      {"ghp_1x", "1x"},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    const std::string text = redactor.redact(c.text).text;
    EXPECT_EQ(text.find(c.secret), std::string::npos) << c.text << " -> " << text;
  }
}

// A piece cut from a stored text leaves as the same piece of the text redacted whole: the key's
// prefix outside the piece still marks the rest inside it, and a key the cut runs through is one
// marker.
TEST(OutboundRedactorTest, APieceIsCutFromTheWholeTextAsRedactionLeftIt) {
  const std::string whole = "$ ghp_Xq7Lm2Vd9KpR4tWz8NbY3   | Inbox\ncFhAb12Lo0Pz copied for budget\nend";
  const OutboundRedactor redactor;
  const OutboundRedactor::Found found = redactor.find(whole);
  const size_t rest = whole.find("cFh");
  EXPECT_EQ(OutboundRedactor::cut(whole, found, rest, whole.size()).text, kRedacted + " copied for budget\nend");
  EXPECT_EQ(OutboundRedactor::cut(whole, found, 8, rest).text, kRedacted + "   | Inbox\n");
  EXPECT_EQ(OutboundRedactor::cut(whole, found, 0, whole.size()), redactor.redact(whole));
  // A snippet of the search: highlight marks and ellipses are the search's, not the text's.
  EXPECT_EQ(redactor.snippet(whole, "\u2026cFhAb12Lo0Pz copied for \u00abbudget\u00bb\u2026").text,
            "\u2026" + kRedacted + " copied for budget\u2026");
  EXPECT_EQ(OutboundRedactor::locate(whole, "\u00abend\u00bb"), (std::pair<size_t, size_t>{whole.size() - 3, whole.size()}));
  EXPECT_EQ(OutboundRedactor::locate(whole, "not in it"), std::nullopt);
  // A snippet that is no piece of the text leaves as the redacted head of the text.
  EXPECT_EQ(redactor.snippet(whole, "elsewhere").text, "$ " + kRedacted);
}

TEST(OutboundRedactorTest, HyphenatedProseIsNotTakenForAKey) {
  const std::string text = "weigh the risk-and-reward-trade-offs of a task-management-tool_like_this";
  EXPECT_EQ(OutboundRedactor().redact(text), (OutboundRedactor::Result{text, 0}));
}

TEST(OutboundRedactorTest, LeavesBytesThatAreNotUTF8AloneWhenNothingMatches) {
  const std::string text = "caf\xC3 \xFF ok";
  EXPECT_EQ(OutboundRedactor().redact(text), (OutboundRedactor::Result{text, 0}));
}

// A block cut from a stored text is cleaned as the whole text would be, and its stored text does
// not travel on with it.
TEST(OutboundRedactorTest, ABlockCutFromAStoredTextIsRedactedWholeFirst) {
  const std::string whole = "$ export K=AKIA2QX7LM4V\nMarguerite: Friday?\nZ9KD3RT5 copied\nnext";
  const size_t begin = whole.find("Marguerite");
  const size_t end = whole.find("\nnext");
  ContextBlock block{1, "Screen: " + whole.substr(begin, end - begin) + "\u2026", Citation{}};
  block.excerpt = ContextBlock::Excerpt{whole, begin, end, 8};
  const auto result = OutboundRedactor().redact(std::vector<ContextBlock>{block});
  ASSERT_EQ(result.blocks.size(), 1u);
  EXPECT_EQ(result.blocks[0].text, "Screen: Marguerite: Friday?\n" + kRedacted + " copied\u2026");
  EXPECT_EQ(result.blocks[0].excerpt, std::nullopt);
  EXPECT_EQ(result.redactionCount, 1);
  // A block whose text does not show its stored text where it says is cleaned as it stands.
  block.excerpt->at = 0;
  EXPECT_EQ(OutboundRedactor().redact(std::vector<ContextBlock>{block}).blocks[0].text,
            "Screen: Marguerite: Friday?\nZ9KD3RT5 copied\u2026");
}

TEST(OutboundRedactorTest, BlocksKeepIndicesAndCitationsAndSumTheCounts) {
  Citation first{Citation::Source::screen, 10, 3600, "token=abc (on screen)", 7};
  Citation second{Citation::Source::audio, 20, 0, "said 4111 1111 1111 1111", std::nullopt, 9};
  const std::vector<ContextBlock> blocks{{1, "token=abc", first},
                                         {2, "said 4111 1111 1111 1111 and sk-abcdefghij0123456789", second},
                                         {3, "nothing secret", first}};
  const auto result = OutboundRedactor().redact(blocks);
  EXPECT_EQ(result.redactionCount, 3);
  ASSERT_EQ(result.blocks.size(), 3u);
  EXPECT_EQ(result.blocks[0], (ContextBlock{1, kRedacted, first}));
  EXPECT_EQ(result.blocks[1], (ContextBlock{2, "said «pan-redacted» and " + kRedacted, second}));
  EXPECT_EQ(result.blocks[2], blocks[2]);
}

// The secrets people type every day (chat lines, the password options of common tools, login
// files, variables set before a command, assignments in the languages of code; labels that reach
// their value across a clause, in the languages of the desktop and as recognition misreads them;
// markup, tables and login files; passphrases of plain words; words shaped like passwords with no
// label), the random pieces a screen leaves of a key, and the edges of the rules: each loses its
// value and keeps what follows it; lines about passwords, counts and commits stay whole. Each row
// says whether the rules before held it: none that they held may leave now.
TEST(OutboundRedactorTest, SecretsAsTypedLoseTheirValueAndKeepWhatFollows) {
  const OutboundRedactor redactor;
  for (const testing::TypedSecret& c : testing::typedSecrets()) {
    const std::string text = redactor.redact(c.text).text;
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos)
          << (c.heldBefore ? "held before, leaves now: " : "") << c.category << ": " << c.text << "\n -> " << text;
    }
    EXPECT_NE(text.find(c.kept), std::string::npos) << c.category << ": " << c.text << "\n -> " << text;
  }
  for (const std::string& line : testing::typedOrdinaryLines()) {
    EXPECT_EQ(redactor.redact(line), (OutboundRedactor::Result{line, 0}));
  }
}

// Random tokens of lower-case letters and digits go whole whatever vowels they hold: a long run
// with one vowel or two is no syllable, nor are the letters between digits strewn among them.
TEST(OutboundRedactorTest, RandomLowerCaseTokensGoWhateverVowelsTheyHold) {
  constexpr std::string_view kLowerAndDigits = "abcdefghijklmnopqrstuvwxyz0123456789";
  const OutboundRedactor redactor;
  int left = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const std::string token = testing::madeUp(32, kLowerAndDigits, 1000 + seed);
    if (redactor.redact("saw " + token + " today").text != "saw " + kRedacted + " today") {
      ++left;
      ADD_FAILURE() << token;
    }
  }
  EXPECT_EQ(left, 0);
  // Runs of letters alone, without digits to give them away: long runs of consonants, or a
  // vowel only every six letters.
  for (const std::string run : {"zoxckgfmfzmcywdtxhjubqwrtplk", "qzmxcvbnwrtplkjhgfdsyaeo", "kdrtzukmbwpexqjvn"}) {
    EXPECT_EQ(redactor.redact("saw " + run + " today").text, "saw " + kRedacted + " today") << run;
  }
  // Words of English at the edge of the rule (five consonants in a row, one vowel in eight),
  // beside a window's cut mark, where a random piece of eight characters goes.
  for (const std::string word : {"strengths", "twelfths", "nightshift", "angstroms"}) {
    const std::string line = "the " + word + "\u2060\tInbox";
    EXPECT_EQ(redactor.redact(line), (OutboundRedactor::Result{line, 0})) << word;
  }
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// Each rule of the redactor at its edge: for a pattern, a threshold, a list of labels or a
// separator, a row just inside (its secret goes) and one just outside (the text stays), so that
// an edge moved by one is seen; and the same rules after text in other scripts, whose bytes are
// not its characters. A row marked "prose" keeps a line that reads as a line about passwords.
// Rows marked "*" stay only because no rule takes an unlabelled word by its look, and rows marked
// "**" (and the labels inside a word below) only because a label must start a word: a rule that
// takes password-shaped words without a label, or labels inside words, changes what they mean.
TEST(OutboundRedactorEdges, EachRuleHoldsAtItsEdge) {
  const std::string r = kRedacted;
  const std::string other = "Grüße, Łódź — ";
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      // A labelled value of plain words runs to its column's end; one whose first word is no
      // plain word (a capital past its first letter, a digit, a quote) ends with that word.
      {"a passphrase whose first word is capitalised, whole", "wifi passphrase: Correct pony saddle\tInbox",
       "wifi " + r + "\tInbox"},
      {"a first word with a capital inside ends the value", "wifi passphrase: CorRect pony saddle\tInbox",
       "wifi " + r + " pony saddle\tInbox"},
      {"a value of plain words runs over single blanks", "pass: abc def ghi\tInbox", r + "\tInbox"},
      {"two blanks end its column", "pass: abc def  ghi", r + "  ghi"},
      {"a single-quoted value ends at its closing quote", "client_secret='kestrel moss 42 fen', region=eu",
       "client_" + r + ", region=eu"},
      {"a double-quoted value ends at its closing quote", "client_secret=\"kestrel moss 42 fen\", region=eu",
       "client_" + r + ", region=eu"},
      // The short labels start a word; the long ones may stand inside a name.
      {"pass as a label", "pass: north by east", r},
      {"pass inside a word is no label **", "compass: north by east", "compass: north by east"},
      {"pw at a line's end takes the next line's passphrase",
       "db pw:\ncorrect pony saddle\n$ psql -h db.internal -U app orders",
       "db " + r + "\n$ psql -h db.internal -U app orders"},
      {"pw on the line of its value", "db pw: correct pony saddle\tInbox", "db " + r + "\tInbox"},
      {"pw inside a word is no label **", "mypw:\ncorrect pony saddle\n$ psql -h db.internal -U app orders",
       "mypw:\ncorrect pony saddle\n$ psql -h db.internal -U app orders"},
      // A login file's password, on one line or one keyword a line.
      {"a login file, one keyword a line", "machine git.example.org\n  login deploy\n  password quillmossfen\n",
       "machine git.example.org\n  login deploy\n  password " + r + "\n"},
      {"a login file on one line", "machine git.example.org login deploy password quillmossfen",
       "machine git.example.org login deploy password " + r},
      // The password options of common tools, and their neighbours that name none.
      {"curl's short option", "curl -u deploy:quillmossfen https://api.example.org/v1",
       "curl -u deploy:" + r + " https://api.example.org/v1"},
      {"curl's long option", "curl --user deploy:quillmossfen https://api.example.org/v1",
       "curl --user deploy:" + r + " https://api.example.org/v1"},
      {"curl's long option with =", "curl --user=deploy:quillmossfen https://api.example.org/v1",
       "curl --user=deploy:" + r + " https://api.example.org/v1"},
      {"curl's user without a password (curl asks for it)", "curl --user deploy https://api.example.org/v1",
       "curl --user deploy https://api.example.org/v1"},
      {"an option that names a password", "psql --db-password quillmossfen -h db", "psql --db-password " + r + " -h db"},
      {"an option that reads it from elsewhere", "docker login --password-stdin -u me registry.example.org",
       "docker login --password-stdin -u me registry.example.org"},
      {"the database client's -p", "mysql -u root -pquillmossfen orders", "mysql -u root -p" + r + " orders"},
      {"the database client's -P is the port", "mysql -u root -P3306 orders", "mysql -u root -P3306 orders"},
      {"sshpass -p", "sshpass -p quillmossfen ssh deploy@host", "sshpass -p " + r + " ssh deploy@host"},
      {"sshpass -f names a file", "sshpass -f ~/.pw ssh deploy@host", "sshpass -f ~/.pw ssh deploy@host"},
      // (the name glued to the value's marker goes with it)
      {"a variable named as a secret before a command", "NPM_AUTH=quillmossfen npm publish", r + " npm publish"},
      {"a variable named as no secret", "PGHOST=db.internal psql orders", "PGHOST=db.internal psql orders"},
      // A prose label's value: four characters or more, and after a bare blank only with a digit.
      {"a prose value of four characters", "the password is ab1c", "the password is " + r},
      {"a prose value of three", "the password is a1c", "the password is a1c"},
      {"a prose value on the line after its label", "the wifi password is\nheronfield42 ok",
       "the wifi password is\n" + r + " ok"},
      {"prose: a word after the label stays", "the password is wrong", "the password is wrong"},
      // A bearer token of eight characters or more holding a digit.
      {"a bearer token of eight", "Bearer 1234abcd ok", "Bearer " + r + " ok"},
      {"a bearer token of seven *", "Bearer 123abcd ok", "Bearer 123abcd ok"},
      // After a family's prefix, a piece of four characters with a capital inside.
      {"a key piece of four", "use sk-AbCd now", "use " + r + " now"},
      {"a key piece of three *", "use sk-AbC now", "use sk-AbC now"},
      // A random part of sixteen characters is key material by its shape.
      {"a random part of sixteen", "saw Xq7Lm2Vd9KpR4tWz today", "saw " + r + " today"},
      // (one that alternates letters and digits less: a generated password is taken shorter)
      {"a random part of sixteen, one digit", "saw XqbLmzVd9KpRstWz today", "saw " + r + " today"},
      {"a random part of fifteen, one digit *", "saw XqbLmzVd9KpRstW today", "saw XqbLmzVd9KpRstW today"},
      // Letters read as syllables while no run of consonants is longer than five.
      {"a run of six consonants reads as no syllable", "saw zqxwvtabcdkermnpih today", "saw " + r + " today"},
      {"a run of five reads as one *", "saw zqxwvabcdkermnpihl today", "saw zqxwvabcdkermnpihl today"},
      // Beside a window's cut mark, a random piece of eight.
      {"a random piece of eight beside a cut", "whsec_Xq7Lm2Vd\u2060\tInbox", r + "\u2060\tInbox"},
      {"a random piece of seven beside a cut *", "whsec_Xq7Lm2V\u2060\tInbox", "whsec_Xq7Lm2V\u2060\tInbox"},
      // Across a line's end after a key, a piece of eight (its base64 padding says what it is).
      {"a padded piece of eight across a line end", "saw Xq7Lm2Vd9KpR4tWzAb\nc9Kd3eQ= copied",
       "saw " + r + "\n" + r + " copied"},
      {"a padded piece of seven across a line end *", "saw Xq7Lm2Vd9KpR4tWzAb\nc9Kd3e= copied",
       "saw " + r + "\nc9Kd3e= copied"},
      // A URL's password, not its port.
      {"a URL's password", "git clone https://deploy:quillmossfen@git.example.org/r.git",
       "git clone https://deploy:" + r + "@git.example.org/r.git"},
      {"a URL's port", "open https://git.example.org:8443/r.git", "open https://git.example.org:8443/r.git"},
      // The same rules after text in other scripts.
      {"other scripts, then a capitalised passphrase", other + "passphrase: Correct pony saddle\tInbox",
       other + r + "\tInbox"},
      {"other scripts, then curl's long option", other + "curl --user deploy:quillmossfen https://x.example",
       other + "curl --user deploy:" + r + " https://x.example"},
      {"other scripts, then a login file", other + "\nmachine h\n  login u\n  password quillmossfen",
       other + "\nmachine h\n  login u\n  password " + r},
      {"other scripts, then a key piece", other + "sk-AbCd now", other + r + " now"},
      {"other scripts, then a bearer token", other + "Bearer 1234abcd ok", other + "Bearer " + r + " ok"},
      {"other scripts, then a single-quoted value", other + "secret='kestrel moss 42 fen' next", other + r + " next"},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    EXPECT_EQ(redactor.redact(c.input).text, c.expected) << c.what;
  }
  // Every label of a labelled value, before a passphrase of plain words (which only that rule
  // takes); the short ones, that are pieces of common words, only where they start a word.
  for (const std::string label : {"password", "passwd", "secret", "token", "api key", "api_key", "apikey", "api-key",
                                  "passphrase", "passcode", "pass", "pwd", "pw", "access key", "access_key"}) {
    EXPECT_EQ(redactor.redact("the " + label + ": correct pony saddle\tInbox").text, "the " + r + "\tInbox") << label;
    EXPECT_EQ(redactor.redact(other + label + "=correct pony saddle\tInbox").text, other + r + "\tInbox") << label;
  }
  for (const std::string label : {"passphrase", "passcode", "pass", "pwd", "pw", "access key"}) {  // **
    const std::string inAWord = "the x" + label + ": correct pony saddle\tInbox";
    EXPECT_EQ(redactor.redact(inAWord).text, inAWord) << label;
  }
}

// An armored private key of the signing tool, as typed whole, in vim with line numbers and as
// recognition reads it (a blank inside a line, the window beside it): every line of it goes,
// its short last line and its checksum too, and the headers and the window beside stay.
TEST(OutboundRedactorTest, AnArmoredPrivateKeyGoesToItsChecksum) {
  const std::string base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::vector<std::string> body = {testing::madeUp(64, base64, 31), testing::madeUp(64, base64, 32),
                                         "qwertzuiopas", "=Xb7q"};
  const auto block = [&](const std::string& margin, const std::string& beside, bool splitInside) {
    std::string text = margin + "-----BEGIN PGP PRIVATE KEY BLOCK-----" + beside + "\n" + margin + "Comment: backup of ada" + beside +
                       "\n" + margin + beside + "\n";
    for (const std::string& line : body) {
      std::string shown = line;
      if (splitInside && line.size() == 64) shown = line.substr(0, 30) + " " + line.substr(30, 10) + " " + line.substr(40);
      text += margin + shown + beside + "\n";
    }
    return text + margin + "-----END PGP PRIVATE KEY BLOCK-----" + beside + "\n";
  };
  struct Form {
    const char* name;
    std::string text;
  };
  const Form forms[] = {
      {"typed whole", block("", "", false)},
      {"in vim with line numbers", block("  4 ", "", false)},
      {"read by recognition", block("", "\t| Inbox: 3 unread from Marguerite", true)},
  };
  for (const Form& form : forms) {
    const std::string left = OutboundRedactor().redact(form.text).text;
    for (const std::string& line : body) {
      EXPECT_TRUE(testing::leaks(left, line, std::min<size_t>(line.size(), 5)).empty()) << form.name << ":\n" << left;
    }
    EXPECT_NE(left.find("Comment: backup of ada"), std::string::npos) << form.name << ":\n" << left;
    if (form.text.find("Inbox") != std::string::npos) {
      EXPECT_NE(left.find("Inbox: 3 unread from Marguerite"), std::string::npos) << form.name << ":\n" << left;
    }
  }
  // In a pane beside another whose lines hold a commit's hash on some rows: the key's lines start
  // where its first line starts, whatever a row beside reads like.
  {
    const auto pane = [](const std::string& left, const std::string& right) {
      return left + std::string(26 - left.size(), ' ') + right + "\n";
    };
    const std::string text = pane("commits", "-----BEGIN PGP PRIVATE KEY BLOCK-----") + pane("main", "") +
                             pane("log of main", body[0]) + pane("3f9a2c7e1b4d6f8a0c2e4b6d", body[1]) +
                             pane("fix the wrapper", body[2]) + pane("", body[3]) +
                             pane("", "-----END PGP PRIVATE KEY BLOCK-----");
    const std::string left = OutboundRedactor().redact(text).text;
    for (const std::string& line : body) {
      EXPECT_TRUE(testing::leaks(left, line, std::min<size_t>(line.size(), 5)).empty()) << "beside a pane:\n" << left;
    }
    EXPECT_NE(left.find("fix the wrapper"), std::string::npos) << left;
  }
  // Under a key's last line, a line that starts elsewhere is none of it.
  const std::string after = block("", "", false).substr(0, block("", "", false).rfind("-----END")) + "    see ada notes\n";
  EXPECT_NE(OutboundRedactor().redact(after).text.find("see ada notes"), std::string::npos);
}

}  // namespace
}  // namespace orlume
