// story_assembly_blocks_merged_export: whether an integrity report blocks a merged export.
#include "ops/story_assembly_blocks_merged_export.h"

#include "json/fields.h"

namespace orvex::ops {

namespace {

// An integrity result, and each of its check records, as this verdict reads them.
struct IntegrityReport {
  bool blocking = false;
  json::Raw checks;
};
constexpr json::Field<IntegrityReport> kIntegrityReportFields[] = {
    {.name = "blocking",
     .expect = json::Expect::True,
     .slot = json::into<&IntegrityReport::blocking>},
    {.name = "checks", .expect = json::Expect::Array, .slot = json::into<&IntegrityReport::checks>},
};

struct CheckRecord {
  bool ok = false;
  bool blocking = false;
};
constexpr json::Field<CheckRecord> kCheckRecordFields[] = {
    {.name = "ok", .expect = json::Expect::True, .slot = json::into<&CheckRecord::ok>},
    {.name = "blocking", .expect = json::Expect::True, .slot = json::into<&CheckRecord::blocking>},
};

}  // namespace

Outcome story_assembly_blocks_merged_export(const StoryAssemblyBlocksMergedExportRequest& request) {
  IntegrityReport report;
  json::read_lenient<IntegrityReport>(kIntegrityReportFields, request.integrity, report);
  bool blocked = report.blocking;
  if (!blocked) {
    report.checks.for_each_element([&](const json::Raw& element) {
      CheckRecord check;
      json::read_lenient<CheckRecord>(kCheckRecordFields, element, check);
      if (element.is_object() && !check.ok && check.blocking) blocked = true;
    });
  }
  json::Object result;
  result.set("blocked", blocked);
  return result;
}

}  // namespace orvex::ops
