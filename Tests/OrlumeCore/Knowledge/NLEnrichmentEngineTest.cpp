#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orlume {
namespace {

using Kind = EntityKind;
using Label = std::pair<EntityKind, std::string>;

std::set<Label> labelsOf(const std::vector<ExtractedEntity>& entities, bool withActionItems = false) {
  std::set<Label> labels;
  for (const auto& e : entities) {
    if (e.kind == Kind::actionItem && !withActionItems) continue;
    labels.insert({e.kind, normalizeEntityName(e.name)});
  }
  return labels;
}

// Every entity's offsets point at text whose normalised form is its name (links and action
// items aside, whose names are absolute URLs or trimmed sentences).
std::u16string utf16(const std::string& s) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
}

struct ExtractionCase {
  const char* description;
  std::string text;
  std::set<Label> expected;  // names and links; action items are tested on their own
};

// A failing case is reported by what it is about, not as the bytes of the struct.
void PrintTo(const ExtractionCase& c, std::ostream* out) { *out << c.description << ": \"" << c.text << '"'; }

class NameAndLinkExtraction : public ::testing::TestWithParam<ExtractionCase> {};

TEST_P(NameAndLinkExtraction, FindsExactlyTheseNamesAndLinks) {
  const ExtractionCase& c = GetParam();
  const auto entities = NLEnrichmentEngine().extract(c.text);
  EXPECT_EQ(labelsOf(entities), c.expected) << c.text;
  const std::u16string units = utf16(c.text);
  for (const auto& e : entities) {
    ASSERT_GE(e.charStart, 0);
    ASSERT_LE(static_cast<size_t>(e.charStart + e.charLen), units.size()) << e.name;
    if (e.kind == Kind::person || e.kind == Kind::organization || e.kind == Kind::place) {
      EXPECT_EQ(units.substr(static_cast<size_t>(e.charStart), static_cast<size_t>(e.charLen)), utf16(e.name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScreenAndTranscriptStyles, NameAndLinkExtraction,
    ::testing::Values(
        // Transcript sentences
        ExtractionCase{"given name and surname", "I met with Nora Whitfield about the lease yesterday.",
                       {{Kind::person, "nora whitfield"}}},
        ExtractionCase{"sentence-initial verb is no name", "Schedule the budget review with Ingrid next week.",
                       {{Kind::person, "ingrid"}}},
        ExtractionCase{"possessive", "Nora Whitfield's report is late, and Ingrid’s too.",
                       {{Kind::person, "nora whitfield"}, {Kind::person, "ingrid"}}},
        ExtractionCase{"title left out", "Dr. Sarah Chen and Mr Patel joined the call.",
                       {{Kind::person, "sarah chen"}, {Kind::person, "patel"}}},
        ExtractionCase{"organisation suffix and gazetteer", "She moved from Acme Corp to Google last spring.",
                       {{Kind::organization, "acme corp"}, {Kind::organization, "google"}}},
        ExtractionCase{"organisation form with of", "The Bank of America and the University of Oxford signed.",
                       {{Kind::organization, "bank of america"}, {Kind::organization, "university of oxford"}}},
        ExtractionCase{"ampersand organisation", "Lawyers at Baker & McKenzie reviewed it.",
                       {{Kind::organization, "baker & mckenzie"}}},
        ExtractionCase{"gazetteer places", "We flew from Lisbon to New York on Monday.",
                       {{Kind::place, "lisbon"}, {Kind::place, "new york"}}},
        ExtractionCase{"prepositional cue", "The team is based in Springfield now.", {{Kind::place, "springfield"}}},
        ExtractionCase{"speech verb", "Whitfield said the numbers were final.", {{Kind::person, "whitfield"}}},
        ExtractionCase{"name particle", "A talk on Vincent van Gogh tonight.",
                       {{Kind::person, "vincent van gogh"}}},
        ExtractionCase{"declarative without names", "The third quarter budget was forty two thousand dollars.", {}},
        ExtractionCase{"given name that is a place without cue", "Ask Jordan about it; he lives in Jordan.",
                       {{Kind::person, "jordan"}, {Kind::place, "jordan"}}},
        // Screen lines
        ExtractionCase{"name across a line break", "Meeting notes\nAttendees: Nora\nWhitfield, Ingrid Berg",
                       {{Kind::person, "nora whitfield"}, {Kind::person, "ingrid berg"}}},
        ExtractionCase{"list of first names stays apart", "Alice\nBob\nCarol",
                       {{Kind::person, "alice"}, {Kind::person, "bob"}, {Kind::person, "carol"}}},
        ExtractionCase{"all-caps heading", "QUARTERLY BUDGET REVIEW\nPREPARED BY FINANCE", {}},
        ExtractionCase{"title-case heading", "Quarterly Budget Review Summary", {}},
        ExtractionCase{"menu bar", "File Edit View History Bookmarks Tools Window Help", {}},
        ExtractionCase{"known acronym in a heading", "NASA ANNOUNCES NEW MISSION", {{Kind::organization, "nasa"}}},
        ExtractionCase{"non-ASCII names", "Réunion avec Łukasz Nowak et Zoë Müller à Zürich",
                       {{Kind::person, "łukasz nowak"}, {Kind::person, "zoë müller"}, {Kind::place, "zürich"}}},
        // Links
        ExtractionCase{"absolute URL, trailing full stop dropped", "Docs are at https://example.com/guide?x=1.",
                       {{Kind::link, "https://example.com/guide?x=1"}}},
        ExtractionCase{"link without scheme", "see example.com/lease or www.orlume.test/a",
                       {{Kind::link, "http://example.com/lease"}, {Kind::link, "http://www.orlume.test/a"}}},
        ExtractionCase{"e-mail and mailto", "Write to nora@example.org or mailto:team@example.com",
                       {{Kind::link, "mailto:nora@example.org"}, {Kind::link, "mailto:team@example.com"}}},
        ExtractionCase{"bracketed link", "(see https://en.wikipedia.org/wiki/Foo_(bar)) ok",
                       {{Kind::link, "https://en.wikipedia.org/wiki/foo_(bar)"}}},
        ExtractionCase{"not links", "e.g. version 1.2.3, file.txt, node.js and done.It was", {}},
        // Screen chrome and layout
        ExtractionCase{"a month is no given name", "Marc joins on 3 March, March 12 at the latest",
                       {{Kind::person, "marc"}}},
        ExtractionCase{"the app's own name is nothing", "Welcome to Orlume \u2014 Quit Orlume", {}},
        ExtractionCase{"column gaps end names and cues", "Helga Sorensen    Product\nSign In  Forgot Password?",
                       {{Kind::person, "helga sorensen"}}},
        ExtractionCase{"title and given name, surname on the next line", "Attendees: Dr. Helga\nSorensen, Ana",
                       {{Kind::person, "helga sorensen"}, {Kind::person, "ana"}}},
        ExtractionCase{"a field label names nothing", "Registrant Organization: Fernhill Networks LLC",
                       {{Kind::organization, "fernhill networks llc"}}},
        ExtractionCase{"family name first or last", "Zhang Wei and Aiko Tanaka reviewed it",
                       {{Kind::person, "zhang wei"}, {Kind::person, "aiko tanaka"}}},
        ExtractionCase{"a handle's at sign is not part of the name", "@Alexei Morozov please look",
                       {{Kind::person, "alexei morozov"}}},
        ExtractionCase{"organisation word before of", "Shares of Orchard Semiconductor Corp and the Technical University of Munich",
                       {{Kind::organization, "orchard semiconductor corp"}, {Kind::organization, "technical university of munich"}}}),
    [](const ::testing::TestParamInfo<ExtractionCase>& info) {
      std::string name;
      for (const char ch : std::string(info.param.description)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(NLEnrichmentEngine, BlankTextYieldsNothing) {
  const NLEnrichmentEngine engine;
  EXPECT_TRUE(engine.extract("").empty());
  EXPECT_TRUE(engine.extract("  \n\t \u2028 ").empty());
}

TEST(NLEnrichmentEngine, OffsetsCountUtf16UnitsAndOrderIsNamesLinksActionItems) {
  // Two emoji outside the Basic Multilingual Plane: two units each.
  const std::string text = "\U0001F389\U0001F389 Please call Zoë Müller at https://x.example.com/a now.";
  const auto entities = NLEnrichmentEngine().extract(text);
  ASSERT_EQ(entities.size(), 3u);
  EXPECT_EQ(entities[0], (ExtractedEntity{Kind::person, "Zoë Müller", 17, 10}));
  EXPECT_EQ(entities[1], (ExtractedEntity{Kind::link, "https://x.example.com/a", 31, 23}));
  EXPECT_EQ(entities[2].kind, Kind::actionItem);
  EXPECT_EQ(entities[2].name, text);  // one sentence, emoji included
  EXPECT_EQ(entities[2].charStart, 0);
  EXPECT_EQ(entities[2].charLen, 59);
  // The same text always gives the same list.
  EXPECT_EQ(NLEnrichmentEngine().extract(text), entities);
}

TEST(NLEnrichmentEngine, EvaluationSamplesYieldTheirGoldLabels) {
  const NLEnrichmentEngine engine;
  const std::string link = "https://leases.example.com/lease";
  EXPECT_EQ(labelsOf(engine.extract("Met with Nora Whitfield about the lease \u2014 see " + link), true),
            (std::set<Label>{{Kind::person, "nora whitfield"}, {Kind::link, link}}));
  const std::string request = "Can you send me the notes from yesterday's standup before lunch?";
  EXPECT_EQ(labelsOf(engine.extract(request), true), (std::set<Label>{{Kind::actionItem, normalizeEntityName(request)}}));
  const std::string imperative = "Schedule the budget review with Ingrid next week.";
  EXPECT_EQ(labelsOf(engine.extract(imperative), true),
            (std::set<Label>{{Kind::actionItem, normalizeEntityName(imperative)}, {Kind::person, "ingrid"}}));
  const std::string followUp = "Follow up with the vendor about invoice 8821.";
  EXPECT_EQ(labelsOf(engine.extract(followUp), true), (std::set<Label>{{Kind::actionItem, normalizeEntityName(followUp)}}));
  EXPECT_TRUE(engine.extract("The third quarter budget was forty two thousand dollars.").empty());
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// The names, links and action items drawn from a screen travel to the language model (a day's
// summary, the graph lines of a question's context): none takes a value redaction takes from the
// whole text. A token's tail wrapped onto the next line reads as an e-mail address on its own; a
// password in a request keeps the request's words around its marker.
TEST(NLEnrichmentEngine, NothingDrawnFromATextHoldsAValueRedactionTakes) {
  const NLEnrichmentEngine engine;
  struct Case {
    std::string text;
    std::string secret;
  };
  const Case cases[] = {
      {"$ git clone https://oauth2:glpat-Xq7Lm2Vd9Kp\nR4tWz8NbY3@gitlab.example.org/team/repo.git", "R4tWz8NbY3"},
      {"Please send the guest wifi password is heronfield42 to Marguerite Okonkwo by Friday.", "heronfield42"},
      {"Can you update the staging db pw: Tidewater-Gull-58 before the demo?", "Tidewater-Gull-58"},
      {"Remember to rotate the key, the wifi pw is Saffron-Otter-772 now.", "Saffron-Otter"},
  };
  for (const Case& c : cases) {
    const std::vector<ExtractedEntity> entities = engine.extract(c.text);
    for (const ExtractedEntity& e : entities) {
      EXPECT_EQ(e.name.find(c.secret), std::string::npos) << c.text << " -> " << e.name;
    }
    if (c.text.starts_with("$ git")) continue;
    // The request stays an action item, its value a marker.
    const bool request = std::any_of(entities.begin(), entities.end(), [](const ExtractedEntity& e) {
      return e.kind == Kind::actionItem && e.name.find("\u00abredacted\u00bb") != std::string::npos;
    });
    EXPECT_TRUE(request) << c.text;
  }
  // A text without a secret keeps every link and action item as found.
  const std::string plain = "Please review https://example.org/plan and write to ada@example.org by Friday.";
  const std::set<Label> labels = labelsOf(engine.extract(plain), true);
  EXPECT_TRUE(labels.count({Kind::link, "https://example.org/plan"})) << plain;
  EXPECT_TRUE(labels.count({Kind::link, "mailto:ada@example.org"})) << plain;
  // A link that only touches a redacted value, glued to its closing quote, holds none of it.
  const std::string glued = "staging db password: \"Tidewater\"https://wiki.example.org/staging";
  EXPECT_TRUE(labelsOf(engine.extract(glued), true).count({Kind::link, "https://wiki.example.org/staging"})) << glued;
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// The extractor counts in UTF-16 units, redaction in bytes: text in other scripts before a
// secret sets the two apart by a byte or two a character, far more than a link or a name is
// long. A link or a name holding the secret goes all the same, and a request keeps its own
// words, the value as its marker.
// What recognition does to a form (a URL read with blanks, a value a terminal wrapped) and the
// labels of more languages: no link, name or place is made of a piece of the secret, six
// characters or more of it.
TEST(NLEnrichmentEngine, NoLinkNameOrPlaceIsMadeOfASecretsPiece) {
  const NLEnrichmentEngine engine;
  struct Case {
    std::string text;
    std::string secret;
  };
  const Case cases[] = {
      {"$ psql postgres: //ledger: Cinderholm68@db01.internal/orders", "Cinderholm68"},
      {"Marguerite: the guest password is Mistra\nl Harbour 61, see you in Lisbon", "Harbour 61"},
      {"Tomáš: heslo k wifi je Lipa-Kamen-58, přijď v pátek do Brna", "Lipa-Kamen-58"},
      {"REDIS AUTH=Glimmer55Sparrow redis-server --port 6380 on cache.example.org", "Glimmer55Sparrow"},
      // A row of a password manager's export; an option's value in recognition's quotes; a
      // password cut in two inside an address.
      {"name,url,username,password\nSite,https://payroll.example.net,j.doe,Sunday.Harbor.61,", "Sunday.Harbor.61"},
      {"$ sshpass -p \u2018'Heather#881' ssh deploy@web1.example.org", "Heather#881"},
      {"redis://:Corvid9Mal Low@cache02.example.org:6379 for Heather", "Corvid9Mal Low"},
  };
  for (const Case& c : cases) {
    for (const ExtractedEntity& e : engine.extract(c.text)) {
      for (size_t at = 0; at + 6 <= c.secret.size(); ++at) {
        EXPECT_EQ(e.name.find(c.secret.substr(at, 6)), std::string::npos) << c.text << "\n -> " << e.name;
      }
    }
  }
}

TEST(NLEnrichmentOffsets, TextInOtherScriptsBeforeASecretDoesNotMoveWhatItsRedactionCovers) {
  const NLEnrichmentEngine engine;
  const std::string before =
      "Grüße aus Łódź — 会議の議事録を確認してください。\nПривет, коллеги! Встреча перенесена на пятницу.\n"
      "ありがとうございます、よろしくお願いします。\n";
  struct Case {
    std::string text;
    std::string secret;
    bool request;  // the text asks for something: an action item stays, with the marker
  };
  const Case cases[] = {
      {before + "$ git clone https://oauth2:Tern5Harbor8Quay@git.example.org/r.git", "Tern5Harbor8Quay", false},
      {before + "wiki https://deploy:Kestrel-Moss-41@wiki.example.org", "Kestrel-Moss-41", false},
      {before + "Please send the guest wifi password is heronfield42 to Marguerite Okonkwo by Friday.",
       "heronfield42", true},
  };
  for (const Case& c : cases) {
    const std::vector<ExtractedEntity> entities = engine.extract(c.text);
    for (const ExtractedEntity& e : entities) {
      EXPECT_EQ(e.name.find(c.secret), std::string::npos) << c.text << "\n -> " << e.name;
    }
    if (!c.request) continue;
    const auto item = std::find_if(entities.begin(), entities.end(),
                                   [](const ExtractedEntity& e) { return e.kind == Kind::actionItem; });
    ASSERT_NE(item, entities.end()) << c.text;
    EXPECT_TRUE(item->name.starts_with("Please send the guest wifi password is \u00abredacted\u00bb to Marguerite"))
        << item->name;
  }
}

}  // namespace
}  // namespace orlume
