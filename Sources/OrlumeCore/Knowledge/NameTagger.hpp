// Finds the people, organisations and places named in a text by rule, over ICU word breaks:
// runs of capitalised words (joined across a full stop after an initial or a title, an "&",
// lower-case name particles and "of" in organisation forms, and a single line break inside a
// person's name), classified by evidence from the word lists: titles and given names for
// people (and a known family name in a run of two words, either order), suffixes ("Inc",
// "University") and "<head> of" forms for organisations, a gazetteer and prepositional cues
// ("in", "flew to") for places. A run without evidence names nothing, and neither do all-capital
// headings, everyday words at the start of a sentence, nor the label of a "Field:" line by its
// suffix. A tab or a run of spaces (a column gap on screen) ends a name, and a piece of a word
// that an edge on the screen cut (the cut-word mark on a side of it) is no name nor part of one;
// nor is a one-word person's name right before a column break, where a window's edge may hide
// the rest of it. A word that glues letters to digits (a word cut by a window's edge read with
// the next window's time, "Lindqv14:02") is no word of a person's name either, and a one-word
// person's name right before such a word is as uncertain as one before a column break. Pieces
// known by their shape are no names nor parts of one, as cut words are: a word a narrow window
// wrapped ("Septemb" at a line's end, "er" opening the next), a word holding a "_" (a cursor, an
// identifier), a capitalised word of Latin letters with no vowel that no list knows ("Bt") unless
// said as one syllable around an "r" or an "l" ("Vlk", "Krk"), a file listing's mode column of any
// file type ("lrwxrwxrwx", "drwxr-xr-x"), and letters repeating one group ("rwxrwx").
// One word that stands as an interface's label (a line of its own, a word before a colon, a cell
// of a row set apart by column gaps) names no person unless a given name, or named so with
// evidence elsewhere in the text: forms and tabs are labelled with words, not people.
// A one-word name of any kind names nothing where it is the start of a weekday's or month's
// name at the end of its line among dates ("Frida" of "Friday", whatever but a greeting stands
// before it), nor after marks at its line's start that are a picture read as text ("=) Neil").
// Names outside the lists, runs of capitalised words that are no everyday English words, are
// found by the evidence the text gives: a person's cue before a name ("with", "cc:", "Hi"), a
// field of people ("From:", "Owner:", "Absender:", up to where something else starts: "Re:", a
// date, a column gap; or alone on the line after the label's), where a place's last word
// ("Hanne Park") makes no place after name-shaped words, a handle's "@", a mail address in
// angle brackets after it, a chat speaker ("Name: message", "<Name> message", a header line
// "Name  10:42" or the name alone above its message; with a time, or speaking on two lines; one
// word before a colon heading three lines where others speak too), an event after it
// ("joined", "is typing"), "and" after a name of a kind; and by repetition: a run that names
// nothing on its own is the name it is elsewhere in the same text, or in earlier texts (`known`),
// and one whose first word is a person known by that word alone is that person's fuller name.
// A run that only a place's last word makes a place ("goes to Hanne Park") is the person of that
// name where the text shows one or `known` holds one, or a verb only people do follows it
// ("Hanne Park wrote"). A lone family name after small words (a listing's columns, cut words) is
// no one of its own where the text names a person by a fuller name ending in it; a small word
// right before a run, read without its first letter (one glued from the window beneath,
// "pingrld Solberg"), is the first name of the person `known` takes the two for. A name word read in the other letter case
// or with a digit for a letter ("lngrid", "SoIberg", "J0hansen") is a name's word only in a run
// of two to four words that `known` takes for a person; alone it names no one.
// Immutable; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume {

class NameTagger {
 public:
  // The names in text order: kind person, organization or place; the name as written (a
  // possessive "'s" and a leading title left out), offsets in UTF-16 units.
  // `known` (may be empty) is asked only about runs without evidence of their own.
  std::vector<ExtractedEntity> tag(const UnicodeText& text, const KnownNameKind& known = {}) const;
  std::vector<ExtractedEntity> tag(std::string_view text, const KnownNameKind& known = {}) const {
    return tag(UnicodeText(text), known);
  }
};

}  // namespace orlume
