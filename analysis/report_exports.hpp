#pragma once
// The profile and e-mail analysis reports, written by the back end's export
// scripts from the documents the front end assembles.
#include "backend_runner/json_export.hpp"
#include "shell/dispatch/dispatcher.hpp"

namespace zarvo::analysis {

inline constexpr backend_runner::JsonExportKind kProfileExport{"zarvodesk-profile-", "export temp file",
                                                               "backend_export_profile.py"};
inline constexpr backend_runner::JsonExportKind kCaseProfilesExport{"zarvodesk-case-profiles-", "case export temp file",
                                                                    "backend_export_case_profiles.py"};
inline constexpr backend_runner::JsonExportKind kEmailAnalysisExport{
    "zarvodesk-email-smart-analysis-", "analysis temp file", "backend_export_email_smart_analysis.py"};

// export_profile(profileJson, outputPath), export_case_profiles(caseJson,
// outputPath) and export_email_smart_analysis(analysisJson, outputPath).
void register_report_export_commands(shell::CommandTable& table);

}  // namespace zarvo::analysis
