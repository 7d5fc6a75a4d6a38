// Secrets as recognition hands them over and as people type them short: the marks recognition
// reads around an option's value, a value it cut in two inside an address, a label's possessive,
// a value closed by a symbol, the singular of a plural label, words and a number after "is", a
// label for a thing whose name ends like a participle; and what stays beside them: names kept
// wherever punctuation stands around them, sums and ids read with a misread letter or in two runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"
#include "ScreenFormCases.hpp"

namespace orlume {
namespace {

using testing::inVim;

const std::string r(OutboundRedactor::marker);

std::string redacted(const std::string& text) { return OutboundRedactor().redact(text).text; }

struct Case {
  const char* form;
  std::string text;
  std::vector<std::string> secrets;  // none of them is left
  std::string kept;                  // left as it stands
};

void expectEach(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const std::string& text : {c.text, inVim(c.text)}) {
      const std::string left = redacted(text);
      for (const std::string& secret : c.secrets) {
        EXPECT_EQ(left.find(secret), std::string::npos) << c.form << ": " << text << "\n -> " << left;
      }
      EXPECT_NE(left.find(c.kept), std::string::npos) << c.form << ": " << text << "\n -> " << left;
    }
  }
}

// A quote, a backtick or a bracket recognition read before or around an option's value (curly,
// doubled, misread) is no value of its own: the value goes with them, and the rest of the line
// stays.
TEST(OutboundRecognisedFormsTest, MarksAroundAnOptionsValueAreNotTheValue) {
  expectEach({
      {"a curly and a straight quote", "sshpass -p \u2018'Heather#881' ssh web1", {"Heather", "881"}, " ssh web1"},
      {"curly quotes", "sshpass -p \u201cHeather#881\u201d ssh web1", {"Heather", "881"}, " ssh web1"},
      {"doubled quotes", "sshpass -p ''Heather#881'' ssh web1", {"Heather", "881"}, " ssh web1"},
      {"a backtick for a quote", "zip -P `Heather#881' a.zip notes", {"Heather", "881"}, " a.zip notes"},
      {"brackets", "redis-cli -a [Heather#881] ping", {"Heather", "881"}, " ping"},
      {"angled quotes", "--password \u00abHeather#881\u00bb --host db", {"Heather", "881"}, " --host db"},
      {"a low quote opening", "unzip -P \u201aHeather#881\u2019 b.zip", {"Heather", "881"}, " b.zip"},
      {"an opening mark without a closing one", "sshpass -p \u2018Heather#881 ssh web1", {"Heather", "881"},
       " ssh web1"},
      {"a variable set before a command", "PGPASSWORD=\u2018'Heather#881' psql -h db", {"Heather", "881"}, " psql -h db"},
      {"a label in prose", "my password is \u2018'Heather#881' btw", {"Heather", "881"}, " btw"},
  });
  // A bracket's words after a label in prose are prose, not a value.
  EXPECT_EQ(redacted("the password is (in the vault)"), "the password is (in the vault)");
}

// Recognition puts a blank inside a value of an address: from its mark (":" after the user, "="
// after a key) to the address's next mark, blanks included, it all goes; the host and what the
// address goes on with stay.
TEST(OutboundRecognisedFormsTest, AValueCutInTwoInsideAnAddressGoesWhole) {
  expectEach({
      {"a blank in a password after the user", "redis://:Corvid9Mal Low@cache02:6379/0", {"Corvid9Mal", "Low@"},
       "@cache02:6379/0"},
      {"two blanks", "postgres://ada:Tern5 Har bor@db.lan/ledger", {"Tern5", "Har", "bor@"}, "@db.lan/ledger"},
      {"a whole password", "amqp://ada:Tern5Harbor@mq.lan", {"Tern5Harbor"}, "amqp://ada:"},
      {"a key's value in the query", "https://db.example/x?user=ada&password=Corvid9Mal Low&sslmode=require",
       {"Corvid9Mal", "Low&"}, "&sslmode=require"},
      {"a key's value before the host", "mongodb://h/?pwd=Tern5 Harbor@x", {"Tern5", "Harbor@"}, "@x"},
      {"two blanks in a key's value", "https://x.example/?password=Tern5 Har bor&x=1", {"Tern5", "Har", "bor&"}, "&x=1"},
      {"an address whose scheme a window's edge cut off", "://db.example/x?password=Tern5 Harbor&x=1", {"Tern5", "Harbor&"},
       "&x=1"},
  });
  // A port's digits with words after them are no password; nor is a mail address after an
  // address the words go on with.
  EXPECT_EQ(redacted("http://host:8080 mail bob@example.com"), "http://host:8080 mail bob@example.com");
  EXPECT_EQ(redacted("redis://:Tern5Harbor@cache02 ask bob@example.com"),
            "redis://:" + r + "@cache02 ask bob@example.com");
  // Outside an address a key's value ends with its first word.
  EXPECT_EQ(redacted("password=Corvid9Mal Low&x"), r + " Low&x");
  // Three blanks are more than recognition puts in: the first word goes, the rest stays.
  EXPECT_EQ(redacted("https://x.example/?password=Tern5 Har bor Low&x=1"), "https://x.example/?" + r + " Har bor Low&x=1");
}

// Short labels as people type them: a possessive or a contraction, a number closed by a symbol,
// the singular of a plural label, words and a number after "is", a label for a thing whose name
// ends as a participle does; each with the form just outside that stays.
TEST(OutboundRecognisedFormsTest, ShortLabelsAsPeopleTypeThem) {
  expectEach({
      {"a label's contraction", "pin's 6294 for the storeroom", {"6294"}, " for the storeroom"},
      {"a curly apostrophe", "the wifi password\u2019s Tern5Harbor now", {"Tern5Harbor"}, " now"},
      {"a number closed by a symbol", "door code is 5180# btw", {"5180"}, " btw"},
      {"a number closed by !", "alarm code: 7731! thanks", {"7731"}, " thanks"},
      {"the singular of a plural label", "2FA backup code 4829-1177", {"4829", "1177"}, "2FA backup code"},
      {"another plural label's singular", "recovery code: 4829 1177 9930", {"4829", "9930"}, "recovery code:"},
      {"the plural still", "2FA backup codes 4829-1177", {"4829", "1177"}, "2FA backup codes"},
      {"words and a number after is", "my pw for the vpn is Sandpiper 2291 with the space", {"Sandpiper", "2291"},
       " with the space"},
      {"two words and a number", "the wifi password is Copper Kettle 19 for guests", {"Copper", "Kettle"}, " for guests"},
      {"a thing named like a participle", "keypad for the boat shed: 730915", {"730915"}, "keypad for the boat shed:"},
      {"another such thing", "alarm code for the assembly: 4417", {"4417"}, "alarm code for the assembly:"},
      {"the same with another thing", "keypad for the bike store: 730915", {"730915"}, "keypad for the bike store:"},
  });
  const std::string outside[] = {
      // Three digits after a contraction are no PIN.
      "pin's 629 for the storeroom",
      // Two digits closed by a symbol are none either.
      "door code: 51#",
      // A sign-in code alone is six to eight digits: a code of groups is no code's.
      "the code 4829-1177",
      // A word of other meanings in the singular names no list of secrets.
      "t/lib-credential: use test_i18ncmp to check stderr",
      // Marks around no letter or digit are no value ("$PWD was `//'.").
      "expand to nothing when $PWD was `//'.",
      // One digit after the words, the clause going on, is a count.
      "my pw for the vpn is Sandpiper 7 with the space",
      // A participle with a colon says something of the password.
      "the password for the vpn was printed: see the sheet",
  };
  for (const std::string& line : outside) EXPECT_EQ(redacted(line), line);
}

// A name the keep list holds stays wherever punctuation stands around it; a run of hex read with
// a letter or two misread is still the sum or the id it shows, and so is a sum read as two runs.
TEST(OutboundRecognisedFormsTest, WhatIsKeptStaysWhateverStandsAroundIt) {
  const std::string commit = "9fceb02d0ae598e95dc970b74767f19372d61af8";
  const std::string misread = "9fceb02d0ae598e95dc970b74767fl9372d6laf8";
  const std::string half = "e3b0c44298fc1c149afbf4c8996fb924";
  const std::string rest = "27ae41e4649b934ca495991b7852b855";
  const std::string kept[] = {
      "(Catch-22 in the retry logic)",
      "[Catch-22] and \u201cCatch-22\u201d, Catch-22; 'Catch-22'",
      "{Windows11}, <Sprint42>, \u2018Release-2291\u2019",
      "echo commit " + commit,
      "echo commit " + misread,
      "git checkout O" + commit.substr(1),
      "sha256: " + half + " " + rest,
      "sha256 " + half + "\n" + rest + "  backup.tar",
  };
  for (const std::string& line : kept) EXPECT_EQ(redacted(line), line);
  // After a label without "is" or ":" a kept name is prose; after one with them it is a value.
  for (const std::string& label : {"token", "pin", "wifi password", "pw"}) {
    const std::string line = label + std::string(" (Catch-22 in the retry logic)");
    EXPECT_EQ(redacted(line), line);
    EXPECT_EQ(redacted(label + std::string(" (Zanzibar-22 in the retry logic)")).find("Zanzibar"), std::string::npos);
  }
  EXPECT_EQ(redacted("the password is (Catch-22 in the retry logic)").find("Catch"), std::string::npos);
  // A short id with two misread digits is still the id; with three it is no hex.
  EXPECT_EQ(redacted("echo commit 3f2al9O"), "echo commit 3f2al9O");
  const icu::UnicodeString two = u"commit 3f2al9O", three = u"commit 3f2alIO";
  EXPECT_TRUE(redaction::isShownCommit(two, {7, two.length()}));
  EXPECT_FALSE(redaction::isShownCommit(three, {7, three.length()}));
  // The same hex after words that show no id or sum is taken, its second run as well.
  EXPECT_EQ(redacted("token " + misread).find("d6laf8"), std::string::npos);
  const std::string split = redacted("key: " + half + " " + rest);
  EXPECT_EQ(split.find(half), std::string::npos) << split;
  EXPECT_EQ(split.find(rest), std::string::npos) << split;
  // A made password beside a kept name in brackets goes.
  EXPECT_EQ(redacted("(Catch-22, Kilimanjaro83)"), "(Catch-22, " + r + ")");
}

}  // namespace
}  // namespace orlume
