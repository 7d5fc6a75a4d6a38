// A day of screens and speech around a small freight business, with names in no word list: the
// people, the companies and the places are invented. Written after the rules that find names
// by their evidence, as a check that those rules carry over; labelled in full, like the entity
// corpus. Lines are in the order of the day: a name first met with evidence is met bare later.
#include "OrlumeCore/Observability/BuiltInEvalCorpus.hpp"

namespace orlume::BuiltInEvalCorpus {

namespace {

constexpr EntityKind person = EntityKind::person;
constexpr EntityKind org = EntityKind::organization;
constexpr EntityKind place = EntityKind::place;
constexpr EntityKind link = EntityKind::link;
constexpr EntityKind action = EntityKind::actionItem;

}  // namespace

const std::vector<EntityGoldSample>& unlistedNameCorpus() {
  static const std::vector<EntityGoldSample> samples = {
      // Chat: speakers, events and handles.
      {"chat-1", "[08:57] Casimir Tollefsen: morning, the Halloran Freight invoice came in overnight",
       {{person, "Casimir Tollefsen"}, {org, "Halloran Freight"}}},
      {"chat-2", "Tobiah Merriweather joined #ops-handover", {{person, "Tobiah Merriweather"}}},
      {"chat-3", "Casimir Tollefsen: can you check it before noon?",
       {{person, "Casimir Tollefsen"}, {action, "Casimir Tollefsen: can you check it before noon?"}}},
      {"chat-4", "Tobiah Merriweather: on it, pulling the PDF now", {{person, "Tobiah Merriweather"}}},
      {"chat-5", "Odalys Quennell reacted \U0001F44D to \"pulling the PDF now\"", {{person, "Odalys Quennell"}}},
      {"chat-6", "Odalys Quennell is typing\u2026", {{person, "Odalys Quennell"}}},
      {"chat-7", "Odalys Quennell: the rates from Ostrander Haulage were lower last quarter",
       {{person, "Odalys Quennell"}, {org, "Ostrander Haulage"}}},
      {"chat-8", "@Tobiah Merriweather the depot in Kellmoor called about pallets",
       {{person, "Tobiah Merriweather"}, {place, "Kellmoor"}}},
      {"chat-9", "Threads  Mentions  Saved items  Drafts", {}},
      {"chat-10", "Yusra Kettleby left a comment on \"Q3 carrier review\"", {{person, "Yusra Kettleby"}}},
      {"chat-11", "Fenwick Arbuthnot shared a file: ostrander-rates.xlsx", {{person, "Fenwick Arbuthnot"}}},
      {"chat-12", "Fenwick Arbuthnot: heading to Osterhaven tomorrow for the audit",
       {{person, "Fenwick Arbuthnot"}, {place, "Osterhaven"}}},

      // Mail headers, greetings and signatures.
      {"mail-1", "From: Marisol Thornquist <m.thornquist@wexcombe.example>",
       {{person, "Marisol Thornquist"}, {link, "mailto:m.thornquist@wexcombe.example"}}},
      {"mail-2", "To: Casimir Tollefsen <casimir@brackenfield.example>",
       {{person, "Casimir Tollefsen"}, {link, "mailto:casimir@brackenfield.example"}}},
      {"mail-3", "Cc: Yusra Kettleby, Ignatius Pellow", {{person, "Yusra Kettleby"}, {person, "Ignatius Pellow"}}},
      {"mail-4", "Subject: Renewal terms with Wexcombe Partners", {{org, "Wexcombe Partners"}}},
      {"mail-5", "Dear Casimir, please find the revised schedule attached.",
       {{person, "Casimir"}, {action, "Dear Casimir, please find the revised schedule attached."}}},
      {"mail-6", "Best regards, Marisol Thornquist | Wexcombe Partners | Thornwick",
       {{person, "Marisol Thornquist"}, {org, "Wexcombe Partners"}, {place, "Thornwick"}}},
      {"mail-7", "Your order from Brisbury Mills has shipped", {{org, "Brisbury Mills"}}},
      {"mail-8", "Archive  Move to  Mark as unread  More", {}},
      {"mail-9", "On Tue, Ignatius Pellow wrote:", {{person, "Ignatius Pellow"}}},
      {"mail-10", "Quorvale Biotech quarterly newsletter \u2013 unsubscribe", {{org, "Quorvale Biotech"}}},
      {"mail-11", "Hi Tobiah, the Kellmoor depot closes at 6 on Fridays.", {{person, "Tobiah"}, {place, "Kellmoor"}}},
      {"mail-12", "Invitation from Yusra Kettleby: Carrier review, Thu 14:00", {{person, "Yusra Kettleby"}}},

      // Calendar entries.
      {"cal-1", "Lunch with Odalys Quennell \u2013 Fri 12:30", {{person, "Odalys Quennell"}}},
      {"cal-2", "Carrier review \u2013 Halloran Freight / Ostrander Haulage",
       {{org, "Halloran Freight"}, {org, "Ostrander Haulage"}}},
      {"cal-3", "Organizer: Yusra Kettleby", {{person, "Yusra Kettleby"}}},
      {"cal-4", "Guests: Tobiah Merriweather, Fenwick Arbuthnot, Ignatius Pellow",
       {{person, "Tobiah Merriweather"}, {person, "Fenwick Arbuthnot"}, {person, "Ignatius Pellow"}}},
      {"cal-5", "Where: Depot 3, Wrexley Quay", {{place, "Wrexley Quay"}}},
      {"cal-6", "Site visit in Brackenridge (all day)", {{place, "Brackenridge"}}},
      {"cal-7", "Call with Marisol Thornquist re: renewal",
       {{person, "Marisol Thornquist"}, {action, "Call with Marisol Thornquist re: renewal"}}},
      {"cal-8", "Today  Week  Month  Year", {}},

      // Document prose.
      {"doc-1", "Halloran Freight moves most of its volume through Wrexley Quay.",
       {{org, "Halloran Freight"}, {place, "Wrexley Quay"}}},
      {"doc-2", "The contract with Quorvale Biotech was signed by Ignatius Pellow in March.",
       {{org, "Quorvale Biotech"}, {person, "Ignatius Pellow"}}},
      {"doc-3", "Rents near Osterhaven rose faster than in Thornwick.", {{place, "Osterhaven"}, {place, "Thornwick"}}},
      {"doc-4", "Prepared by Fenwick Arbuthnot for the operations board", {{person, "Fenwick Arbuthnot"}}},
      {"doc-5", "Appendix B: Depot capacity by region", {}},
      {"doc-6", "Brisbury Mills and Lindqvale Cooperative supply the packaging.",
       {{org, "Brisbury Mills"}, {org, "Lindqvale Cooperative"}}},
      {"doc-7", "Volumes from Kellmoor and Brackenridge were flat.", {{place, "Kellmoor"}, {place, "Brackenridge"}}},
      {"doc-8", "Table 3 \u2013 Cost per pallet, Process Backlog and Throughput", {}},

      // Spoken sentences.
      {"speech-1", "so I talked to Casimir Tollefsen and he wants the numbers by Friday",
       {{person, "Casimir Tollefsen"}}},
      {"speech-2", "Tobiah said the trucks from Osterhaven are late again",
       {{person, "Tobiah"}, {place, "Osterhaven"}}},
      {"speech-3", "we should call Halloran Freight before we sign anything", {{org, "Halloran Freight"}}},
      {"speech-4", "yeah Odalys mentioned that Wexcombe Partners might drop the fee",
       {{person, "Odalys"}, {org, "Wexcombe Partners"}}},
      {"speech-5", "I'm driving to Brackenridge on Monday for the depot walk", {{place, "Brackenridge"}}},
      {"speech-6", "ask Yusra Kettleby whether Quorvale Biotech paid",
       {{person, "Yusra Kettleby"}, {org, "Quorvale Biotech"}}},
      {"speech-7", "the next item is the backlog, then hiring", {}},

      // Terminal output.
      {"term-1", "commit 4be19c2 Author: Ignatius Pellow <ignatius@lindqvale.example>",
       {{person, "Ignatius Pellow"}, {link, "mailto:ignatius@lindqvale.example"}}},
      {"term-2", "Merge pull request #412 from tpellow/ostrander-rates", {}},
      {"term-3", "Signed-off-by: Odalys Quennell <odalys@quennell.example>",
       {{person, "Odalys Quennell"}, {link, "mailto:odalys@quennell.example"}}},
      {"term-4", "$ grep -ri \"Halloran Freight\" invoices/ | wc -l", {{org, "Halloran Freight"}}},
      {"term-5", "INFO  Worker pool started (4 threads), queue depth 12", {}},
      {"term-6", "Process Backlog: 214 jobs waiting", {}},
      {"term-7", "Build Succeeded  Deploy Pending  Tests Passed", {}},

      // Window titles.
      {"title-1", "Casimir Tollefsen \u2013 Chat", {{person, "Casimir Tollefsen"}}},
      {"title-2", "Halloran Freight \u2013 Customer Portal \u2013 Invoices", {{org, "Halloran Freight"}}},
      {"title-3", "Weather in Osterhaven \u2013 10 day forecast", {{place, "Osterhaven"}}},
      {"title-4", "Wexcombe Partners | Our team", {{org, "Wexcombe Partners"}}},
      {"title-5", "Brackenridge to Kellmoor \u2013 Directions", {{place, "Brackenridge"}, {place, "Kellmoor"}}},
      {"title-6", "Yusra Kettleby (@ykettleby) / Profile", {{person, "Yusra Kettleby"}}},

      // Interface labels: nothing named.
      {"ui-1", "Release Notes  Known Issues  Roadmap  Feedback", {}},
      {"ui-2", "Quick Settings  Night Light  Focus Assist", {}},
      {"ui-3", "Storage Sense  Disk Cleanup  Manage Drives", {}},

      // Bare names, known from the lines before.
      {"late-1", "Marisol Thornquist", {{person, "Marisol Thornquist"}}},
      {"late-2", "Invoices \u2014 Brisbury Mills", {{org, "Brisbury Mills"}}},
      {"late-3", "Ostrander Haulage rate card 2027.pdf", {{org, "Ostrander Haulage"}}},
      {"late-4", "Fenwick Arbuthnot, Tobiah Merriweather and Odalys Quennell are in this channel",
       {{person, "Fenwick Arbuthnot"}, {person, "Tobiah Merriweather"}, {person, "Odalys Quennell"}}},
      {"late-5", "Kellmoor depot: 41 pallets, Wrexley Quay: 17 pallets",
       {{place, "Kellmoor"}, {place, "Wrexley Quay"}}},
  };
  return samples;
}

}  // namespace orlume::BuiltInEvalCorpus
