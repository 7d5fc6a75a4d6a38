// The entity surface of the browse model: the index, one entity's profile with its facet
// engine, the drill-down and the appearances.
#include <algorithm>
#include <set>

#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Knowledge/EntityKind.hpp"
#include "OrlumeCore/Knowledge/KnowledgeGraphStore.hpp"
#include "OrlumeCore/Knowledge/PersonAgreement.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppCore/EntityChips.hpp"

namespace orlume::app {

namespace {

constexpr int64_t kCoWindowNs = 300'000'000'000;
constexpr size_t kIndexRowsShown = 300;
constexpr size_t kCandidates = 12;
constexpr size_t kAppChips = 8;
constexpr size_t kAppearances = 100;

const char* const kEntityColumns =
    "SELECT id, kind, name, mention_count AS mc,\n"
    "       first_seen_wallclock AS fs, last_seen_wallclock AS ls\n";

PersonSummary personOf(const Statement& row) {
  return PersonSummary{.id = row.get<int64_t>("id"),
                       .kind = row.get<std::string>("kind"),
                       .name = row.get<std::string>("name"),
                       .mentionCount = row.get<int64_t>("mc"),
                       .firstSeen = row.get<int64_t>("fs"),
                       .lastSeen = row.get<int64_t>("ls")};
}

bool isIndexKind(const std::string& kind) { return kind == "person" || kind == "organization" || kind == "place"; }

std::string likeBody(const std::string& filter) {
  std::string body;
  for (char c : filter) {
    if (c == '\\' || c == '%' || c == '_') body.push_back('\\');
    body.push_back(c);
  }
  return body;
}

std::string joinedIds(const std::vector<int64_t>& ids) {
  std::string text;
  for (int64_t id : ids) {
    if (!text.empty()) text.push_back(',');
    text += std::to_string(id);
  }
  return text;
}

template <class T>
const T* firstStep(const std::vector<EntityFacetEngine::Step>& steps) {
  for (const EntityFacetEngine::Step& step : steps) {
    if (const T* found = std::get_if<T>(&step)) return found;
  }
  return nullptr;
}

}  // namespace

void BrowseViewModel::loadPeople(Done done) {
  std::string normalised;
  UnicodeScalars::lowercased(UnicodeScalars::trimmed(peopleFilter_)).toUTF8String(normalised);
  std::string sql = std::string(kEntityColumns) +
                    "  FROM entity\n"
                    " WHERE deleted_at IS NULL AND kind IN ('person','organization','place')\n"
                    "   ";
  if (!normalised.empty()) sql += "AND name_norm LIKE ? ESCAPE '\\'";
  sql += "\n ORDER BY mention_count DESC, last_seen_wallclock DESC\n LIMIT 900";
  const std::optional<std::string> pattern =
      normalised.empty() ? std::nullopt : std::optional<std::string>("%" + likeBody(normalised) + "%");
  read<std::vector<PersonSummary>>(
      "the entities index",
      [sql, pattern, filter = peopleFilter_](DatabaseConnection& db) {
        std::vector<PersonSummary> rows;
        const auto onRow = [&](const Statement& row) { rows.push_back(personOf(row)); };
        if (pattern) {
          db.forEach(sql, onRow, *pattern);
        } else {
          db.forEach(sql, onRow);
        }
        if (!pattern) return rows;
        // A person is found by the names the store joins to them as well: "h. sorensen" or a
        // misread "helga sorenson" finds "Helga Sorensen", as a question naming her does.
        bool added = false;
        for (const AgreeingPerson& agreeing : personsAgreeingWith(db, normalizeEntityName(filter))) {
          if (std::any_of(rows.begin(), rows.end(), [&](const PersonSummary& p) { return p.id == agreeing.id; })) {
            continue;
          }
          db.forEach(std::string(kEntityColumns) + "  FROM entity WHERE id = ?", onRow, agreeing.id);
          added = true;
        }
        if (added) {
          std::stable_sort(rows.begin(), rows.end(), [](const PersonSummary& a, const PersonSummary& b) {
            return a.mentionCount != b.mentionCount ? a.mentionCount > b.mentionCount : a.lastSeen > b.lastSeen;
          });
        }
        return rows;
      },
      [this, filterWasEmpty = normalised.empty(), done](std::optional<std::vector<PersonSummary>> rows) {
        std::vector<PersonSummary> shown;
        for (PersonSummary& row : rows.value_or(std::vector<PersonSummary>{})) {
          if (shown.size() == kIndexRowsShown) break;
          if (EntityChips::looksReal(row.name)) shown.push_back(std::move(row));
        }
        if (shown != people_ || !loadedPeople_) {
          people_ = std::move(shown);
          loadedPeople_ = true;
          changed();
        }
        if (filterWasEmpty && !selectedPerson_ && !people_.empty()) return selectPerson(people_.front(), done);
        // The open profile follows the list: once the list reads its entity anew (more mentions,
        // a fuller name), the profile is read again, its drill-down kept.
        if (selectedPerson_) {
          const auto listed = std::find_if(people_.begin(), people_.end(),
                                           [this](const PersonSummary& p) { return p.id == selectedPerson_->id; });
          if (listed != people_.end() && *listed != *selectedPerson_) return followPerson(*listed, done);
        }
        if (done) done();
      });
}

void BrowseViewModel::selectPerson(const PersonSummary& person, Done done) {
  const uint64_t generation = ++personGeneration_;
  selectedPerson_ = person;
  drillSteps_.clear();
  appearances_.clear();
  moreAppearances_ = false;
  profileFacets_.reset();
  facetEngine_.reset();
  changed();
  readProfile(person, generation, done);
}

void BrowseViewModel::followPerson(const PersonSummary& person, Done done) {
  // What shows stays until the new read replaces it, so the pane neither empties nor jumps.
  const uint64_t generation = ++personGeneration_;
  selectedPerson_ = person;
  changed();
  readProfile(person, generation, done);
}

void BrowseViewModel::readProfile(const PersonSummary& person, uint64_t generation, Done done) {
  struct Raw {
    std::vector<EntityFacetEngine::Mention> mentions;
    std::map<int64_t, std::vector<int64_t>> coWallclocks;
  };
  const auto readMentions = [this, person, generation, done](std::vector<EntityFacetEngine::Candidate> candidates) {
    if (generation != personGeneration_) {
      if (done) done();
      return;
    }
    std::vector<int64_t> candidateIds;
    for (const auto& candidate : candidates) candidateIds.push_back(candidate.entityId);
    read<Raw>(
        "the profile's mentions",
        [id = person.id, candidateIds](DatabaseConnection& db) {
          Raw raw;
          db.forEach(
              "SELECT m.captured_wallclock AS wc, m.tz_offset AS tz, m.source_table AS st,\n"
              "       m.source_id AS sid, mo.app_bundle_id AS app, o.display_id AS disp,\n"
              "       m.char_start AS cs, m.char_len AS cl,\n"
              "       EXISTS (SELECT 1 FROM meeting mt\n"
              "                WHERE mt.deleted_at IS NULL AND mt.state != 'dismissed'\n"
              "                  AND m.captured_wallclock BETWEEN mt.start_wallclock AND mt.end_wallclock\n"
              "              ) AS inmtg\n"
              "  FROM entity_mention m\n"
              "  LEFT JOIN ocr_observation o ON m.source_table = 'ocr_observation' AND o.id = m.source_id\n"
              "  LEFT JOIN moment mo ON mo.id = o.moment_id\n"
              " WHERE m.entity_id = ? AND m.deleted_at IS NULL\n"
              " ORDER BY m.captured_wallclock",
              [&](const Statement& row) {
                raw.mentions.push_back(EntityFacetEngine::Mention{
                    .wallclock = row.get<int64_t>("wc"),
                    .tzOffset = row.get<int64_t>("tz"),
                    .isScreen = row.get<std::string>("st") == "ocr_observation",
                    .sourceId = row.get<int64_t>("sid"),
                    .appBundleId = row.get<std::optional<std::string>>("app"),
                    .displayId = row.get<std::optional<int64_t>>("disp"),
                    .inMeeting = row.get<int64_t>("inmtg") != 0,
                    .charStart = row.get<std::optional<int64_t>>("cs"),
                    .charLen = row.get<std::optional<int64_t>>("cl")});
              },
              id);
          if (!candidateIds.empty()) {
            // Ids are integers written by us, never outside text, so they are safe inline.
            db.forEach("SELECT entity_id AS eid, captured_wallclock AS wc FROM entity_mention\n"
                       " WHERE entity_id IN (" +
                           joinedIds(candidateIds) +
                           ") AND deleted_at IS NULL\n"
                           " ORDER BY captured_wallclock",
                       [&](const Statement& row) {
                         raw.coWallclocks[row.get<int64_t>("eid")].push_back(row.get<int64_t>("wc"));
                       });
          }
          return raw;
        },
        [this, generation, candidates, done](std::optional<Raw> raw) {
          // A read for an entity the user has since left must not become the shown profile.
          if (!raw || generation != personGeneration_) {
            if (done) done();
            return;
          }
          std::vector<EntityFacetEngine::CandidateTimes> paired;
          for (const auto& candidate : candidates) {
            const auto times = raw->coWallclocks.find(candidate.entityId);
            paired.push_back({candidate, times == raw->coWallclocks.end() ? std::vector<int64_t>{} : times->second});
          }
          facetEngine_ = std::make_shared<const EntityFacetEngine>(std::move(raw->mentions), paired, kCoWindowNs,
                                                                   *services_.calendar());
          recomputeFacets();
          reloadAppearances(done);
        });
  };

  // The list this person was picked from was read through the reader, so it is open by now.
  std::shared_ptr<DatabaseReader> reader = reader_;
  if (!reader) return readMentions({});
  services_.executor->inBackground([alive = liveness_.watch(), reader, id = person.id, readMentions,
                                    executor = services_.executor] {
    // Without the graph the profile still shows, only without co-mention chips.
    std::vector<EntityFacetEngine::Candidate> candidates;
    try {
      for (const auto& related : KnowledgeGraphStore(reader).relatedEntities(id, std::nullopt, 40)) {
        if (candidates.size() == kCandidates) break;
        if (!isIndexKind(related.kind) || !EntityChips::looksReal(related.name)) continue;
        candidates.push_back({related.entityId, related.kind, related.name});
      }
    } catch (...) {
      candidates.clear();
    }
    executor->onMain([alive, readMentions, candidates] {
      if (Liveness::isAlive(alive)) readMentions(candidates);
    });
  });
}

void BrowseViewModel::openEntity(int64_t id, Done done) {
  read<std::optional<PersonSummary>>(
      "the entity",
      [id](DatabaseConnection& db) {
        std::optional<PersonSummary> found;
        db.forEach(std::string(kEntityColumns) + "  FROM entity WHERE id = ? AND deleted_at IS NULL",
                   [&](const Statement& row) {
                     if (!found) found = personOf(row);
                   },
                   id);
        return found;
      },
      [this, done](std::optional<std::optional<PersonSummary>> found) {
        if (!found || !*found) {
          if (done) done();
          return;
        }
        selectPerson(**found, done);
      });
}

void BrowseViewModel::recomputeFacets() {
  if (!facetEngine_) {
    profileFacets_.reset();
    changed();
    return;
  }
  const EntityFacetEngine& engine = *facetEngine_;
  ProfileFacets facets;
  facets.filteredCount = engine.count(drillSteps_);
  facets.total = static_cast<int64_t>(engine.mentions().size());
  for (const Step& step : drillSteps_) {
    const auto* person = std::get_if<EntityFacetEngine::PersonStep>(&step);
    if (!person) continue;
    std::string kind = "person";
    for (const auto& candidate : engine.candidates()) {
      if (candidate.entityId == person->id) {
        kind = candidate.kind;
        break;
      }
    }
    facets.people.push_back({person->id, kind, person->name, facets.filteredCount, true});
  }
  for (const auto& entry : engine.personCounts(drillSteps_)) {
    facets.people.push_back(
        {entry.candidate.entityId, entry.candidate.kind, entry.candidate.name, entry.count, false});
  }
  const auto* appStep = firstStep<EntityFacetEngine::AppStep>(drillSteps_);
  for (const auto& app : engine.appCounts(drillSteps_)) {
    if (facets.apps.size() == kAppChips) break;
    facets.apps.push_back({app.bundleId, app.count, appStep && appStep->bundleId == app.bundleId});
  }
  const auto sources = engine.sourceCounts(drillSteps_);
  facets.screenCount = sources.screen;
  facets.audioCount = sources.audio;
  if (const auto* source = firstStep<EntityFacetEngine::SourceStep>(drillSteps_)) facets.sourceSelected = source->isScreen;
  facets.meetingCount = engine.meetingCount(drillSteps_);
  facets.meetingsSelected = firstStep<EntityFacetEngine::MeetingsStep>(drillSteps_) != nullptr;
  const std::vector<int64_t> histogram = engine.histogram(drillSteps_);
  const int64_t tallest = histogram.empty() ? 0 : *std::max_element(histogram.begin(), histogram.end());
  const auto* timeStep = firstStep<EntityFacetEngine::TimeStep>(drillSteps_);
  for (size_t i = 0; i < engine.buckets().size(); ++i) {
    const auto& bucket = engine.buckets()[i];
    const int64_t count = i < histogram.size() ? histogram[i] : 0;
    ProfileFacets::Bar bar{.id = static_cast<int64_t>(i),
                           .label = bucket.label,
                           .count = count,
                           .frac = tallest < 1 ? 0.0 : static_cast<double>(count) / static_cast<double>(tallest),
                           .start = bucket.start,
                           .end = bucket.end};
    if (timeStep) {
      const bool inside = bucket.start >= timeStep->start && bucket.end <= timeStep->end;
      bar.state = inside ? ProfileFacets::BarState::selected : ProfileFacets::BarState::dimmed;
    }
    facets.bars.push_back(std::move(bar));
  }
  facets.weeklyBuckets = engine.weeklyBuckets();
  profileFacets_ = std::move(facets);
  changed();
}

void BrowseViewModel::reloadAppearances(Done done) {
  if (!facetEngine_) {
    appearances_.clear();
    moreAppearances_ = false;
    changed();
    if (done) done();
    return;
  }
  const std::vector<Step> steps = drillSteps_;
  const uint64_t generation = personGeneration_;
  const std::shared_ptr<const EntityFacetEngine> engine = facetEngine_;
  const std::vector<size_t> indices = engine->indices(steps);
  std::vector<size_t> kept;
  std::set<int64_t> screenSeen;
  std::set<int64_t> audioSeen;
  // Several mentions in one source are one row: whether rows were left out is told by a source
  // beyond the kept ones, not by the count of mentions.
  bool more = false;
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    const auto& mention = engine->mentions()[*it];
    std::set<int64_t>& seen = mention.isScreen ? screenSeen : audioSeen;
    if (!seen.insert(mention.sourceId).second) continue;
    if (kept.size() == kAppearances) {
      more = true;
      break;
    }
    kept.push_back(*it);
  }
  if (kept.empty()) {
    appearances_.clear();
    moreAppearances_ = false;
    changed();
    if (done) done();
    return;
  }
  std::vector<int64_t> screenIds;
  std::vector<int64_t> audioIds;
  for (size_t index : kept) {
    const auto& mention = engine->mentions()[index];
    (mention.isScreen ? screenIds : audioIds).push_back(mention.sourceId);
  }
  struct Texts {
    std::map<int64_t, std::string> screen;
    std::map<int64_t, std::string> audio;
  };
  read<Texts>(
      "the appearances' text",
      [screenIds, audioIds](DatabaseConnection& db) {
        Texts texts;
        const auto collect = [&](const std::string& table, const std::vector<int64_t>& ids,
                                 std::map<int64_t, std::string>& into) {
          if (ids.empty()) return;
          db.forEach("SELECT id, text FROM " + table + " WHERE id IN (" + joinedIds(ids) + ")",
                     [&](const Statement& row) {
                       if (!row.isNull(1)) into[row.get<int64_t>(0)] = row.get<std::string>(1);
                     });
        };
        collect("ocr_observation", screenIds, texts.screen);
        collect("transcript", audioIds, texts.audio);
        return texts;
      },
      [this, steps, generation, engine, kept, more, done](std::optional<Texts> texts) {
        // Appearances of an earlier entity or an earlier drill-down must not show under the
        // current one.
        if (generation != personGeneration_ || steps != drillSteps_) {
          if (done) done();
          return;
        }
        const Texts found = texts.value_or(Texts{});
        // Every mention of the entity in a shown source is marked in its row, also the ones the
        // drill-down left out: they are in the same text.
        std::map<std::pair<bool, int64_t>, std::vector<std::pair<int64_t, int64_t>>> ranges;
        for (size_t index : kept) {
          const auto& mention = engine->mentions()[index];
          ranges.try_emplace({mention.isScreen, mention.sourceId});
        }
        for (const auto& mention : engine->mentions()) {
          const auto source = ranges.find({mention.isScreen, mention.sourceId});
          if (source == ranges.end() || !mention.charStart || !mention.charLen) continue;
          source->second.emplace_back(*mention.charStart, *mention.charLen);
        }
        for (auto& [source, marks] : ranges) std::sort(marks.begin(), marks.end());
        std::vector<Appearance> shown;
        for (size_t index : kept) {
          const auto& mention = engine->mentions()[index];
          const auto& map = mention.isScreen ? found.screen : found.audio;
          const auto text = map.find(mention.sourceId);
          shown.push_back(Appearance{.wallclock = mention.wallclock,
                                     .tzOffset = mention.tzOffset,
                                     .isScreen = mention.isScreen,
                                     .text = text == map.end() ? std::string() : text->second,
                                     .displayId = mention.displayId,
                                     .mentionRanges = ranges[{mention.isScreen, mention.sourceId}]});
        }
        appearances_ = std::move(shown);
        moreAppearances_ = more;
        changed();
        if (done) done();
      });
}

void BrowseViewModel::applyDrillChange() {
  recomputeFacets();
  reloadAppearances();
}

void BrowseViewModel::toggleDrill(const Step& step) {
  const auto findKind = [this](size_t kindIndex) {
    return std::find_if(drillSteps_.begin(), drillSteps_.end(),
                        [kindIndex](const Step& present) { return present.index() == kindIndex; });
  };
  if (const auto* person = std::get_if<EntityFacetEngine::PersonStep>(&step)) {
    const auto present = std::find_if(drillSteps_.begin(), drillSteps_.end(), [&](const Step& s) {
      const auto* other = std::get_if<EntityFacetEngine::PersonStep>(&s);
      return other && other->id == person->id;
    });
    if (present != drillSteps_.end()) {
      drillSteps_.erase(present);
    } else {
      drillSteps_.push_back(step);
    }
  } else if (std::holds_alternative<EntityFacetEngine::AppStep>(step) ||
             std::holds_alternative<EntityFacetEngine::SourceStep>(step)) {
    const auto present = findKind(step.index());
    if (present == drillSteps_.end()) {
      drillSteps_.push_back(step);
    } else {
      const bool same = *present == step;
      drillSteps_.erase(present);
      if (!same) drillSteps_.push_back(step);
    }
  } else if (const auto* time = std::get_if<EntityFacetEngine::TimeStep>(&step)) {
    applyTimeStep(*time);
  } else {
    const auto present = findKind(step.index());
    if (present != drillSteps_.end()) {
      drillSteps_.erase(present);
    } else {
      drillSteps_.push_back(step);
    }
  }
  applyDrillChange();
}

void BrowseViewModel::applyTimeStep(const EntityFacetEngine::TimeStep& step) {
  const auto present = std::find_if(drillSteps_.begin(), drillSteps_.end(), [](const Step& s) {
    return std::holds_alternative<EntityFacetEngine::TimeStep>(s);
  });
  if (present == drillSteps_.end()) {
    drillSteps_.push_back(step);
    return;
  }
  const auto& old = std::get<EntityFacetEngine::TimeStep>(*present);
  if (old.start == step.start && old.end == step.end) {
    drillSteps_.erase(present);
    return;
  }
  EntityFacetEngine::TimeStep widened{std::min(old.start, step.start), std::max(old.end, step.end), step.label};
  if (facetEngine_) {
    const auto& buckets = facetEngine_->buckets();
    const auto startsAt = std::find_if(buckets.begin(), buckets.end(),
                                       [&](const auto& bucket) { return bucket.start == widened.start; });
    const auto endsAt = std::find_if(buckets.begin(), buckets.end(),
                                     [&](const auto& bucket) { return bucket.end == widened.end; });
    if (startsAt == buckets.end()) {
      widened.label = step.label;
    } else if (endsAt == buckets.end() || startsAt->label == endsAt->label) {
      widened.label = startsAt->label;
    } else {
      widened.label = startsAt->label + " \u2013 " + endsAt->label;
    }
  }
  *present = std::move(widened);
}

void BrowseViewModel::truncateDrill(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(drillSteps_.size())) return;
  drillSteps_.erase(drillSteps_.begin() + index, drillSteps_.end());
  applyDrillChange();
}

void BrowseViewModel::clearDrill() {
  if (drillSteps_.empty()) return;
  drillSteps_.clear();
  applyDrillChange();
}

bool BrowseViewModel::escapeBack() {
  if (drillSteps_.empty()) return false;
  truncateDrill(static_cast<int64_t>(drillSteps_.size()) - 1);
  return true;
}

}  // namespace orlume::app
