#include "OrlumeCore/Knowledge/NameTagger.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume {
namespace {

using Kind = EntityKind;
using Label = std::pair<EntityKind, std::string>;

std::set<Label> labelsOf(const std::vector<ExtractedEntity>& entities) {
  std::set<Label> labels;
  for (const ExtractedEntity& e : entities) labels.insert({e.kind, normalizeEntityName(e.name)});
  return labels;
}

// Names in no word list, found (or rightly not found) by what the text around them says.
TEST(NameTaggerEvidence, NamesOutsideTheListsByTheirCues) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      // A person's cue right before a full name; a colon may follow the cue.
      {"Lunch with Casimir Tollefsen on Friday", {{Kind::person, "casimir tollefsen"}}},
      {"cc: Tobiah Merriweather", {{Kind::person, "tobiah merriweather"}}},
      {"Thanks Tobiah Merriweather, noted", {{Kind::person, "tobiah merriweather"}}},
      {"approved by Casimir Tollefsen yesterday", {{Kind::person, "casimir tollefsen"}}},
      // A lone name only after a greeting or an address.
      {"Hi Casimir, the draft is attached", {{Kind::person, "casimir"}}},
      {"Lunch with Casimir on Friday", {}},
      // Fields of people at the start of a line, a handle, a mail address.
      {"From: Tobiah Merriweather <tobiah@example.org>",
       {{Kind::person, "tobiah merriweather"}}},
      {"Attendees: Casimir Tollefsen, Tobiah Merriweather",
       {{Kind::person, "casimir tollefsen"}, {Kind::person, "tobiah merriweather"}}},
      {"Subject: Brackenfeld Tollefsen review", {}},
      // A field of people ends where the field does: another field's label, a date or a time,
      // a column gap. A label is no name, nor a lone short word a window's edge cut.
      {"From: Ilse Vandermolen <ilse@pelican.example> Re: Pelican Ridge Fou",
       {{Kind::person, "ilse vandermolen"}}},
      {"From: Tobiah Merriweather <\u2026> Re: Quellan Ashgrove", {{Kind::person, "tobiah merriweather"}}},
      {"From: Tobiah Merriweather Subject: Quellan Ashgrove", {{Kind::person, "tobiah merriweather"}}},
      {"From: Tobiah Merriweather 12 Mar Quellan Ashgrove", {{Kind::person, "tobiah merriweather"}}},
      {"From: Tobiah Merriweather  Quellan Ashgrove", {{Kind::person, "tobiah merriweather"}}},
      {"Attendees:    Quellan Ashgrove", {{Kind::person, "quellan ashgrove"}}},
      {"Attendees: Quellan Ashgrove    Brackenfeld Tollefsen", {{Kind::person, "quellan ashgrove"}}},
      // A tab is a column gap as a run of spaces is, alone or beside a space; one before the
      // value only lines the value up.
      {"From: Tobiah Merriweather\tQuellan Ashgrove", {{Kind::person, "tobiah merriweather"}}},
      {"Attendees: Quellan Ashgrove\tBrackenfeld Tollefsen", {{Kind::person, "quellan ashgrove"}}},
      {"Cc: Casimir Tollefsen \tBrackenfeld Quellmark", {{Kind::person, "casimir tollefsen"}}},
      {"Attendees:\tQuellan Ashgrove", {{Kind::person, "quellan ashgrove"}}},
      {"Cc: Casimir Tollefsen, Tobiah Merriweather",
       {{Kind::person, "casimir tollefsen"}, {Kind::person, "tobiah merriweather"}}},
      {"To: Fou", {}},
      {"To: Tobiah", {{Kind::person, "tobiah"}}},
      // Brackets without an address say nothing of a person.
      {"Quellan Ashgrove <notes> arrived", {}},
      {"Casimir Tollefsen <draft>", {}},
      // Two names side by side, parted by a column gap of two spaces, are two names.
      {"Ada Lovelace  Grace Hopper", {{Kind::person, "ada lovelace"}, {Kind::person, "grace hopper"}}},
      {"Lunch with Casimir Tollefsen  Tobiah Merriweather", {{Kind::person, "casimir tollefsen"}}},
      {"ping @Casimir about the rollout", {{Kind::person, "casimir"}}},
      {"write to casimir@Tollefsen.example", {}},
      {"Reply from Quellan Ashgrove <q@example.net> arrived", {{Kind::person, "quellan ashgrove"}}},
      // An event after the name.
      {"Tobiah Merriweather is typing\u2026", {{Kind::person, "tobiah merriweather"}}},
      {"Casimir Tollefsen joined the channel", {{Kind::person, "casimir tollefsen"}}},
      // Chat speakers: after a time stamp on one line, or speaking on two lines.
      {"[09:14] Casimir Tollefsen: the build is green", {{Kind::person, "casimir tollefsen"}}},
      {"Casimir Tollefsen: shipping it\nTobiah Merriweather: nice\nCasimir Tollefsen: thanks",
       {{Kind::person, "casimir tollefsen"}}},
      // A field label followed by a value is no speaker.
      {"Process Backlog: waiting for transcription", {}},
      {"Process Backlog: 3 rows", {}},
      // An organisation word last; a place word last or a place cue first.
      {"Invoice from Halloran Freight attached", {{Kind::organization, "halloran freight"}}},
      {"Halloran Freight", {{Kind::organization, "halloran freight"}}},
      {"Parcel depot on Quillon Quay", {{Kind::place, "quillon quay"}}},
      {"we drove to Brackenridge on Sunday", {{Kind::place, "brackenridge"}}},
      // Joined by "and" to a name of a kind, a name of the same kind.
      {"Offices in Brackenridge and Thornwick", {{Kind::place, "brackenridge"}, {Kind::place, "thornwick"}}},
      {"Written by Casimir Tollefsen and Quellan Ashgrove",
       {{Kind::person, "casimir tollefsen"}, {Kind::person, "quellan ashgrove"}}},
      {"Casimir Tollefsen, Brackenridge", {}},
      // Words with capitals inside, interface words and everyday words are no name whatever the
      // cue; a listed name stays one though it is an everyday word.
      {"Open with QuickTime Player", {}},
      {"Sync with Product Marketing", {}},
      {"Compatible with Visual Studio Code", {}},
      {"Reported by Crash Reporter", {}},
      {"[10:42] Build Bot: deployment finished", {}},
      {"From: Online Banking <alerts@bank.example>", {}},
      {"Owner: Platform Team", {}},
      {"Dear Valued Customer,", {}},
      {"Hello World", {}},
      {"Lunch with Rose Quellmark", {{Kind::person, "rose quellmark"}}},
      // Without any evidence a capitalised pair names nothing.
      {"Casimir Tollefsen", {}},
      {"Process Backlog", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// A name repeated as a unit is the same name wherever the text, or an earlier text, gave it
// evidence; the names come back in text order.
TEST(NameTaggerEvidence, RepeatedNamesTakeTheKindFoundElsewhere) {
  const NameTagger tagger;
  const std::vector<ExtractedEntity> inText = tagger.tag("Casimir Tollefsen\nNotes for lunch with Casimir Tollefsen");
  ASSERT_EQ(inText.size(), 2u);
  EXPECT_EQ(inText[0], (ExtractedEntity{Kind::person, "Casimir Tollefsen", 0, 17}));
  EXPECT_EQ(inText[1], (ExtractedEntity{Kind::person, "Casimir Tollefsen", 39, 17}));

  std::vector<std::string> asked;
  const std::map<std::string, EntityKind> stored{{"casimir tollefsen", Kind::person},
                                                 {"brackenridge", Kind::place},
                                                 {"halloran", Kind::organization},
                                                 {"dark mode", Kind::place}};
  const KnownNameKind known = [&](std::string_view name) -> std::optional<EntityKind> {
    asked.emplace_back(name);
    const auto found = stored.find(std::string(name));
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(labelsOf(tagger.tag("Casimir Tollefsen", known)), (std::set<Label>{{Kind::person, "casimir tollefsen"}}));
  EXPECT_EQ(labelsOf(tagger.tag("Weather Brackenridge", known)), (std::set<Label>{{Kind::place, "brackenridge"}}));
  // Only runs without evidence of their own are asked about, whole first.
  asked.clear();
  EXPECT_EQ(labelsOf(tagger.tag("Ada Lovelace saw Quellan Ashgrove", known)), (std::set<Label>{{Kind::person, "ada lovelace"}}));
  // Then its first word alone: a person known by a lone given name may be seen with the rest of it.
  EXPECT_EQ(asked, (std::vector<std::string>{"quellan ashgrove", "ashgrove", "quellan"}));
  // Everyday words are never asked about, so a stored mistake cannot spread through them.
  asked.clear();
  EXPECT_TRUE(tagger.tag("Dark Mode", known).empty());
  EXPECT_TRUE(asked.empty());
}

// A piece of a word that a window's edge or the screen's edge cut, marked so by the recogniser
// on its cut side ("|" below), is no name nor part of one, whatever cue stands by it; the whole
// words beside it are still found. Unmarked, each piece is read as (part of) a name.
TEST(NameTaggerCutWords, APieceOfAWordAnEdgeCutIsNoNameNorPartOfOne) {
  const std::map<std::string, EntityKind> stored{{"quellma", Kind::person}, {"ravensc", Kind::organization}};
  const KnownNameKind known = [&](std::string_view name) -> std::optional<EntityKind> {
    const auto found = stored.find(std::string(name));
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
  const struct {
    const char* text;
    const char* piece;  // what the edge left of the word, in lower case
    std::set<Label> expected;
  } cases[] = {
      {"Hi Wexcomb|, the draft is attached", "wexcomb", {}},
      {"Cc: Brannag|", "brannag", {}},
      {"@Brannag|\tfixed the build", "brannag", {}},
      {"[10:42] Tobiah Ottersl|: ok", "ottersl", {}},
      {"From: Casimir Tollef|", "tollef", {{Kind::person, "casimir"}}},
      {"Minutes sent by Greta Vanderm|\tQuerying the cache", "vanderm", {{Kind::person, "greta"}}},
      {"Dr. Nora\nWhitf|", "whitf", {{Kind::person, "nora"}}},
      {"Thanks Tobiah Merriw|, noted", "merriw", {{Kind::person, "tobiah"}}},
      // Cut at its start: the rest of a word from its capital inside ("MacGillivray").
      {"|Gillivray said the build is green", "gillivray", {}},
      {"Greta Vandermolen\t|Hollowell said so", "hollowell", {{Kind::person, "greta vandermolen"}}},
      {"We flew to Lima| last week", "lima", {}},
      {"We flew to |Lima last week", "lima", {}},
      // Known from earlier texts by the piece alone.
      {"Quellma|", "quellma", {}},
      {"Ravensc|\tstatus", "ravensc", {}},
  };
  const NameTagger tagger;
  const auto marked = [](std::string text, std::string_view mark) {
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at)) text.replace(at, 1, mark), at += mark.size();
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(labelsOf(tagger.tag(marked(c.text, kCutWordMarkUtf8), known)), c.expected);
    bool named = false;
    for (const auto& [kind, name] : labelsOf(tagger.tag(marked(c.text, ""), known))) {
      named = named || name.find(c.piece) != std::string::npos;
    }
    EXPECT_TRUE(named) << "the case needs a piece read as a name when it is not marked";
  }
}

// "ping Ysolde|" with "Brannigan" under the window whose edge stands after the name: the break
// is a column break, not a cut inside the word, and the lone given name became a person of its
// own. A one-word person's name right before a column break names nobody, as a cut word does;
// longer names, handles, and a name whose window lies over the next one (its word cut at the
// start) are whole.
TEST(NameTaggerCutWords, ALoneNameAtAColumnBreakIsAsUncertainAsACutOne) {
  const std::string cut(kCutWordMarkUtf8);
  const struct {
    std::string text;
    std::set<Label> expected;
  } cases[] = {
      {"ping Ysolde\tload 74", {}},
      {"ping Ysolde \t load 74", {}},
      {"ping Ysolde\t", {}},
      {"Hi Casimir\tQuellan", {}},
      {"Cc: Tobiah\tRe: budget", {}},
      {"ping Ysolde, load 74", {{Kind::person, "ysolde"}}},
      {"ping Ysolde\nload 74", {{Kind::person, "ysolde"}}},
      {"ping Ysolde Brannigan\tload 74", {{Kind::person, "ysolde brannigan"}}},
      {"@Ysolde\tfixed the build", {{Kind::person, "ysolde"}}},
      {"ping Ysolde\t" + cut + "Hollowell said so", {{Kind::person, "ysolde"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// A name cut by a window's edge, read together with the next window's time, date or number as
// one word ("Lindqv" and "14:02" as "Lindqv14"), became a person of its own beside the whole
// name. A word that glues letters to digits, misread or not, is no word of a person's name: the
// name ends before it, and a lone name word before it is as uncertain as one at a column break.
// Digits apart from a name leave it whole, and an organisation's words may hold such a word.
TEST(NameTaggerCutWords, AWordGluingLettersToDigitsIsNoWordOfAPersonsName) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      // Cut names followed by a time, a date, a number.
      {"Perpetua Lindqvist joined the call\nwith Perpetua Lindqy14:02", {{Kind::person, "perpetua lindqvist"}}},
      {"Meeting with Perpetua Lindqv14:02", {}},
      {"Cc: Tobiah Merriw12.03.2026", {}},
      {"Hi Anna Berg14 see you", {}},
      {"Dr. Greta Vanderm4 said so", {}},
      {"Anna Maria Lindqv8 joined", {{Kind::person, "anna maria"}}},
      {"[10:42] Tobiah Ottersl2026: ok", {}},
      {"Anna van Lindqv1st joined", {{Kind::person, "anna"}}},
      {"Anna Maria Lindqv1st joined", {{Kind::person, "anna maria"}}},
      {"14:02Perpetua Lindqvist said so", {{Kind::person, "lindqvist"}}},
      // Names with digits nearby but apart.
      {"Meeting with Anna Berg 14:02", {{Kind::person, "anna berg"}}},
      {"Anna Berg\t14:02", {{Kind::person, "anna berg"}}},
      {"Perpetua Lindqvist, 12.03.2026", {{Kind::person, "perpetua lindqvist"}}},
      {"Cc: Anna Berg 3 files", {{Kind::person, "anna berg"}}},
      {"Hi Anna, Lindqv14 is next", {{Kind::person, "anna"}}},
      {"Hi Anna mp3 files attached", {{Kind::person, "anna"}}},
      // Words of letters and digits that are no names.
      {"Hi C3po, the build is green", {}},
      {"Hi R2D2, the build is green", {}},
      {"with Kx9b Qarrow", {}},
      // An organisation's name may hold one.
      {"A deal with Go2Market Partners", {{Kind::organization, "go2market partners"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
  // Known as a person by the first word alone, the glued run is still no fuller name of theirs.
  const KnownNameKind known = [](std::string_view name) -> std::optional<EntityKind> {
    if (name == "perpetua") return Kind::person;
    return std::nullopt;
  };
  EXPECT_EQ(labelsOf(tagger.tag("Perpetua Lindqy14:02", known)), std::set<Label>{});
  EXPECT_EQ(labelsOf(tagger.tag("Perpetua Lindqvist", known)), (std::set<Label>{{Kind::person, "perpetua lindqvist"}}));
}

// A person stored under a lone given name, seen with the rest of the name and no other evidence
// (a label of a settings window read over accessibility): the whole run is that person, so the
// store can take the full name. In the same text, a lone name found by its cue does the same.
TEST(NameTaggerEvidence, ARunStartingWithAKnownLoneNameIsThatPersonsFullName) {
  const std::map<std::string, EntityKind> stored{{"ysolde", Kind::person}, {"quarrow", Kind::place}};
  const KnownNameKind known = [&](std::string_view name) -> std::optional<EntityKind> {
    const auto found = stored.find(std::string(name));
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Ysolde Brannigan", {{Kind::person, "ysolde brannigan"}}},
      {"Ysolde Maren Brannigan", {{Kind::person, "ysolde maren brannigan"}}},
      {"Ysolde", {{Kind::person, "ysolde"}}},
      {"Quellan Brannigan", {}},
      {"Quarrow Brannigan", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text, known)), c.expected) << c.text;
  EXPECT_EQ(labelsOf(tagger.tag("Hi Quellan, see below\nQuellan Brannigan")),
            (std::set<Label>{{Kind::person, "quellan"}, {Kind::person, "quellan brannigan"}}));
}

// People who speak in a chat, as the common chat programs lay a conversation out: "Name:
// message", "<Name> message" (internet relay chats), a header line with the name and the
// message's time above the message (team chats), or the name alone above its message (matrix
// clients). A name in no list with a time is a person; one without a time, or of a single word
// (which a calendar's entry or a heading may be as well), once it speaks on two lines; a single
// word before a colon without a time is too often a label ("Todo:") to be anyone.
TEST(NameTaggerChat, PeopleWhoSpeakInAChatAreFoundInEachLayout) {
  const struct {
    const char* layout;
    std::string text;
    std::set<Label> expected;
  } cases[] = {
      {"colon, two words, two lines",
       "Oskarine Thulberg: is the build green?\nBrannoch Velde: yes\nOskarine Thulberg: shipping it",
       {{Kind::person, "oskarine thulberg"}}},
      {"colon with times, one word, two lines each",
       "10:42 Wendeline: is the build green?\n10:43 Quillon: yes, since noon\n10:44 Wendeline: shipping it\n"
       "10:45 Quillon: go",
       {{Kind::person, "wendeline"}, {Kind::person, "quillon"}}},
      {"colon with times, one word, one line", "[10:42] Wendeline: green?\n[10:43] Quillon: yes\n[10:44] Wendeline: ok",
       {{Kind::person, "wendeline"}}},
      {"irc", "<Wendeline> are we shipping today?\n<Quillon> not before the review\n<Wendeline> fine\n<Quillon> ok",
       {{Kind::person, "wendeline"}, {Kind::person, "quillon"}}},
      {"irc with times", "[10:42] <Wendeline> hi all\n[10:43] <Wendeline> anyone?\n[10:44] <Quillon> here",
       {{Kind::person, "wendeline"}}},
      {"irc, two-word name", "[10:42] <Oskarine Thulberg> hi\n[10:43] <Oskarine Thulberg> anyone?",
       {{Kind::person, "oskarine thulberg"}}},
      {"team chat header, spaces", "Oskarine Thulberg  10:42 AM\nShipping the build now\nBrannoch Velde  10:44 AM\nthanks!",
       {{Kind::person, "oskarine thulberg"}, {Kind::person, "brannoch velde"}}},
      {"team chat header, column gap", "Oskarine Thulberg\t10:42 AM\nShipping the build now",
       {{Kind::person, "oskarine thulberg"}}},
      {"team chat header, one space, 24 hours", "Oskarine Thulberg 14:05\nHallo zusammen, der Build ist gr\u00fcn",
       {{Kind::person, "oskarine thulberg"}}},
      {"team chat header after a dash", "Oskarine Thulberg \u2014 10:42\nthe build is green",
       {{Kind::person, "oskarine thulberg"}}},
      {"team chat, one-word names", "Wendeline  10:42 AM\nfirst\nQuillon  10:43 AM\nsecond\nWendeline  10:44 AM\nthird",
       {{Kind::person, "wendeline"}}},
      // A listed given name at a header's column gap is the speaker, not a name a window cut.
      {"team chat, listed given name", "Frida\t10:42 AM\nlunch at noon?", {{Kind::person, "frida"}}},
      {"matrix, name above message",
       "Oskarine Thulberg\nthe build is green\nBrannoch Velde\nshipping it\nOskarine Thulberg\ngreat, thanks",
       {{Kind::person, "oskarine thulberg"}}},
      // Not chats: a calendar's entry, a field's label, everyday words, a heading with no
      // message under it, markup.
      {"calendar entry", "Kestrelwood\t10:00 AM\nRoom 4", {}},
      {"everyday words with a time", "Quarterly Planning 10:00 AM\nRoom 4\nQuarterly Planning 11:00 AM\nRoom 5", {}},
      {"field labels", "Status: green\nOwner: none\nStatus: red", {}},
      {"a header at the end", "Oskarine Thulberg  10:42 AM", {}},
      {"markup", "<Button> Save\n<Button> Cancel", {}},
      {"one word before a colon, no time", "Wendeline: is the build green?\nQuillon: yes\nWendeline: ok", {}},
      {"mail fields", "Cc: the team\nBcc: finance\nCc: legal\nBcc: audit", {}},
      {"log lines", "Warning: disk almost full\nError: cannot write\nWarning: retrying\nError: gave up", {}},
      {"notes", "Todo: call the bank\nNote: bring the keys\nTodo: pay rent\nNote: lock up", {}},
      {"product labels", "Kubernetes: 1.29 running\nGrafana: up\nKubernetes: upgrade due\nGrafana: ok", {}},
      {"type parameters", "<T> void swap(T& a, T& b);\n<Key> lookup by key\n<Key> again", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.layout << ": " << c.text;
}

// "Friday" cut where two windows overlap read "Frida", a listed given name, and became a person;
// "by" before it was taken for a person's cue. A one-word name that is the start of a weekday's
// or a month's name (in any of the languages the lists hold), at the end of its line or at a
// column break where a window's edge may hide the rest, names no one and nowhere where dates are
// written around it, whatever cue stands before it but a greeting; another place in the line,
// a second word, or no date around leave it a name.
TEST(NameTaggerCutWords, TheStartOfAWeekdayOrMonthAtAnEdgeAmongDatesIsNoName) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Wednesday 11\tThursday 12\tFrida", {}},
      {"Due Frida\n3 tasks left", {}},
      {"Standup moved to Frida\nMonday is full", {}},
      {"Abgabe bis Jun\n12 Aufgaben offen", {}},        // German "Juni"
      {"Rendez-vous Sam\n14 h, salle 3", {}},           // French "samedi"
      {"Mi 12.\tDo 13.\nAbgabe Sam", {}},              // German "Samstag"
      // A day's column of a calendar, its header cut: alone on its line as a chat's speaker
      // would be, but among times.
      {"Thursday\nStandup 9:30\nFrida\nReview 10:00", {}},
      {"Review due by Frida\n3 tasks left", {}},
      {"Lunch with Frida\nsee you Monday", {}},
      {"Cc: Frida\t12 files", {}},
      {"Conference in Septem\tdeploy finished", {}},   // a window's edge, no date in sight
      {"Release in Septemb\n2026 roadmap", {}},
      {"Umzug in Septem\n12 Kisten", {}},              // German "September"
      {"Hi Frida\nMonday works for me", {{Kind::person, "frida"}}},
      {"Course 6.034 | MIT", {{Kind::organization, "mit"}}},  // German "Mittwoch", but an acronym
      {"Frida sent the Monday report", {{Kind::person, "frida"}}},
      {"Frida Kahlo\tMonday 12", {{Kind::person, "frida kahlo"}}},
      {"Thanks,\nMarc", {{Kind::person, "marc"}}},
      {"See you soon\n\nBest,\nFrida", {{Kind::person, "frida"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// Pieces of words the tagger can tell without a cut-word mark: a word a narrow window wrapped,
// its start at a line's end and its rest opening the next line; a word holding a "_" (a text
// cursor after a word still being typed, an identifier); a capitalised word of Latin letters
// without a vowel that no list knows (a sliver of a word, a key or an icon read as letters). Each
// names nobody and nowhere, for places as for people, and is no part of a name; the whole words
// beside it, and words of the same shapes that are whole, still name.
TEST(NameTaggerCutWords, APieceOfAWordNamesNobodyAndNowhere) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      // Wrapped by a narrow terminal, with no date around to tell a month.
      {"Our conference in Septemb\ner, see the notes", {}},
      {"The office in Washing\nton is closed", {}},
      {"Wir treffen uns in Z\u00fcr\nich am Montag", {}},
      {"Hi Christo\npher, the notes are in", {}},
      {"Dinner with Ingrid\nand the team", {{Kind::person, "ingrid"}}},
      {"Lunch with Anna Mart\nin the hall", {{Kind::person, "anna mart"}}},
      // Full rows of a terminal, of one length, wrap whatever stands at their end.
      {"Reviewed by Ingrid Salton\nstall and sent to Paris b\ny noon",
       {{Kind::person, "ingrid"}, {Kind::place, "paris"}}},
      {"Cc: Tobiah Merriweathe\nr, Casimir Tollefsen a\nnd the whole team", {{Kind::person, "tobiah"}}},
      {"The office in Lis\nbon moved to Opor\nto in the spring", {}},
      // A line of a length no line near it has is not told from a line wrapped at a space.
      {"Reviewed by Ingrid Salton\nstall and sent on\nto Paris", {{Kind::person, "ingrid salton"}, {Kind::place, "paris"}}},
      {"The office in Paris\nis closed", {{Kind::place, "paris"}}},
      {"Weather in Oslo\nrain all day", {{Kind::place, "oslo"}}},
      // A cursor after a name still being typed; an identifier.
      {"Oleg Varly_", {{Kind::person, "oleg"}}},
      {"Hi Casimir_", {}},
      {"assigned by Maria_Lopez yesterday", {}},
      {"Oleg Varlamov", {{Kind::person, "oleg varlamov"}}},
      // No vowel: pieces, and listed words that are whole.
      {"Matteo Bt", {{Kind::person, "matteo"}}},
      {"Wi-Fi key: Ll Harbour", {}},
      {"We met in Ll Harbour", {}},
      {"with Brkd Tollefsen", {}},
      {"Kenneth Ng said so", {{Kind::person, "kenneth ng"}}},
      {"Dr Whitfield said so", {{Kind::person, "whitfield"}}},
      {"Lunch in St Albans", {{Kind::place, "st albans"}}},
      {"Flights to Ft Lauderdale", {{Kind::place, "ft lauderdale"}}},
      {"Signed by Cpl Brannagh", {{Kind::person, "brannagh"}}},
      {"Lunch in Cwm Rhondda", {{Kind::place, "cwm rhondda"}}},
      {"Hi \u00d8rn, see you", {{Kind::person, "\u00f8rn"}}},
      {"Cc: \u0414\u043c\u0438\u0442\u0440\u0438\u0439 \u0421\u043c\u0438\u0440\u043d\u043e\u0432",
       {{Kind::person, "\u0434\u043c\u0438\u0442\u0440\u0438\u0439 \u0441\u043c\u0438\u0440\u043d\u043e\u0432"}}},
      // An icon read as marks and letters; numbered points and brackets that close are writing.
      {"=) Neil\tNotes \u2014 Text Editor", {}},
      {"|] Neil", {}},
      {"Files\n:) Paris", {}},
      {"1) Neil\n2) Ingrid", {{Kind::person, "neil"}, {Kind::person, "ingrid"}}},
      {"(Neil) is away", {{Kind::person, "neil"}}},
      {"- Neil\n- Ingrid", {{Kind::person, "neil"}, {Kind::person, "ingrid"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// "Credentials" and "Entry", a dialog's tab and field read over accessibility, were made people.
// One word that stands as an interface's label (a line of its own, a word before a colon, a cell
// of a row set apart by column gaps) names no one, however it was found (here: a person stored
// before), unless the lists know it as a given name or the same text names it with evidence.
TEST(NameTaggerLabels, AWordThatLabelsAnInterfaceNamesNoOne) {
  const KnownNameKind known = [](std::string_view name) -> std::optional<EntityKind> {
    if (name == "kestrelwood" || name == "ingrid") return Kind::person;
    return std::nullopt;
  };
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      // Labels: its own line among others (elements of an accessibility walk), a field, a tab
      // among tabs on either side.
      {"Passwords and Keys\nKestrelwood\nGeneral", {}},
      {"Kestrelwood\n\nGeneral", {}},
      {"Settings\r\n  Kestrelwood  ", {}},
      {"Kestrelwood: enabled", {}},
      {"General  Kestrelwood  Advanced", {}},
      {"General  Kestrelwood", {}},
      {"Kestrelwood  Advanced", {}},
      {"Kestrelwood\tAdvanced", {}},
      {"General\tKestrelwood", {}},
      // Not labels: a text of that word alone, one space beside it on either side, a possessive,
      // a sentence, a verb after it.
      {"Kestrelwood", {{Kind::person, "kestrelwood"}}},
      {"  Kestrelwood  \n", {{Kind::person, "kestrelwood"}}},
      {"Lunch with Kestrelwood today", {{Kind::person, "kestrelwood"}}},
      {"General Kestrelwood  Advanced", {{Kind::person, "kestrelwood"}}},
      {"See  Kestrelwood today", {{Kind::person, "kestrelwood"}}},
      {"Kestrelwood's notes\nGeneral", {{Kind::person, "kestrelwood"}}},
      {"General\nKestrelwood's\nAdvanced", {{Kind::person, "kestrelwood"}}},
      {"\n  \nKestrelwood", {{Kind::person, "kestrelwood"}}},
      {"[10:42] Kestrelwood: hi", {{Kind::person, "kestrelwood"}}},
      {"Kestrelwood said so", {{Kind::person, "kestrelwood"}}},
      // Everyday words before a verb are no one: an interface's list of what happened.
      {"Entry added\nCredentials shared", {}},
      {"Quellan added a comment", {{Kind::person, "quellan"}}},
      {"J. Quellan said so", {{Kind::person, "j. quellan"}}},
      // A listed given name stays a person on its own line; so does a word the text names so.
      {"Ingrid", {{Kind::person, "ingrid"}}},
      {"Ingrid: on my way", {{Kind::person, "ingrid"}}},
      {"Hi Quellan, see below\nQuellan\nnotes", {{Kind::person, "quellan"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text, known)), c.expected) << c.text;
  // Every mention of a name the text speaks of is kept, labels included.
  EXPECT_EQ(tagger.tag("Hi Quellan, see below\nQuellan\nnotes").size(), 2u);
}

// "Hanne Park" after "Owner:" was made a place by its last word. In a field of people (in the
// languages the lists hold, the value on the label's line or alone on the next) a run ending in a
// place's last word is a person's name when the words before it are shaped like a name; a place's
// first word, or everyday words before the last, still make a place, as do fields of no people.
TEST(NameTaggerFields, ANameAfterARoleLabelIsAPersonNotAPlace) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Owner: Hanne Park", {{Kind::person, "hanne park"}}},
      {"Owner:\nHanne Park", {{Kind::person, "hanne park"}}},
      {"Owner:  \r\nHanne Park", {{Kind::person, "hanne park"}}},
      {"Author: Quellan Hanne Park", {{Kind::person, "quellan hanne park"}}},
      {"Reviewer: Tobiah Ashgrove Street", {{Kind::person, "tobiah ashgrove street"}}},
      {"Eier: Hanne Park", {{Kind::person, "hanne park"}}},
      {"Propri\u00e9taire: Hanne Park", {{Kind::person, "hanne park"}}},
      {"Zugewiesen an: Hanne Park", {{Kind::person, "hanne park"}}},
      {"Absender: Quellan Ashgrove", {{Kind::person, "quellan ashgrove"}}},
      {"Remitente:\nQuellan Ashgrove", {{Kind::person, "quellan ashgrove"}}},
      // (the form's label line below others)
      {"Ticket 4821 checkout\nOwner: Hanne Park", {{Kind::person, "hanne park"}}},
      {"Ticket 4821 checkout\nOwner:\nHanne Park", {{Kind::person, "hanne park"}}},
      {"Estado: abierto\nRemitente:\nQuellan Ashgrove", {{Kind::person, "quellan ashgrove"}}},
      // Four words are past a name's run here; a place's first word; everyday words before the
      // last; a field of no people; no field; a label line with more after its colon.
      {"Owner: Quellan Brisco Hanne Park", {{Kind::place, "quellan brisco hanne park"}}},
      {"Owner: Lake Quarrow", {{Kind::place, "lake quarrow"}}},
      {"To: Central Station", {{Kind::place, "central station"}}},
      {"Subject: Hanne Park", {{Kind::place, "hanne park"}}},
      {"We met in Hanne Park", {{Kind::place, "hanne park"}}},
      {"Subject:\nHanne Park", {{Kind::place, "hanne park"}}},
      {"Owner: none\nHanne Park", {{Kind::place, "hanne park"}}},
      {"Owner:\n\nHanne Park", {{Kind::place, "hanne park"}}},
      {"Owner: Park", {}},
      {"Owner:\nsee Hanne Park", {{Kind::place, "hanne park"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// Mail headers, tickets and forms label their fields of people in the user's language: each label
// makes the name after it (in no word list, so nothing else would) a person's, on its line or on
// the next; a field of no people does not.
TEST(NameTaggerFields, ARoleLabelInEachLanguageMakesItsValueAPerson) {
  const char* labels[] = {
      // German
      "Von", "An", "Absender", "Empf\u00e4nger", "Autor", "Verfasser", "Besitzer", "Eigent\u00fcmer", "Zugewiesen an",
      "Bearbeiter", "Pr\u00fcfer", "Teilnehmer",
      // French
      "De", "\u00c0", "Exp\u00e9diteur", "Destinataire", "Auteur", "Propri\u00e9taire", "Assign\u00e9 \u00e0",
      "Responsable", "Relecteur",
      // Spanish and Portuguese
      "Para", "Remitente", "Destinatario", "Propietario", "Asignado a", "Revisor", "Remetente", "Propriet\u00e1rio",
      "Atribu\u00eddo a",
      // Italian
      "Da", "Mittente", "Autore", "Proprietario", "Assegnato a", "Revisore", "Partecipanti",
      // Dutch
      "Aan", "Afzender", "Ontvanger", "Eigenaar", "Toegewezen aan",
      // Norwegian, Danish, Swedish
      "Fra", "Til", "Fr\u00e5n", "Till", "Avsender", "Afsender", "Avs\u00e4ndare", "Mottaker", "Modtager", "Mottagare",
      "Forfatter", "F\u00f6rfattare", "Eier", "Ejer", "\u00c4gare", "Tildelt", "Tilldelad", "Ansvarlig", "Ansvarig",
      "Deltakere", "Deltagere", "Deltagare",
  };
  const NameTagger tagger;
  const std::set<Label> person{{Kind::person, "quellan ashgrove"}};
  for (const std::string label : labels) {
    EXPECT_EQ(labelsOf(tagger.tag(label + ": Quellan Ashgrove")), person) << label;
    EXPECT_EQ(labelsOf(tagger.tag(label + ":\nQuellan Ashgrove")), person) << label;
  }
  EXPECT_TRUE(tagger.tag("Notiz: Quellan Ashgrove").empty());
  EXPECT_TRUE(tagger.tag("Betreff:\nQuellan Ashgrove").empty());
}

// Two chat authors of four and five "Name: message" lines were no person: a lone word before a
// colon is too often a label. One that heads three lines or more where another speaks too is an
// author; two lines, or a word that talks only to itself, or values that are no messages, are not.
TEST(NameTaggerChat, AnAuthorHeadingSeveralLinesOfAConversationIsAPerson) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Wendeline: is it green?\nQuillon: yes\nWendeline: shipping\nQuillon: ok\nWendeline: done",
       {{Kind::person, "wendeline"}}},
      {"Wendeline: a\nQuillon: b\nWendeline: c\nQuillon: d\nWendeline: e\nQuillon: f\nWendeline: g",
       {{Kind::person, "wendeline"}, {Kind::person, "quillon"}}},
      {"Wendeline: is it green?\nOskarine Thulberg: yes\nWendeline: shipping\nWendeline: done",
       {{Kind::person, "wendeline"}}},
      {"Wendeline: one\nWendeline: two\nWendeline: three", {}},
      {"Wendeline: a\nQuillon: b\nWendeline: c\nQuillon: d", {}},
      {"Kubernetes: 1.29\nGrafana: up\nKubernetes: 1.30\nGrafana: up\nKubernetes: 1.31", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
  // Each line an author heads is a mention.
  EXPECT_EQ(tagger.tag(cases[0].text).size(), 3u);
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// "lngrid Solberg" (a small l read for the capital I) named no one, where the people known held
// Ingrid Solberg. A name word that recognition read in the other case, or with a digit for a
// letter, at its start or inside it ("lngrid", "0skarine", "ThuIberg", "J0rund"), is a name's
// word where the people known take the run for one of theirs; the store's answer stands in for
// them here. A misread word alone, one read right as an everyday word ("lnto"), or a run the
// people known do not take for a person names no one, and the words around it are told as before.
TEST(NameTaggerMisreadings, ANameWordMisreadInItsLettersCaseIsAKnownPersonsName) {
  const std::set<std::string> people{"lngrid solberg",    "tobiah thuiberg", "0skarine thulberg", "quellan j0rund",
                                     "1sak ashgrove",     "oskarine vey",    "tobiah so1berg",    "lnto solberg",
                                     "lngrid",            "quellan ashgrovei", "zilke brisco",      "caelin brisco",
                                     "solvei brisco",     "vebjorn brisco",  "wenche brisco",     "xiomara brisco",
                                     "quellan brisco lngrid solberg"};
  const KnownNameKind known = [&](std::string_view name) -> std::optional<EntityKind> {
    if (name == "wtrid ashgrove") return Kind::place;
    if (people.contains(std::string(name))) return Kind::person;
    return std::nullopt;
  };
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      // Shapes of a small letter or a digit for the capital a name opens with, first word or last.
      {"lngrid Solberg signed the safety form on Wednesday.", {{Kind::person, "lngrid solberg"}}},
      {"Notes from 0skarine Thulberg", {{Kind::person, "0skarine thulberg"}}},
      {"1sak Ashgrove approved it", {{Kind::person, "1sak ashgrove"}}},
      {"then oskarine Vey left", {{Kind::person, "oskarine vey"}}},
      {"zilke Brisco", {{Kind::person, "zilke brisco"}}},
      {"caelin Brisco", {{Kind::person, "caelin brisco"}}},
      {"solvei Brisco", {{Kind::person, "solvei brisco"}}},
      {"vebjorn Brisco", {{Kind::person, "vebjorn brisco"}}},
      {"wenche Brisco", {{Kind::person, "wenche brisco"}}},
      {"xiomara Brisco", {{Kind::person, "xiomara brisco"}}},
      // Four words at most, the longest run known first.
      {"Quellan Brisco lngrid Solberg signed", {{Kind::person, "quellan brisco lngrid solberg"}}},
      {"Quellan Brisco Tobiah lngrid Solberg", {{Kind::person, "lngrid solberg"}}},
      // A capital I or a digit for a small letter inside the word, in its middle or at its end.
      {"Tobiah ThuIberg reviewed it", {{Kind::person, "tobiah thuiberg"}}},
      {"Tobiah So1berg reviewed it", {{Kind::person, "tobiah so1berg"}}},
      {"Quellan J0rund reviewed it", {{Kind::person, "quellan j0rund"}}},
      {"Quellan AshgroveI reviewed it", {{Kind::person, "quellan ashgrovei"}}},
      // The words around the misread run are told as written.
      {"Nora Whitfield met lngrid Solberg", {{Kind::person, "nora whitfield"}, {Kind::person, "lngrid solberg"}}},
      {"Thanks lngrid Solberg", {{Kind::person, "lngrid solberg"}}},
      // No person known by the run, or a place known by it: no one, and the rest as before.
      {"lngrid Halvorsen signed the form", {}},
      {"Nora Whitfield met lngrid Halvorsen", {{Kind::person, "nora whitfield"}}},
      {"Ingrid lvarsen signed", {{Kind::person, "ingrid"}}},
      {"wtrid Ashgrove signed", {}},
      // A misread word alone; one that read right is an everyday word ("Into"); two letters.
      {"lngrid signed", {}},
      {"lnto Solberg", {}},
      {"lt Solberg", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text, known)), c.expected) << c.text;
  // With no one known, a misread run names no one and breaks no name before it.
  EXPECT_EQ(labelsOf(tagger.tag("lngrid Solberg signed the form")), std::set<Label>{});
  EXPECT_EQ(labelsOf(tagger.tag("Nora Whitfield\nlngrid Solberg signed")), (std::set<Label>{{Kind::person, "nora whitfield"}}));
  // The name is as written, where it stands.
  const std::vector<ExtractedEntity> found = tagger.tag("Ask lngrid Solberg", known);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (ExtractedEntity{Kind::person, "lngrid Solberg", 4, 14}));
}

// "Owner: Hanne Park" made a person, and "goes to Hanne Park for signature" a place. A run that
// only a place's last word makes a place, its other words shaped like a name, is the person of
// that name where the same text shows one, or the people known hold one; without either it
// stays a place, and a place's first word or everyday words before the last still make a place.
TEST(NameTaggerFields, ANameThePeopleKnowIsAPersonWhereOnlyItsLastWordSaysPlace) {
  const std::map<std::string, EntityKind> stored{{"hanne park", Kind::person},     {"lake quarrow", Kind::person},
                                                 {"central station", Kind::person}, {"ellery dale", Kind::place},
                                                 {"tobiah ashgrove street", Kind::person}};
  const KnownNameKind known = [&](std::string_view name) -> std::optional<EntityKind> {
    const auto found = stored.find(std::string(name));
    if (found == stored.end()) return std::nullopt;
    return found->second;
  };
  const struct {
    const char* text;
    bool withKnown;
    std::set<Label> expected;
  } cases[] = {
      {"The form goes to Hanne Park for signature", true, {{Kind::person, "hanne park"}}},
      {"We met in Hanne Park", true, {{Kind::person, "hanne park"}}},
      {"Dinner at Tobiah Ashgrove Street", true, {{Kind::person, "tobiah ashgrove street"}}},
      {"The form goes to Hanne Park for signature", false, {{Kind::place, "hanne park"}}},
      {"We met in Hanne Park", false, {{Kind::place, "hanne park"}}},
      {"Walks in Ellery Dale", true, {{Kind::place, "ellery dale"}}},
      {"Walks in Quellan Dale", true, {{Kind::place, "quellan dale"}}},
      {"Hotels by Lake Quarrow", true, {{Kind::place, "lake quarrow"}}},
      {"Meet at Central Station", true, {{Kind::place, "central station"}}},
      // The same text shows the person, before the mention or after it.
      {"Owner: Hanne Park\nThe form goes to Hanne Park for signature", false, {{Kind::person, "hanne park"}}},
      {"The form goes to Hanne Park for signature\nOwner: Hanne Park", false, {{Kind::person, "hanne park"}}},
      {"Owner: Hanne Park\nWalks in Quellan Park", false, {{Kind::person, "hanne park"}, {Kind::place, "quellan park"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) {
    EXPECT_EQ(labelsOf(tagger.tag(c.text, c.withKnown ? known : KnownNameKind{})), c.expected) << c.text;
  }
  // Each mention is the person's.
  const std::vector<ExtractedEntity> found = tagger.tag("Owner: Hanne Park\nThe form goes to Hanne Park for signature");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (ExtractedEntity{Kind::person, "Hanne Park", 7, 10}));
  EXPECT_EQ(found[1], (ExtractedEntity{Kind::person, "Hanne Park", 35, 10}));
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// "Lrwxrwxrwx" of "lrwxrwxrwx 1 root root 7 ... bin -> usr/bin" was made a person mentioned 45
// times: once stored, every listing named it again. A word no language says as a name (a listing's
// mode column of any file type, letters repeating one group, consonants with no vowel) is a piece,
// however it was read and wherever it stands, even where a person of that name is known; names
// with few vowels that languages do say stay names.
TEST(NameTaggerShapes, AWordNoLanguageSaysAsANameNamesNoOne) {
  const KnownNameKind known = [](std::string_view name) -> std::optional<EntityKind> {
    static const std::set<std::string, std::less<>> stored = {
        "lrwxrwxrwx", "drwxr-xr-x", "crw-rw----", "brw-rw----", "prw-r--r--", "srwxrwxrwx", "rw-r",
        "irwxrwxrwx", "rwxr-xr-x", "rwxrwx", "lalala", "trwxr-xr-x", "lrwxrwxrwx root", "lrwx", "drwx", "srwx",
        "s", "rwx"};
    if (stored.contains(name)) return EntityKind::person;
    return std::nullopt;
  };
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      // Every file type of a listing, read in either case, at a line's start.
      {"Lrwxrwxrwx 1 root root 7 Dec 17 09:12 bin -> usr/bin", {}},
      {"lrwxrwxrwx 1 root root 7 Dec 17 09:12 bin -> usr/bin", {}},
      {"Drwxr-xr-x 2 root root 4096 Dec 17 09:12 boot", {}},
      {"Crw-rw---- 1 root tty 4, 1 Dec 17 09:12 tty1", {}},
      {"Brw-rw---- 1 root disk 8, 0 Dec 17 09:12 sda", {}},
      {"Prw-r--r-- 1 ann ann 0 Dec 17 09:12 fifo", {}},
      {"Srwxrwxrwx 1 ann ann 0 Dec 17 09:12 socket", {}},
      {"-Rw-r--r-- 1 ann ann 0 Dec 17 09:12 notes", {}},
      // A shape read for the type letter ("I" for "l"), the type lost, an access list's "+".
      {"Irwxrwxrwx 1 root root 7 bin -> usr/bin", {}},
      {"Rwxr-xr-x 2 root root boot", {}},
      {"Drwxr-xr-x+ 2 root root boot", {}},
      // The other bits a column shows: set-id, sticky, mandatory locking, in either case.
      {"-Rwsr-xr-x 1 root root passwd", {}},
      {"Drwxrwxrwt 10 root root tmp", {}},
      {"-Rw-r-lr-- 1 ann ann lock", {}},
      {"-Rw-r-Sr-T 1 ann ann odd", {}},
      // Read with a space between its groups, as the recogniser reads a terminal's column.
      {"Lrwx rwx rwx 1 root root 7 bin -> usr/bin", {}},
      {"Lrwx rwx rwx\nbin -> usr/bin", {}},
      {"Drwx r-x r-x 2 root root boot", {}},
      {"S rwx rwx rwx 1 ann ann 0 socket", {}},
      {"see Lrwx rwx rwx", {}},
      {"Lr wx rw xr wx 1 root root bin", {}},
      {"Drwx r-x r-x Ingrid Solberg said so", {{Kind::person, "ingrid solberg"}}},
      {"Hi Lrwx rwx rwx", {}},
      // One group alone is no column: a word of that shape said after a greeting is a name.
      {"Hi Drwx", {{Kind::person, "drwx"}}},
      // In the middle and at the end of a line, a column alone on its lines, after a mode number.
      {"The socket shows Srwxrwxrwx in the listing", {}},
      {"Mode of bin: Lrwxrwxrwx", {}},
      {"Lrwxrwxrwx Root\nbin -> usr/bin\nLrwxrwxrwx Root\nlib -> usr/lib", {}},
      {"Lrwxrwxrwx\nbin -> usr/bin\nLrwxrwxrwx\nlib -> usr/lib", {}},
      {"Access: (0755/Drwxr-xr-x) Uid: root", {}},
      // A real name beside the column is still found.
      {"Drwxr-xr-x 2 root root 4096 Dec 17 owned by Ingrid Solberg", {{Kind::person, "ingrid solberg"}}},
      // Just outside a mode column: another first letter, one letter more.
      {"Trwxr-xr-x said so", {{Kind::person, "trwxr-xr-x"}}},
      // Letters repeating one group: three times, or twice without a vowel; a name says a syllable twice.
      {"Rwxrwx said so", {}},
      {"Lalala said so", {}},
      {"Hi Lulu, see you", {{Kind::person, "lulu"}}},
      {"Tingting Zhou said so", {{Kind::person, "tingting zhou"}}},
      {"Hi Nana", {{Kind::person, "nana"}}},
      {"Hi Xrtzxrtz", {}},
      {"Hi Qrwxrwx", {}},
      {"Hi Qlulu", {{Kind::person, "qlulu"}}},
      // Few vowels, said all the same: an "r" or an "l" between consonants, or a "w" or a "y".
      {"Krzysztof Vlk said so", {{Kind::person, "krzysztof vlk"}}},
      {"Hi Vlk", {{Kind::person, "vlk"}}},
      {"Lunch in Krk", {{Kind::place, "krk"}}},
      {"with Jan Strnad", {{Kind::person, "jan strnad"}}},
      {"Rhys Llwyd said so", {{Kind::person, "rhys llwyd"}}},
      {"Petr Smr\u017e said so", {{Kind::person, "petr smr\u017e"}}},
      {"Hi Trst", {{Kind::person, "trst"}}},
      {"Hi Strk", {{Kind::person, "strk"}}},
      // Letters no language groups so stay pieces.
      {"Hi Trkd", {}},
      {"Hi Sptrk", {}},
      {"Hi Rlk", {}},
      {"Hi Trsl", {}},
      {"Hi Trkz", {}},
      {"Hi Bt", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text, known)), c.expected) << c.text;
}

// "root root Solberg joined the call" where the text names Ingrid Solberg: the lone family name
// after a listing's small words is that person's mention, no one new; of two people it is neither.
// Elsewhere a lone family name is told as before.
TEST(NameTaggerShapes, ALoneFamilyNameAfterSmallWordsIsThePersonTheTextNamesInFull) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Ingrid Solberg shared the plan\nroot root Solberg joined the call", {{Kind::person, "ingrid solberg"}}},
      {"root root Solberg joined the call\nOwner: Ingrid Solberg", {{Kind::person, "ingrid solberg"}}},
      {"Owner: Ingrid Solberg\ndrwxr-xr-x Solberg joined the call", {{Kind::person, "ingrid solberg"}}},
      {"Cc: Ingrid Solberg, Nils Solberg\nroot root Solberg joined the call",
       {{Kind::person, "ingrid solberg"}, {Kind::person, "nils solberg"}}},
      // Not after small words, or another family name: as before.
      {"Ingrid Solberg shared the plan\nSolberg joined the call",
       {{Kind::person, "ingrid solberg"}, {Kind::person, "solberg"}}},
      {"Ingrid Solberg shared the plan\nroot root Thulberg joined the call",
       {{Kind::person, "ingrid solberg"}, {Kind::person, "thulberg"}}},
      {"root root Solberg joined the call", {{Kind::person, "solberg"}}},
      // A number before it is a listing's column too; a capitalised word or a column gap is no such noise.
      {"Owner: Ingrid Solberg\n4096 Solberg joined the call", {{Kind::person, "ingrid solberg"}}},
      {"Ingrid Solberg shared the plan\nToday Solberg joined the call",
       {{Kind::person, "ingrid solberg"}, {Kind::person, "solberg"}}},
      {"Ingrid Solberg shared the plan\nroot root  Solberg joined the call",
       {{Kind::person, "ingrid solberg"}, {Kind::person, "solberg"}}},
      // A given name of the lists alone may be anyone's first name.
      {"Owner: Nils Morgan\nroot root Morgan joined the call", {{Kind::person, "nils morgan"}, {Kind::person, "morgan"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// "pingrld Solberg": a small word that is no word, read without the letter glued to its front,
// makes with the run after it a person the store knows (as its misreading, here "ingrld solberg"
// among the known). An everyday word is read as it stands ("like Berg" is no "Ike Berg"), a glued
// word must keep three letters, and a word in capitals, cut or beyond a column gap glues nothing.
TEST(NameTaggerShapes, AFirstNameWithALetterGluedInFrontIsTheKnownPersons) {
  const KnownNameKind known = [](std::string_view name) -> std::optional<EntityKind> {
    static const std::set<std::string, std::less<>> people = {"ingrld solberg", "ingrid solberg", "ike berg",
                                                              "ida berg", "id berg", "tobiah thulberg"};
    if (people.contains(name)) return EntityKind::person;
    return std::nullopt;
  };
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"the harbour pingrld Solberg will send the draft", {{Kind::person, "ingrld solberg"}}},
      {"pingrid Solberg will send the draft", {{Kind::person, "ingrid solberg"}}},
      {"draft xtobiah Thulberg\nnext line", {{Kind::person, "tobiah thulberg"}}},
      {"send it: zida Berg", {{Kind::person, "ida berg"}}},
      {"the like Berg said", {{Kind::person, "berg"}}},
      {"the zid Berg said", {{Kind::person, "berg"}}},
      {"the PINGRLD Solberg said", {{Kind::person, "solberg"}}},
      {"the pingrld  Solberg said", {{Kind::person, "solberg"}}},
      {"the pingrxd Solberg said", {{Kind::person, "solberg"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text, known)), c.expected) << c.text;
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// "Hanne Park wrote the report." made Hanne Park a place. A run that only its last word makes a
// place, followed directly by a verb only people do, in the languages of the list, is a person's
// name; a verb places do too ("hosted"), a place's cue, or no verb leave it the place it says.
TEST(NameTaggerPlaceWords, ARunEndingInAPlaceWordBeforeAPersonsVerbIsAPerson) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Hanne Park wrote the report.", {{Kind::person, "hanne park"}}},
      {"Yesterday Hanne Park reviewed the draft", {{Kind::person, "hanne park"}}},
      {"The slides Ellery Dale presented were fine", {{Kind::person, "ellery dale"}}},
      {"Budget: Oskarine Vale approved", {{Kind::person, "oskarine vale"}}},
      {"Hanne Park has approved the budget", {{Kind::person, "hanne park"}}},
      {"Hanne Park schrieb den Bericht", {{Kind::person, "hanne park"}}},
      {"Hanne Park a \u00e9crit le rapport", {{Kind::person, "hanne park"}}},
      {"Hanne Park aprob\u00f3 el presupuesto", {{Kind::person, "hanne park"}}},
      {"Hanne Park skrev rapporten", {{Kind::person, "hanne park"}}},
      // Places: a cue, no verb, a verb places do, the verb not right after the name.
      {"We met in Linden Park on Friday.", {{Kind::place, "linden park"}}},
      {"Linden Park hosted the fair", {{Kind::place, "linden park"}}},
      {"Linden Park is closed today", {{Kind::place, "linden park"}}},
      {"Linden Park, she wrote, is closed", {{Kind::place, "linden park"}}},
      {"Linden Park  wrote", {{Kind::place, "linden park"}}},
      // A place's first word makes a place whatever follows.
      {"Lake Quarrow wrote nothing", {{Kind::place, "lake quarrow"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// Each verb of the list, in each of its languages, makes the name before it a person's; verbs
// places do as well leave it a place.
TEST(NameTaggerPlaceWords, EveryPersonsVerbMakesTheRunAPersonAndAPlacesVerbAPlace) {
  const NameTagger tagger;
  for (const char* verb : {
      "said", "says", "wrote", "writes", "told", "asked", "replied", "reviewed", "approved", "booked",
      "signed", "presented", "explained", "mentioned", "thinks", "thought", "agreed", "apologised",
      "apologized", "emailed", "phoned", "called back", "has approved", "has reviewed", "has signed", "sagte",
      "schrieb", "fragte", "antwortete", "prüfte", "genehmigte", "buchte", "unterschrieb", "präsentierte",
      "a dit", "a écrit", "a demandé", "a répondu", "a approuvé", "a réservé", "a signé", "a présenté", "dijo",
      "escribió", "preguntó", "respondió", "aprobó", "reservó", "firmó", "presentó", "disse", "scrisse",
      "ha detto", "ha scritto", "ha approvato", "ha prenotato", "ha firmato", "zei", "schreef", "vroeg",
      "ondertekende", "boekte", "tekende", "sa", "sagde", "skrev", "spurte", "spurgte", "frågade", "godkjente",
      "godkendte", "godkände", "bestilte", "bokade", "signerte"}) {
    const std::string text = std::string("Hanne Park ") + verb + " it.";
    EXPECT_EQ(labelsOf(tagger.tag(text)), (std::set<Label>{{Kind::person, "hanne park"}})) << text;
  }
  for (const char* verb : {"hosted", "held", "opened", "closed", "welcomed", "flooded", "has", "called"}) {
    const std::string text = std::string("Linden Park ") + verb + " it.";
    EXPECT_EQ(labelsOf(tagger.tag(text)), (std::set<Label>{{Kind::place, "linden park"}})) << text;
  }
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// A family name people bear that is also a place's last word ("Marsh", "Park") ends a person's
// name after a given name the lists know, in any language's names; a cue before it still makes a
// place, as does a place word no one is named ("Station") or a first word no list knows. A mail
// address after the run or of the same name anywhere in the text, and a chat's speaker (with a
// time, or on two lines), make a person of any such run; one label-like line does not.
TEST(NameTaggerPlaceWordNames, AFamilyNameThatIsAPlaceWordEndsAPersonsName) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Jonas Marsh sent the slides", {{Kind::person, "jonas marsh"}}},
      {"Thanks, Ingrid Park", {{Kind::person, "ingrid park"}}},
      {"S\u00f8ren Dale approved it", {{Kind::person, "s\u00f8ren dale"}}},
      {"We met Hiroshi Lane today", {{Kind::person, "hiroshi lane"}}},
      {"Jos\u00e9 Hollow", {{Kind::person, "jos\u00e9 hollow"}}},
      {"Thanks, Ingrid Glen", {{Kind::person, "ingrid glen"}}},
      {"Jonas Moor sent the slides", {{Kind::person, "jonas moor"}}},
      {"We met Hiroshi Ridge today", {{Kind::person, "hiroshi ridge"}}},
      {"S\u00f8ren Vale approved it", {{Kind::person, "s\u00f8ren vale"}}},
      {"Thanks, Jos\u00e9 Lake", {{Kind::person, "jos\u00e9 lake"}}},
      {"Ingrid Hills sent the slides", {{Kind::person, "ingrid hills"}}},
      {"We met Jonas Bay today", {{Kind::person, "jonas bay"}}},
      {"Hiroshi Beach approved it", {{Kind::person, "hiroshi beach"}}},
      {"Thanks, S\u00f8ren Cove", {{Kind::person, "s\u00f8ren cove"}}},
      {"Jos\u00e9 Springs sent the slides", {{Kind::person, "jos\u00e9 springs"}}},
      {"We walked in Jonas Marsh", {{Kind::place, "jonas marsh"}}},
      {"We swam in Ingrid Bay", {{Kind::place, "ingrid bay"}}},
      {"Jonas Station", {{Kind::place, "jonas station"}}},
      {"Quellan Marsh is lovely", {{Kind::place, "quellan marsh"}}},
      // Mail addresses.
      {"Quellan Marsh <qm@example.org>", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh <example.org>", {{Kind::place, "quellan marsh"}}},
      {"Quellan Marsh\nquellan.marsh@example.org", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh\nquellan_marsh@example.org", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh\nquellan-marsh@example.org", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh\nx+quellan.marsh@example.org", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh\n@quellanmarsh", {{Kind::place, "quellan marsh"}}},
      {"Quellan Marsh\nQuellanMarsh@example.org", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh\nquellan.marshes@example.org", {{Kind::place, "quellan marsh"}}},
      {"Quellan Marsh\nmarsh.quellan@example.org", {{Kind::place, "quellan marsh"}}},
      {"Quellan Marsh\nquellan.marsh@", {{Kind::place, "quellan marsh"}}},
      // Chat speakers.
      {"[10:42] Quellan Marsh: on my way", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh  10:42\nsee you there", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh: on my way\nTobiah: fine\nQuellan Marsh: see you", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh: open daily", {}},
      {"Quellan Marsh\nsee you at the gate\nQuellan Marsh\nok", {{Kind::person, "quellan marsh"}}},
      {"Quellan Marsh\nsee you at the gate", {{Kind::place, "quellan marsh"}}},
      {"we asked Quellan today\nquellan@example.org", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// A title heads a person's name only where names follow it: a manual page's header ("General
// Commands Manual") and a company of everyday words name no one.
TEST(NameTaggerPlaceWordNames, ATitleBeforeEverydayWordsNamesNoOne) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"LS(1)        General Commands Manual        LS(1)", {}},
      {"General Quellan Ashgrove", {{Kind::person, "quellan ashgrove"}}},
      {"Dr. Rose Hunter", {{Kind::person, "rose hunter"}}},
      {"Dr. Ng will see you", {{Kind::person, "ng"}}},
      {"Dr. J. Quill", {{Kind::person, "j. quill"}}},
      {"Dr. Lima", {{Kind::person, "lima"}}},
      {"Captain Commands Manual", {}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
}

// A word glued by marks to a password, a path or an assignment, and the value of a command line's
// option, is a piece of that string, not a mention; prose punctuation beside a name is not.
TEST(NameTaggerPieces, AWordInsideAPasswordPathOrOptionValueIsNoName) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"$ sshpass -p 'Heather#881' ssh root@backup", {}},
      {"$ sshpass -p 'Heather' ssh root@backup", {}},
      {"$ sshpass -p \"Heather\" ssh root@backup", {}},
      {"mysql --user Heather --host db", {}},
      {"mysql --password=Heather", {}},
      {"login Heather!2024 accepted", {}},
      {"cd /home/Heather/notes", {}},
      {"tagged #Heather today", {}},
      {"Thanks Heather!", {{Kind::person, "heather"}}},
      {"Heather, can you check?", {{Kind::person, "heather"}}},
      {"Ask Heather (she knows)", {{Kind::person, "heather"}}},
      {"Heather: see you at noon", {{Kind::person, "heather"}}},
      {"-- Heather", {{Kind::person, "heather"}}},
      {"---p Heather", {{Kind::person, "heather"}}},
      {"see -p Heather", {}},
      {"sshpass -p `Heather` ssh", {}},
      {"rsync --dry-run Heather", {}},
      {"see -2 Heather", {{Kind::person, "heather"}}},
      {"see -p, Heather", {{Kind::person, "heather"}}},
      {"-p Heather", {}},
      {"Chiara*", {{Kind::person, "chiara"}}},
      {"Chiara*2", {{Kind::person, "chiara"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
  // Each mark that glues a word to what stands before it, and each that glues it to more after.
  for (const std::string mark : {"#", "$", "%", "^", "=", "+", "|", "\\", "/", "~"}) {
    EXPECT_EQ(labelsOf(tagger.tag("see " + mark + "Heather now")), std::set<Label>{}) << mark;
  }
  for (const std::string mark : {"#", "$", "%", "^", "=", "+", "|", "\\", "/", "~", "!", "@", "&", "-"}) {
    EXPECT_EQ(labelsOf(tagger.tag("see Heather" + mark + "881 now")), std::set<Label>{}) << mark;
  }
  for (const std::string mark : {"#", "$", "%", "^", "=", "+", "|", "\\", "/", "~", "!", "&", "-"}) {
    EXPECT_EQ(labelsOf(tagger.tag("see Heather" + mark + " now")), (std::set<Label>{{Kind::person, "heather"}})) << mark;
  }
}

// Noise read as text (a status bar, a picture) names no one and nowhere by weak evidence (a
// family name, a cue): two pieces that outnumber the line's words make it noise, one does not.
// A cue makes no place of a lone word of two letters nor of a product's word with capitals
// inside.
TEST(NameTaggerPieces, NoiseAndProductWordsNameNoPersonOrPlace) {
  const struct {
    const char* text;
    std::set<Label> expected;
  } cases[] = {
      {"Thanks to Mee Seo for the notes", {{Kind::person, "mee seo"}}},
      {"Mee Seo ~", {{Kind::person, "mee seo"}}},
      {"Mee Seo ~ |", {}},
      {"ue Mee Seo qv", {}},
      {"ue Mee Seo joined", {{Kind::person, "mee seo"}}},
      {"Mee Seo ~ |\nnotes", {}},
      {"Mee Seo = ^ notes here", {{Kind::person, "mee seo"}}},
      {"Mee Seo = ^ notes", {}},
      {"Mee Seo $ \u00ac", {}},
      {"<Mee Seo> qv", {{Kind::person, "mee seo"}}},
      {"Mee Seo +1 qv", {{Kind::person, "mee seo"}}},
      {"ue Mee Seo i", {{Kind::person, "mee seo"}}},
      {"ue Mee Seo de", {{Kind::person, "mee seo"}}},
      {"Mee Seo ab12 ~", {}},
      {"meeting in Le Quarrow", {{Kind::place, "le quarrow"}}},
      {"meeting in Quarrowby", {{Kind::place, "quarrowby"}}},
      {"in Quarrowby ~ | ^", {}},
      {"in Quarrowby ~ ^ notes", {{Kind::place, "quarrowby"}}},
      {"meeting in Ulm", {{Kind::place, "ulm"}}},
      {"i = in Le", {}},
      {"meeting in Le", {}},
      {"upgrade in OpenSSH", {}},
      {"stored in DataVault", {}},
      {"meeting in McAllen", {{Kind::place, "mcallen"}}},
  };
  const NameTagger tagger;
  for (const auto& c : cases) EXPECT_EQ(labelsOf(tagger.tag(c.text)), c.expected) << c.text;
  // A word an edge cut is a piece of the line too.
  EXPECT_EQ(labelsOf(tagger.tag(std::string("Mee Seo quar") + std::string(kCutWordMarkUtf8) + " ~")), std::set<Label>{});
  EXPECT_EQ(labelsOf(tagger.tag(std::string("Mee Seo quar ~"))), (std::set<Label>{{Kind::person, "mee seo"}}));
}

}  // namespace
}  // namespace orlume
