#include "app/command_table.hpp"

#include "analysis/commands.hpp"
#include "backend_runner/commands.hpp"
#include "cellular/cell_site_db/commands.hpp"
#include "cellular/tower_dump/commands.hpp"
#include "geo/commands.hpp"
#include "media/commands.hpp"
#include "media/media_file_commands.hpp"
#include "media/gallery_commands.hpp"
#include "media/hashing_commands.hpp"
#include "media/preview_commands.hpp"
#include "messages/commands.hpp"
#include "messages/parsed_stores.hpp"
#include "projects/commands.hpp"
#include "providers/apple_warrant_download/commands.hpp"
#include "providers/instagram_profile_page/commands.hpp"
#include "shell/files/commands.hpp"
#include "shell/files/system_opener.hpp"
#include "sources/commands.hpp"
#include "sources/member_extraction.hpp"
#include "stores/commands.hpp"
#include "support/commands.hpp"

namespace zarvo::app {

shell::CommandTable build_command_table() {
  shell::CommandTable table;
  // A case path that is gone is opened from its relocation or its zip.
  shell::register_shell_commands(table, sources::resolve_or_extract_path);
  stores::register_stores_commands(table);
  support::register_support_commands(table);
  backend_runner::register_backend_runner_commands(table, messages::prepare_parsed_message_stores);
  sources::register_sources_commands(table, [](std::string_view path) -> std::expected<void, std::string> {
    auto opened = shell::open_target_with_system(path, sources::resolve_or_extract_path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return {};
  });
  messages::register_messages_commands(table);
  projects::register_projects_commands(table);
  analysis::register_analysis_commands(table);
  geo::register_geo_commands(table);
  cell_site_db::register_cell_site_db_commands(table);
  providers::register_apple_download_commands(table);
  providers::register_instagram_commands(table);
  media::register_media_commands(table, sources::resolve_or_extract_path);
  media::register_preview_commands(table);
  media::register_media_file_commands(table);
  media::register_gallery_commands(table);
  media::register_media_hashing_commands(table);
  tower_dump::register_tower_dump_commands(table);
  return table;
}

}  // namespace zarvo::app
