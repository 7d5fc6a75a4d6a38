// Passwords made of words and digits, taken wherever they stand: the forms of
// MadePasswordCases.hpp typed whole, wrapped by a terminal and in vim with line numbers; each
// limit of the shape just inside and just outside; every family of the names known to be
// ordinary, which leave whole, and the same names made into something else, which do not.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "MadePasswordCases.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/PasswordShapes.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"

namespace orlume {
namespace {

using testing::inVim;
using testing::wrapped;

const std::string r(OutboundRedactor::marker);

TEST(OutboundMadePasswordsTest, APasswordMadeOfWordsAndDigitsIsTakenWhereverItStands) {
  const OutboundRedactor redactor;
  for (const testing::ScreenForm& form : testing::madePasswordForms()) {
    const std::string whole = redactor.redact(form.text).text;
    EXPECT_NE(whole.find(form.kept), std::string::npos) << form.category << ": " << form.text << "\n -> " << whole;
    for (const std::string& text : {form.text, inVim(form.text), wrapped(form.text, 24), wrapped(form.text, 31)}) {
      const std::string left = redactor.redact(text).text;
      for (const std::string& secret : form.secrets) {
        EXPECT_EQ(left.find(secret), std::string::npos) << form.category << ": " << text << "\n -> " << left;
        // Nor a piece of it the screen wrapped: its letters before the digits.
        const std::string head = secret.substr(0, 5);
        EXPECT_EQ(left.find(head), std::string::npos) << form.category << ": " << text << "\n -> " << left;
      }
    }
  }
}

// Each password taken is one replacement counted, whatever rule took the words beside it.
TEST(OutboundMadePasswordsTest, EachPasswordTakenIsCounted) {
  const OutboundRedactor redactor;
  const OutboundRedactor::Result one = redactor.redact("the shed: Kilimanjaro83 ok");
  EXPECT_EQ(one.text, "the shed: " + r + " ok");
  EXPECT_EQ(one.redactionCount, 1);
  const OutboundRedactor::Result two = redactor.redact("Ironweed-2290 and then Marigold-Lane-66 and Windows11");
  EXPECT_EQ(two.text, r + " and then " + r + " and Windows11");
  EXPECT_EQ(two.redactionCount, 2);
  // The rule for words shaped like a password keeps the names the table knows, and no other.
  const icu::UnicodeString named = icu::UnicodeString::fromUTF8("Order2Cash");
  EXPECT_TRUE(redaction::isPasswordShaped(named, {0, named.length()}));
  EXPECT_TRUE(redaction::isKnownOrdinary(named, {0, named.length()}));
  EXPECT_EQ(redactor.redact("Alder4Moss and Order2Cash").text, r + " and Order2Cash");
}

TEST(OutboundMadePasswordsTest, OrdinaryNamesOfTheShapeLeaveWhole) {
  const OutboundRedactor redactor;
  for (const std::string& line : testing::madeOrdinaryLines()) {
    EXPECT_EQ(redactor.redact(line).text, line);
    EXPECT_EQ(redactor.redact(inVim(line)).text, inVim(line));
  }
}

TEST(OutboundMadePasswordsTest, EachLimitOfTheShapeHoldsAtItsEdge) {
  struct Case {
    const char* what;
    std::string word;
    bool taken;
  };
  const Case cases[] = {
      // The letters: five at least, over all the words.
      {"five letters", "Wrenb42", true},
      {"four letters", "Wren42", false},
      {"five letters over two words", "Ash-Fe-42", true},
      {"four letters over two words", "As-Fe-42", false},
      // The digits: one to six, after the words.
      {"two digits", "Kilimanjaro83", true},
      {"one digit is a version", "Kilimanjaro8", false},
      {"six digits", "Kilimanjaro830914", true},
      {"seven digits", "Kilimanjaro8309141", false},
      {"no digit", "Kilimanjaro", false},
      {"digits before the word", "83Kilimanjaro", true},
      {"one digit before the word", "8Kilimanjaro", false},
      {"seven digits before the word", "8309141Kilimanjaro", false},
      {"digits before small letters", "83kilimanjaro", false},
      {"digits before a joiner and a word", "83-Kilimanjaro", true},
      {"digits before one capital and a word", "83K-ilimanjaro", false},
      {"digits inside the word alone", "Kili83manjaro", false},
      // The words: up to three.
      {"three words", "Marigold-Lane-West-66", true},
      {"four words", "Marigold-Lane-West-End-66", false},
      // The joiners: a hyphen or a password's symbol, one between two words, one before the digits.
      {"joined by a hyphen", "Marigold-Lane66", true},
      {"joined by !", "Lupine!Fjord48", true},
      {"joined by #", "Lupine#Fjord48", true},
      {"joined by $", "Lupine$Fjord48", true},
      {"joined by %", "Lupine%Fjord48", true},
      {"joined by &", "Lupine&Fjord48", true},
      {"joined by *", "Lupine*Fjord48", true},
      {"joined by @", "Lupine@Fjord48", true},
      {"joined by ^", "Lupine^Fjord48", true},
      {"digits after a hyphen", "Ironweed-2290", true},
      {"digits after a symbol", "Ironweed$2290", true},
      {"a number after # is a numbered thing's", "Ironweed#2290", false},
      {"two joiners together", "Lupine--Fjord48", false},
      {"words joined by an underscore", "Lupine_Fjord48", true},
      {"words and digits joined by underscores", "Kestrel_Loft_2024", true},
      {"small words joined by underscores are code", "kestrel_loft_2024", false},
      {"one word and its number by an underscore", "Kestrel_2024", false},
      {"a plus is no joiner", "Lupine+Fjord48", false},
      {"words joined by a dot", "Lupine.Fjord48", true},
      {"words and digits joined by dots", "Sunday.Harbor.61", true},
      {"small words joined by dots are a host or a module", "sunday.harbor.61", false},
      {"one word and its number by a dot", "Harbor.61", false},
      {"a dot after the digits names a file", "Sunday.Harbor61.txt", false},
      // One symbol may close it, not two.
      {"one symbol after", "Kilimanjaro83!", true},
      {"two symbols after", "Kilimanjaro83!!", false},
      // Its words: small or capitalised letters, of any script; capitals alone are a code, a
      // capital inside a word that starts small a name in code.
      {"capitalised", "Heronsgate42", true},
      {"small letters alone name a program", "heronsgate42", false},
      {"small letters and a symbol", "lupine!fjord48", true},
      {"small letters and a symbol after", "heronsgate42!", true},
      {"small letters, a symbol before the digits", "sunflower!2024", true},
      {"small letters, a hyphen before the digits", "sunflower-2024", false},
      {"small words joined by a hyphen name a package", "ironweed-2290", false},
      {"one small word among capitalised ones", "Marigold-lane-66", false},
      {"capitals inside a capitalised word", "HeronsGate42", false},
      {"capitals alone", "HERONSGATE42", false},
      {"a capital inside a word that starts small", "heronsGate42", false},
      {"one capital letter for a first word", "X-Heronsgate42", true},
      {"one capital letter before the digits is a model", "Cortex-A53", false},
      {"letters of another script", "Σαλαμίνα42", true},
      {"letters of another script in capitals", "ΣΑΛΑΜΙΝΑ42", false},
  };
  for (const Case& c : cases) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(c.word);
    EXPECT_EQ(redaction::hasMadePasswordShape(text, {0, text.length()}), c.taken) << c.what << ": " << c.word;
    const std::string sent = OutboundRedactor().redact("then " + c.word + " ok").text;
    if (c.taken) {
      EXPECT_EQ(sent, "then " + r + " ok") << c.what;
    }
  }
}

TEST(OutboundMadePasswordsTest, AWordIsLookedAtInItsPiecesButNotInAPlace) {
  const OutboundRedactor redactor;
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // The pieces of a word between a key and its value, the fields of a line, quotes.
      {"app:Sandwort9904", "app:" + r},
      // (a name glued to the value's marker by "=" goes with it)
      {"mode=Sandwort9904", r},
      {"ada,Sandwort9904,nas", "ada," + r + ",nas"},
      // (two digits after "=" are an encoded character only glued to a word before it)
      {"then =20Another", "then " + r},
      {"then x=20Another", "then x=20Another"},
      {"ada;Sandwort9904", "ada;" + r},
      {"ada|Sandwort9904|", "ada|" + r + "|"},
      {"('Sandwort9904')", "('" + r + "')"},
      {"[\"Sandwort9904\"]", "[\"" + r + "\"]"},
      {"{`Sandwort9904`}", "{`" + r + "`}"},
      {"<Sandwort9904>", "<" + r + ">"},
      // A link, a path, a file, a host: a name of a place.
      {"https://heronsgate42.example/", "https://heronsgate42.example/"},
      {"C:\\Users\\ada\\Sandwort9904", "C:\\Users\\ada\\Sandwort9904"},
      {"http://intranet/Lupine!Fjord48", "http://intranet/Lupine!Fjord48"},
      {"/srv/photos,Sandwort9904", "/srv/photos,Sandwort9904"},
      {"\\\\nas\\photos;Ironweed-2290", "\\\\nas\\photos;Ironweed-2290"},
      {"~notes(Marigold-Lane-66)", "~notes(Marigold-Lane-66)"},
      {"~Sandwort9904", "~Sandwort9904"},
      // A link ends where addresses end: what follows it in a row of fields is looked at.
      {"Site,https://nas.example,ada,Sandwort9904,", "Site,https://nas.example,ada," + r + ","},
      {"https://nas.example/a,Sandwort9904", "https://nas.example/a," + r},
      {"\"https://nas.example\",\"Sandwort9904\"", "\"https://nas.example\",\"" + r + "\""},
      {"https://nas.example/a,b/Sandwort9904", "https://nas.example/a,b/Sandwort9904"},
      {"https://nas.example/a,ada,https://b.example/Sandwort9904", "https://nas.example/a,ada,https://b.example/Sandwort9904"},
      {"Sandwort9904.pdf", "Sandwort9904.pdf"},
      {"see Sandwort9904. Then", "see " + r + ". Then"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactor.redact(c.text).text, c.expected) << c.text;
}

TEST(OutboundMadePasswordsTest, AWordTheScreenWrappedGoesInBothHalves) {
  const OutboundRedactor redactor;
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"between letters", "note: Kilimanja\nro83 ok", "note: " + r + "\n" + r + " ok"},
      {"between digits", "note: Kilimanjaro8\n3 ok", "note: " + r + "\n" + r + " ok"},
      {"between letters and digits", "note: Kilimanjaro\n83 ok", "note: " + r + "\n" + r + " ok"},
      {"in vim, the rest indented", "  1 note: Kilimanja\n    ro83 ok", "  1 note: " + r + "\n    " + r + " ok"},
      // Two words of prose: the next line starts with a capital.
      {"a capital after letters is a new word", "the house\nHeronsgate42", "the house\n" + r},
      {"a blank before the line's end", "note: Kilimanja \nro83 ok", "note: Kilimanja \nro83 ok"},
      {"a known name wrapped", "moved to Windo\nws11 today", "moved to Windo\nws11 today"},
      {"digits then letters", "room 12\nabcdefg", "room 12\nabcdefg"},
      // Inside a run, the line is as wide as the lines next to it; between a word and its digits, as
      // wide as those up to three lines away.
      {"inside a run, a wider line two away", "note: Kilimanja\nro83 ok\nand a much longer line of prose",
       "note: " + r + "\n" + r + " ok\nand a much longer line of prose"},
      {"inside a run, a wider line next to it", "note: Kilimanja\nro83 and a much longer line of prose",
       "note: Kilimanja\nro83 and a much longer line of prose"},
      {"between a word and its digits, a wider line three away", "Ludovic Rousseau\n11 September\nx\na much longer line",
       "Ludovic Rousseau\n11 September\nx\na much longer line"},
      {"beside a joiner", "note: Toadstool-\nRidge-19 ok", "note: " + r + "\n" + r + " ok"},
      {"at the symbol before the digits", "note: sunflower!\n2024 ok", "note: " + r + "\n" + r + " ok"},
      {"digits at a line's end, a word after", "the meeting at 10:00\nWrote it", "the meeting at 10:00\nWrote it"},
      {"beside a dot", "note: Sunday.Harbor.\n61 ok", "note: " + r + "\n" + r + " ok"},
      {"a joiner after the cut", "note: Pinecone\n&Valley47 ok", "note: " + r + "\n" + r + " ok"},
      // The rest stands where the line goes on: at its start, or after an editor's number column.
      {"indented without a line number", "  note: Kilimanja\n  ro83 ok", "  note: Kilimanja\n  ro83 ok"},
      {"a second line in vim", "  1 abcd Heron\n    gate Kilim\n    anjaro83",
       "  1 abcd Heron\n    gate " + r + "\n    " + r},
      // The rest of a value a label took up to the cut: a piece of a word and its digits.
      {"a label's value cut", "smtp_password:\t\tWrenholl\now31 ok", "smtp_" + r + "\n" + r + " ok"},
      {"a label's value cut before five letters", "smtp_password:\t\tWrenh\nollow31 ok",
       "smtp_" + r + "\nollow31 ok"},
      {"a label's value cut before one digit", "smtp_password:\t\tWrenholl\now3 ok", "smtp_" + r + "\now3 ok"},
      {"a label's value cut before a capital", "smtp_password:\t\tWrenholl\nOw31 ok", "smtp_" + r + "\nOw31 ok"},
      {"a label's value cut before a joiner", "smtp_password:\t\tWrenholl\now-31 ok", "smtp_" + r + "\now-31 ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactor.redact(c.text).text, c.expected) << c.what;
}

// One name of each entry of the table of ordinary names, as it is written; and the same word
// made into a password's shape some other way, which is no known name.
TEST(OutboundMadePasswordsTest, EveryKnownOrdinaryNameLeavesWhole) {
  const std::vector<std::string> names = {
      // products, systems and their versions
      "Windows11", "Office365", "Ubuntu2404", "Debian12", "Fedora40", "Centos-10", "Alpine31",
      "Android14", "Iphone-15", "Galaxy23", "Pixel-10", "Macbook2019", "Firefox128", "Chrome126", "Chromium-126",
      "Thunderbird115", "Libreoffice24", "Openoffice41", "Kernel-61", "Linux61", "Gnome46", "Plasma-60",
      "Golang-12", "Kotlin20", "Swift-59", "Clang-17", "Postgres16", "Postgresql-15", "Mysql80", "Mariadb-11",
      "Redis72", "Openssl-30", "Openssh95", "Gnutls28", "Ncurses-65", "Readline82", "Sqlite-33", "Directx12",
      "Vulkan13", "Opengl-46", "Playstation55", "Nintendo64", "Cygwin32", "Mingw-64",
      "Darwin20", "Solaris-10", "System76", "Intel64", "Athlon64", "Power10", "Cortex-15",
      "Tegra234", "Exynos-5422", "Polaris11", "Quartz64", "Loongson-64", "Kunpeng920", "Fortran77", "Unicode-15",
      "Adobe-2006", "Foobar2000", "Debhelper-13", "Compat13", "Bullseye11", "Bookworm-12", "Trixie13", "Jammy22",
      "Noble-24",
      // architectures and encodings
      "Aarch64", "Armhf-32", "Armel-32", "Mipsel64", "Riscv-64", "Sparc64", "Latin-15", "Ascii-85",
      // algorithms, hashes, ciphers
      "Salsa20", "Chacha-20", "Blake-256", "Curve25519", "Ecdsa-384", "Argon21", "Scrypt-16",
      "Bcrypt12", "Pbkdf-2048", "Adler32", "Murmur-32", "Xxhash64", "Keccak256", "Whirlpool-512", "Twofish256",
      "Blowfish-448", "Camellia256", "Serpent-256", "Prime256", "Deflate64", "Btrfs-61", "Stribog512", "Spline36",
      "Checksums-Sha256", "Offset32", "Delta-88", "Scaled256", "Format-12",
      // months and seasons with a year or a day
      "January2026", "February-2026", "March2025", "April-24", "August2023", "September2026", "October-31",
      "November2022", "December25", "Quarter24", "Spring2026", "Summer-2025", "Autumn24",
      "Winter-2023",
      // numbered things
      "Build2291", "Sprint42", "Sprint-43", "Release-2291", "Chapter12", "Section-14", "Phase22", "Round-16",
      "Stage12", "Floor-12", "Track17", "Episode-14", "Season12", "Volume-13", "Issue4821", "Ticket-4821",
      "Figure13", "Table-12", "Slide17", "Lesson-14", "Milestone13", "Iteration-17", "Revision12", "Patch-15",
      "Draft12", "Group-14", "Column13", "Sheet-12", "Option14", "Example-13", "Question12", "Answer-12",
      "Exercise17", "Appendix-12", "Footnote12", "Terminal-15", "Platform93", "Flight-815", "Route66", "Suite-200",
      "Player12", "Guest-12", "Model-35", "Series70", "Generation-15", "Edition20",
      // names of code
      "Handler-32", "Decoder16", "Python311", "Version-20",
      // one thing's name
      "Catch-22", "Fortune-500", "Algol-60", "Times-12",
      // units and protocol words after their number
      "256-Bytes", "48Hours", "Minutes-15", "90Seconds", "100-Continue",
      // stems joined by a dot or an underscore
      "Sprint_Release_42", "Chapter.Section.12",
      // a digit for a word
      "Order2Cash", "Procure2Pay", "Quote2Cash", "Hire2Retire", "Record2Report", "Source2Pay", "Peer2Peer",
      "Back2Back", "Text2Speech", "Speech2Text"};
  const OutboundRedactor redactor;
  for (const std::string& name : names) {
    const std::string line = "on " + name + " now";
    EXPECT_EQ(redactor.redact(line).text, line) << name;
  }
  // A stem with a word the table lacks, a symbol, or a number before it is no known name.
  for (const std::string made : {"Windows-Lupine-42", "Sprint!42", "Lupine-Windows11", "Order2Cashew",
                                  "Windows11Lupine"}) {
    EXPECT_EQ(redactor.redact("on " + made + " now").text, "on " + r + " now") << made;
  }
}

// A file's sum after the word that shows it stays, however an echo line writes it; a value of
// the same hex after a word that shows no sum is taken.
TEST(OutboundMadePasswordsTest, ASumShownAsOneStaysInAnEchoLine) {
  const std::string sum = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const OutboundRedactor redactor;
  for (const std::string& kept : {"echo \"sha256:" + sum + "\" >> SUMS", "echo 'sha256 " + sum + "'",
                                  "echo sha256=" + sum, "echo (sha512: " + sum + ")", "echo [sha256 " + sum + "]",
                                  "echo `sha256 " + sum + "`", "echo {sha256=" + sum + "}"}) {
    EXPECT_EQ(redactor.redact(kept).text, kept);
  }
  for (const std::string& taken : {"echo \"token:" + sum + "\"", "echo token=" + sum, "echo \"token " + sum + "\"",
                                   "echo :" + sum}) {
    EXPECT_EQ(redactor.redact(taken).text.find(sum), std::string::npos) << taken;
  }
  const icu::UnicodeString glued = icu::UnicodeString::fromUTF8("sha256:" + sum);
  EXPECT_TRUE(redaction::isShownCommit(glued, {7, glued.length()}));
}

}  // namespace
}  // namespace orlume
