#pragma once
// Writing a conversation exhibit as PDF, Word or Excel: the front end's
// description of the document travels to the back end's export script in a
// temporary file, and the script's answer comes back unchanged.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend_runner/launch.hpp"
#include "shell/dispatcher.hpp"
#include "shell/event_sink.hpp"

namespace zarvo::messages {

namespace fs = std::filesystem;

inline constexpr const char* kConversationExportScript = "backend_export_conversation_messages.py";

// Creates a new file in `folder` holding `description` byte for byte, named
// after the milliseconds of `now`; a name that is taken gets a counter, so
// exports started in the same millisecond never share one. Only the user can
// read it. Fails with "Failed to create conversation export temp file name: {}"
// for a clock before 1970, "Failed to write conversation export temp file: {}"
// when the file cannot be made or filled (a half-written one is removed).
std::expected<fs::path, std::string> write_conversation_export_description(const fs::path& folder,
                                                                           std::string_view description,
                                                                           std::chrono::system_clock::time_point now);

// The blocking work: runs the export script as a back-end task of the kind
// "export" with the description file and the output path.
std::expected<std::string, std::string> run_conversation_export(shell::EventSink& events,
                                                                const backend_runner::LaunchSearch& search,
                                                                const std::string& description_path,
                                                                const std::string& output_path);

// The whole export: the description file in the program's private temporary
// folder, the script run, the file removed again (a failed removal is a
// warning line and never changes the answer).
std::expected<std::string, std::string> export_conversation_messages(shell::EventSink& events,
                                                                     const backend_runner::LaunchSearch& search,
                                                                     std::string_view messages_json,
                                                                     const std::string& output_path);

void register_conversation_export_command(shell::CommandTable& table);

}  // namespace zarvo::messages
