#include "model/edit_plan.h"

#include <array>
#include <utility>

namespace orvex::ops::edit_plan {

std::optional<OpKind> op_kind(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, OpKind>, 7> kNames{{
      {"keep", OpKind::Keep},
      {"pin", OpKind::Pin},
      {"delete", OpKind::Delete},
      {"move", OpKind::Move},
      {"label", OpKind::Label},
      {"compress", OpKind::Compress},
      {"set_strategy", OpKind::SetStrategy},
  }};
  for (const auto& [text, kind] : kNames) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

bool is_strategy_name(std::string_view name) {
  return name == "directed_story" || name == "clean_clip" || name == "smart_clip" ||
         name == "custom";
}

bool is_preserve_order_mode(std::string_view mode) {
  return mode == "free" || mode == "story" || mode == "source";
}

json::Value issue_to_json(const Issue& issue) {
  json::Object o;
  o.set("code", issue.code);
  o.set("message", issue.message);
  if (issue.path) o.set("path", *issue.path);
  return o;
}

json::Value report_to_json(const ValidationReport& report) {
  return report_to_json(ValidationReport(report));
}

json::Value report_to_json(ValidationReport&& report) {
  auto list = [](const std::vector<Issue>& issues) {
    json::Array a;
    a.reserve(issues.size());
    for (const Issue& issue : issues) a.push_back(issue_to_json(issue));
    return a;
  };
  json::Object o;
  o.set("errors", list(report.errors));
  o.set("ok", report.ok());
  if (report.plan) o.set("plan", std::move(*report.plan));
  o.set("warnings", list(report.warnings));
  return o;
}

}  // namespace orvex::ops::edit_plan
