#include "analysis/report_exports.hpp"

namespace zarvo::analysis {

void register_report_export_commands(shell::CommandTable& table) {
  backend_runner::add_json_export_command(table, "export_profile", "profileJson", kProfileExport);
  backend_runner::add_json_export_command(table, "export_case_profiles", "caseJson", kCaseProfilesExport);
  backend_runner::add_json_export_command(table, "export_email_smart_analysis", "analysisJson", kEmailAnalysisExport);
}

}  // namespace zarvo::analysis
