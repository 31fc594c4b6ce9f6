// story_assembly_blocks_merged_export: whether an integrity report blocks a merged export.
#include "ops/story_assembly_blocks_merged_export.h"

#include "json/fields.h"
#include "model/request_shapes.h"

namespace orvex::ops {

using model::story::CheckRecord;
using model::story::IntegrityReport;
using model::story::kCheckRecordFields;
using model::story::kIntegrityReportFields;

Outcome story_assembly_blocks_merged_export(const StoryAssemblyBlocksMergedExportRequest& request) {
  IntegrityReport report;
  json::read_lenient<IntegrityReport>(kIntegrityReportFields, request.integrity, report);
  // The report's own blocking flag decides alone; the checks are read only when it is not set.
  bool blocked = report.blocking;
  if (!blocked) {
    report.checks.for_each_element([&](const json::Raw& element) {
      CheckRecord check;
      json::read_lenient<CheckRecord>(kCheckRecordFields, element, check);
      // The object test keeps a non-object element, read into a default record, from deciding the
      // verdict; any one failing blocking check is enough.
      if (element.is_object() && !check.ok && check.blocking) blocked = true;
    });
  }
  json::Object result;
  result.set("blocked", blocked);
  return result;
}

}  // namespace orvex::ops
