#include "OrlumeCore/Observability/EntityEval.hpp"

#include <memory>

#include "OrlumeCore/Observability/EvalReport.hpp"

namespace orlume {

using EvalText::fixed3;

namespace EntityEval {

double Counts::precision() const {
  return tp + fp == 0 ? 1.0 : static_cast<double>(tp) / static_cast<double>(tp + fp);
}

double Counts::recall() const {
  return tp + fn == 0 ? 1.0 : static_cast<double>(tp) / static_cast<double>(tp + fn);
}

double Counts::f1() const {
  const double p = precision();
  const double r = recall();
  return p + r == 0 ? 0.0 : 2 * p * r / (p + r);
}

std::set<Label> labels(const std::vector<ExtractedEntity>& entities) {
  std::set<Label> found;
  for (const ExtractedEntity& entity : entities) {
    Label label(entity.kind, entity.name);
    if (!label.nameNorm.empty()) found.insert(std::move(label));
  }
  return found;
}

std::map<EntityKind, Counts> countByKind(const std::set<Label>& expected, const std::set<Label>& predicted) {
  std::map<EntityKind, Counts> byKind;
  for (const Label& label : expected) {
    if (predicted.contains(label)) ++byKind[label.kind].tp;
    else ++byKind[label.kind].fn;
  }
  for (const Label& label : predicted) {
    if (!expected.contains(label)) ++byKind[label.kind].fp;
  }
  return byKind;
}

std::string measures(const Counts& counts, double minPrecision, double minRecall) {
  return "P " + fixed3(counts.precision()) + " (\u2265 " + fixed3(minPrecision) + ")  R " + fixed3(counts.recall()) +
         " (\u2265 " + fixed3(minRecall) + ")  F1 " + fixed3(counts.f1()) + "  [tp " + std::to_string(counts.tp) +
         " fp " + std::to_string(counts.fp) + " fn " + std::to_string(counts.fn);
}

bool passes(size_t resultCount, const Counts& total, double minPrecision, double minRecall) {
  return resultCount > 0 && total.precision() >= minPrecision && total.recall() >= minRecall;
}

}  // namespace EntityEval

EntityGoldSample::EntityGoldSample(std::string id, std::string text,
                                   const std::vector<std::pair<EntityKind, std::string>>& labels)
    : id(std::move(id)), text(std::move(text)) {
  for (const auto& [kind, name] : labels) expected.emplace(kind, name);
}

NEREvalReport::NEREvalReport(std::string engine, const std::vector<EntityGoldSample>& samples,
                             NERThresholds thresholds, const Extract& extract)
    : engine(std::move(engine)), thresholds(thresholds) {
  for (const EntityGoldSample& sample : samples) {
    const std::set<EntityEval::Label> predicted = EntityEval::labels(extract(sample.text));
    results.push_back({.id = sample.id,
                       .counts = EntityEval::count(sample.expected, predicted),
                       .missed = EntityEval::difference(sample.expected, predicted),
                       .spurious = EntityEval::difference(predicted, sample.expected),
                       .byKind = EntityEval::countByKind(sample.expected, predicted)});
  }
}

NEREvalReport::Extract NEREvalReport::remembering(ExtractKnowing extract) {
  auto seen = std::make_shared<std::map<std::string, std::map<EntityKind, int64_t>>>();
  return [seen, extract = std::move(extract)](std::string_view text) {
    const KnownNameKind known = [seen](std::string_view nameNorm) -> std::optional<EntityKind> {
      const auto found = seen->find(std::string(nameNorm));
      if (found == seen->end()) return std::nullopt;
      const auto most = std::max_element(found->second.begin(), found->second.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      return most->first;
    };
    std::vector<ExtractedEntity> entities = extract(text, known);
    for (const ExtractedEntity& entity : entities) {
      if (entity.kind != EntityKind::person && entity.kind != EntityKind::organization && entity.kind != EntityKind::place) {
        continue;
      }
      const std::string name = normalizeEntityName(entity.name);
      if (!name.empty()) ++(*seen)[name][entity.kind];
    }
    return entities;
  };
}

bool NEREvalReport::passed() const {
  return EntityEval::passes(results.size(), total(), thresholds.minPrecision, thresholds.minRecall);
}

std::map<EntityKind, EntityEval::Counts> NEREvalReport::totalByKind() const {
  std::map<EntityKind, EntityEval::Counts> sum;
  for (const Result& result : results) {
    for (const auto& [kind, counts] : result.byKind) sum[kind] = sum[kind] + counts;
  }
  return sum;
}

bool NEREvalReport::passedPerKind() const {
  if (results.empty()) return false;
  for (const auto& [kind, counts] : totalByKind()) {
    if (!EntityEval::passes(results.size(), counts, thresholds.minPrecision, thresholds.minRecall)) return false;
  }
  return true;
}

std::string NEREvalReport::perKindSummary() const {
  const std::map<EntityKind, EntityEval::Counts> byKind = totalByKind();
  size_t width = 0;
  for (const auto& [kind, counts] : byKind) width = std::max(width, std::string_view(toString(kind)).size());
  std::string text;
  for (const auto& [kind, counts] : byKind) {
    if (!text.empty()) text += "\n";
    std::string name(toString(kind));
    name.resize(width, ' ');
    text += "  " + name + " " + EntityEval::measures(counts, thresholds.minPrecision, thresholds.minRecall) + "]";
  }
  return text;
}

std::string NEREvalReport::summary() const {
  std::string text = "ner [" + engine + "] " + EvalText::verdict(passed()) + " \u2014 " +
                     std::to_string(results.size()) + " sample(s), " +
                     EntityEval::measures(total(), thresholds.minPrecision, thresholds.minRecall) + "]";
  if (results.empty()) {
    return text + "\n  \u26A0\uFE0F  gold set was EMPTY \u2014 nothing measured (this is a failure, not a pass)";
  }
  const auto labelText = [](const EntityEval::Label& label) {
    return std::string(toString(label.kind)) + " \"" + label.nameNorm + "\"";
  };
  for (const Result& result : results) {
    if (result.missed.empty() && result.spurious.empty()) continue;
    text += "\n  \u26A0\uFE0F " + result.id;
    for (const auto& label : result.missed) text += "\n       missed:   " + labelText(label);
    for (const auto& label : result.spurious) text += "\n       spurious: " + labelText(label);
  }
  return text;
}

}  // namespace orlume
