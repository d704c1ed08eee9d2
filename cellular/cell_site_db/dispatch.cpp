/*
 * Turns an action name and its JSON arguments into one operation on the cell-site database and a
 * JSON reply. Short actions open a connection for the call and answer directly; long ones copy
 * their arguments into a CellSiteJob and hand it to the process-wide cell_site_jobs(). That shared
 * object also knows whether a compaction is running, so remove, add_return_cells and
 * delete_old_copy ask it for a refusal before they read their arguments. Failures travel up
 * unchanged as the sentence the user sees.
 */
#include "cellular/cell_site_db/dispatch.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/arguments.hpp"
#include "cellular/cell_site_db/cell_details.hpp"
#include "cellular/cell_site_db/compaction/compaction.hpp"
#include "cellular/cell_site_db/compaction/record.hpp"
#include "cellular/cell_site_db/folder_status.hpp"
#include "cellular/cell_site_db/intake/detect_lists.hpp"
#include "cellular/cell_site_db/intake/intake_records.hpp"
#include "cellular/cell_site_db/intake/plan_import.hpp"
#include "cellular/cell_site_db/intake/return_cells.hpp"
#include "cellular/cell_site_db/intake_jobs.hpp"
#include "cellular/cell_site_db/jobs.hpp"
#include "cellular/cell_site_db/queries.hpp"
#include "cellular/cell_site_db/removal.hpp"
#include "cellular/cell_site_db/share/export.hpp"
#include "cellular/cell_site_db/share/import.hpp"
#include "cellular/cell_site_db/towers.hpp"
#include "platform/text/utf8.hpp"
#include "shell/dispatch/command.hpp"

namespace zarvo::cell_site_db {

namespace {

// The map never asks for more dots than it can draw.
constexpr std::int64_t kMostSites = 50'000;
constexpr std::int64_t kDefaultSites = 15'000;

// A limit of 200 stays 200, 80,000 becomes 50,000, and one that cannot be read gives 15,000. The
// comparison is made unsigned, before the cast, so a huge value is cut down and cannot turn
// negative.
std::int64_t read_sites_limit(const json& args) {
  const auto limit = non_negative_integer(member_or_null(args, "limit"));
  return limit ? static_cast<std::int64_t>(std::min<std::uint64_t>(*limit, kMostSites)) : kDefaultSites;
}

// An edge has no default, unlike the limit, because a guessed one would answer for another part of
// the map. Integers and fractions both pass; a number written as a string is refused. The range is
// not checked here.
Outcome<double> read_map_edge(const json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_number())
    return std::unexpected(fmt::format("The map's {} edge is missing.", key));
  return found->get<double>();
}

template <class T>
Outcome<json> as_reply(Outcome<T> records) {
  // The error text moves on as it is. On success the record's type selects the to_json overload,
  // so a new kind of record needs one of its own.
  if (!records) return std::unexpected(std::move(records.error()));
  return to_json(*records);
}

// The actions that read the database: without its file they answer
// `empty` and open nothing.
template <class Query>
Outcome<json> read_database(const json& args, json empty, Query query) {
  // The folder is checked before the file, so a refused folder is an error and not an empty
  // answer.
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Looking at a folder never creates a database in it.
  if (!database_file_size(*folder)) return empty;
  // The query is given the folder and not a connection, so it can read its arguments before it
  // opens anything.
  return query(*folder);
}

// The connection lives for this one call and closes on return, so the query must not hand back
// anything that refers to it. Opening makes a missing folder and database; callers that must not
// create one check for the file first.
template <class Query>
Outcome<json> with_database(const std::string& folder, Query query) {
  auto db = open_cell_site_db(folder);
  if (!db) return std::unexpected(std::move(db.error()));
  return query(*db);
}

Outcome<json> sites(const json& args) {
  // The empty reply is a default SitesInView, not an array, so the map gets the same shape with or
  // without a database.
  return read_database(args, to_json(SitesInView{}), [&](const std::string& folder) -> Outcome<json> {
    const std::int64_t limit = read_sites_limit(args);
    return with_database(folder, [&](sql::Connection& db) -> Outcome<json> {
      const std::string carrier = json_string_field(args, "carrier");
      const auto list = signed_integer(member_or_null(args, "list"));
      MapBox box;
      // Each key is paired with the address of its field, so one loop reads and stores all four
      // edges. They are tried in the order south, west, north, east, and the first one missing is
      // named in the error. As this runs inside both wrappers, a missing edge is reported only
      // where a database file exists.
      for (auto [key, edge] : {std::pair{"south", &box.south}, std::pair{"west", &box.west},
                               std::pair{"north", &box.north}, std::pair{"east", &box.east}}) {
        auto value = read_map_edge(args, key);
        if (!value) return std::unexpected(std::move(value.error()));
        *edge = *value;
      }
      return as_reply(sites_in_view_query(db, carrier, list, box, limit));
    });
  });
}

// Removes the list at once, with nothing to cancel it and no progress.
Outcome<json> remove(const json& args) {
  // Asked before the arguments are read, so during a compaction even a request without a folder or
  // id gets this refusal.
  if (auto refusal = cell_site_jobs().compaction_refusal()) return std::unexpected(std::move(*refusal));
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto id = read_list_id(args);
  if (!id) return std::unexpected(std::move(id.error()));
  // The return type is spelled out because the body returns both an unexpected and a plain true,
  // from which none could be deduced. Lambdas that return as_reply alone do without it.
  return with_database(*folder, [&](sql::Connection& db) -> Outcome<json> {
    // remove_list expects a cancel flag and a progress callback. It runs to its end within this
    // call, so a local flag outlives its use; remove_job passes the job's own instead.
    const std::atomic<bool> never_cancelled{false};
    if (auto removed = remove_list(db, *id, never_cancelled, [](const StageProgress&) {}); !removed)
      return std::unexpected(std::move(removed.error()));
    return true;
  });
}

// Answers what launch answers, a refusal included, and not the job's result, as the work may still
// be running. The job's action text is the one job_status reports, and each job here uses the name
// it was requested by.
Outcome<json> launch_job(CellSiteJob job, std::shared_ptr<shell::EventSink> events) {
  return cell_site_jobs().launch(std::move(job), std::move(events));
}

Outcome<json> remove_job(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto id = read_list_id(args);
  if (!id) return std::unexpected(std::move(id.error()));
  // The worker runs after this call may have returned, so it holds its own copy of the id and no
  // reference to the arguments. The folder can be moved, as the worker has no use for it. In this
  // code each worker that dereferences work.db belongs to a job with a folder; the two jobs
  // without one leave it alone.
  CellSiteJob job{.action = "remove_job", .folder = std::move(*folder), .worker = [id = *id](const JobWork& work) {
                    return run_remove_job(*work.db, id, work.cancel, work.report);
                  }};
  return launch_job(std::move(job), std::move(events));
}

// A refused record starts no job.
Outcome<json> import(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Read before the job is built, so a list that is not understood is answered here and now, not
  // later as a failed job.
  auto spec = read_typed_record(args, "spec", read_list_spec, "The list to add was not understood: {}");
  if (!spec) return std::unexpected(std::move(spec.error()));
  // The folder is copied twice, once for the job and once for the worker, which passes it on with
  // the open connection. The captures are filled on the calling thread while args still exists.
  CellSiteJob job{.action = "import",
                  .folder = *folder,
                  .worker = [folder = *folder, spec = std::move(*spec),
                             replaces = read_integer_list(args, "replaces")](const JobWork& work) {
                    return run_import_job(*work.db, folder, spec, replaces, work.cancel, work.report);
                  }};
  return launch_job(std::move(job), std::move(events));
}

Outcome<json> import_plan(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto lists = read_typed_record(args, "lists", read_planned_lists, "The lists to add were not understood: {}");
  if (!lists) return std::unexpected(std::move(lists.error()));
  // The worker passes the whole JobWork on, where a single import passes the connection, the
  // cancel flag and the progress callback one by one.
  CellSiteJob job{.action = "import_plan",
                  .folder = *folder,
                  .worker = [folder = *folder, lists = std::move(*lists)](const JobWork& work) {
                    return run_import_plan_job(work, folder, lists);
                  }};
  return launch_job(std::move(job), std::move(events));
}

// Inspecting reads the given files only: no database is opened.
Outcome<json> inspect_job(const json& args, std::shared_ptr<shell::EventSink> events) {
  // No folder is read, so this action works before the user has chosen one.
  CellSiteJob job{.action = "inspect_job",
                  .folder = std::nullopt,
                  .worker = [paths = read_text_list(args, "paths")](const JobWork& work) {
                    return run_inspect_job(paths, work.cancel, work.report);
                  }};
  return launch_job(std::move(job), std::move(events));
}

Outcome<json> locate_job(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The entries are read straight into the capture with no check of their own, so nothing about
  // them can hold up the launch here.
  CellSiteJob job{.action = "locate_job",
                  .folder = *folder,
                  .worker = [lists = read_locate_entries(args, "lists")](const JobWork& work) {
                    return run_locate_job(work, lists);
                  }};
  return launch_job(std::move(job), std::move(events));
}

// Moving lists to another computer: the export and the import are jobs, the
// preview of a file answers at once and may make an empty database.
Outcome<json> export_job(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Two places are involved: folder is where the database lies, path is the file of the export.
  // as_reply runs inside the worker, so its JSON or error becomes the job's outcome.
  CellSiteJob job{
      .action = "export",
      .folder = *folder,
      .worker = [ids = read_integer_list(args, "ids"), path = json_string_field(args, "path")](const JobWork& work) {
        return as_reply(export_cell_site_lists(*work.db, ids, path, work.cancel, work.report));
      }};
  return launch_job(std::move(job), std::move(events));
}

Outcome<json> import_share_job(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The lists are chosen by position here, whereas the export names them by id.
  CellSiteJob job{.action = "import_share",
                  .folder = *folder,
                  .worker = [chosen = read_position_list(args, "chosen"),
                             path = json_string_field(args, "path")](const JobWork& work) {
                    return as_reply(import_cell_site_share(*work.db, path, chosen, work.cancel, work.report));
                  }};
  return launch_job(std::move(job), std::move(events));
}

Outcome<json> share_preview(const json& args) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return with_database(
      *folder, [&](sql::Connection& db) { return as_reply(preview_share(db, json_string_field(args, "path"))); });
}

// Folds the cells of a case's returns into month lists, at once.
Outcome<json> add_return_cells(const json& args) {
  if (auto refusal = cell_site_jobs().compaction_refusal()) return std::unexpected(std::move(*refusal));
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The months are read before the database is opened, so a record that is not understood leaves
  // no new folder or file behind.
  auto months = read_typed_record(args, "months", read_return_months, "The return's cells were not understood: {}");
  if (!months) return std::unexpected(std::move(months.error()));
  return with_database(*folder, [&](sql::Connection& db) {
    return as_reply(build_return_cell_lists(db, json_string_field(args, "carrier"), json_string_field(args, "label"),
                                            *months, read_text_list(args, "files")));
  });
}

// Plans an archive's import at once. Planning never makes a database: one is
// opened only where its file is already there.
Outcome<json> plan(const json& args) {
  const std::string root = json_string_field(args, "root");
  // Trimming serves this test alone: a root of blanks is refused, while a real one is passed on
  // exactly as given.
  if (text::trim_unicode_whitespace(root).empty()) return std::unexpected("Choose the folder your lists are kept in.");
  // Read as plain text and not through read_database_folder, because planning without a database
  // folder is allowed. A folder that is given must still not be relative.
  const std::string folder = json_string_field(args, "folder");
  if (!folder.empty())
    if (auto refusal = relative_folder_refusal(folder)) return std::unexpected(std::move(*refusal));
  // Takes a pointer so that one call serves both cases; null tells the planner there is no
  // database to compare with.
  const auto planned = [&](sql::Connection* db) {
    return as_reply(plan_list_import(db, root, read_text_list(args, "carriers"), json_string_field(args, "since")));
  };
  // An empty folder is ruled out first and is never looked up on disk. A folder without the file
  // is planned the same way, with null; one that has it gets an open connection.
  if (folder.empty() || !database_file_size(folder)) return planned(nullptr);
  return with_database(folder, [&](sql::Connection& db) { return planned(&db); });
}

// The size at launch goes into the record; the compaction measures again.
Outcome<json> compact(const json& args, std::shared_ptr<shell::EventSink> events) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The job names no folder, and the worker works from the captured path instead of a connection
  // from the job. The captured size is 0 when there is no database file.
  CellSiteJob job{.action = "compact",
                  .folder = std::nullopt,
                  .worker = [folder = *folder, size = database_file_size(*folder).value_or(0)](const JobWork& work) {
                    return run_compact_job(folder, size, work.job, work.cancel, work.report);
                  }};
  return launch_job(std::move(job), std::move(events));
}

Outcome<json> delete_old_copy(const json& args) {
  if (auto refusal = cell_site_jobs().compaction_refusal()) return std::unexpected(std::move(*refusal));
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto deleted = remove_old_copy(*folder);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // The inner pair of a string and a value makes this an object with one key and not an array.
  // With nothing to delete the value is 0.
  return json{{"deleted", *deleted}};
}

Outcome<json> status(const json& args) {
  auto folder = read_database_folder(args);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The folder is passed on without a check for the file, so one without a database still gets a
  // status. Whether a compaction runs is known to the jobs object, not to the folder, and is
  // handed in.
  return database_folder_status(*folder, cell_site_jobs().is_compacting());
}

}  // namespace

Outcome<json> cell_site_db_dispatch(std::shared_ptr<shell::EventSink> events, std::string_view action,
                                    const json& request) {
  // This copy ends with the call. Actions answered at once may capture it by reference; the jobs
  // take out what they need beforehand.
  const json args = request.is_object() ? request : json::object();
  // The system would cut a path at a NUL character, and the action would work on another file than the one
  // named ("notes.txt\0.zcsl" is notes.txt): refused as the command frame refuses any command's path.
  for (const char* key : {"folder", "path", "paths", "root"})
    if (const std::string* cut = shell::first_nul_text(member_or_null(args, key)))
      return std::unexpected(shell::invalid_args_text(key, "cell_site_db", shell::nul_path_text(*cut)));
  // Names are matched exactly, one after the other. The reading actions give an empty array when
  // there is no database, the same kind of JSON a search without hits gives.
  if (action == "lists")
    return read_database(args, json::array(), [](const std::string& folder) {
      return with_database(folder, [](sql::Connection& db) { return as_reply(list_cell_site_lists(db)); });
    });
  if (action == "lookup")
    return read_database(args, json::array(), [&](const std::string& folder) {
      return with_database(folder, [&](sql::Connection& db) {
        return as_reply(lookup_cells(db, json_string_field(args, "carrier"), read_text_list(args, "cells")));
      });
    });
  if (action == "towers")
    return read_database(args, json::array(), [&](const std::string& folder) {
      return with_database(folder, [&](sql::Connection& db) {
        return as_reply(towers_query(db, json_string_field(args, "carrier"), read_text_list(args, "towers")));
      });
    });
  if (action == "details")
    return read_database(args, json::array(), [&](const std::string& folder) {
      return with_database(folder, [&](sql::Connection& db) {
        return as_reply(cell_details_query(db, json_string_field(args, "carrier"), json_string_field(args, "cell")));
      });
    });
  if (action == "sites") return sites(args);
  if (action == "remove") return remove(args);
  // Moving events is fine in each of these branches, since one call takes a single branch and
  // returns from it.
  if (action == "remove_job") return remove_job(args, std::move(events));
  if (action == "add_return_cells") return add_return_cells(args);
  if (action == "import") return import(args, std::move(events));
  if (action == "import_plan") return import_plan(args, std::move(events));
  if (action == "inspect_job") return inspect_job(args, std::move(events));
  if (action == "locate_job") return locate_job(args, std::move(events));
  if (action == "export") return export_job(args, std::move(events));
  if (action == "import_share") return import_share_job(args, std::move(events));
  if (action == "share_preview") return share_preview(args);
  // Answered at once and never refused: a path that is no list gives nothing.
  if (action == "detect") return to_json(detect_each_path(read_text_list(args, "paths")));
  // The true says that the request was passed on, not that a job was stopped; a job sees it
  // through its cancel flag.
  if (action == "cancel") {
    cell_site_jobs().cancel(read_job_number(args));
    return true;
  }
  if (action == "job_status") return cell_site_jobs().job_status();
  if (action == "plan") return plan(args);
  if (action == "status") return status(args);
  if (action == "compact") return compact(args, std::move(events));
  if (action == "delete_old_copy") return delete_old_copy(args);
  // Reading and dismissing the record both need to know whether the compaction is still running:
  // dismissing answers false while it is.
  if (action == "compact_record") return read_compact_record(cell_site_jobs().is_compacting());
  if (action == "compact_dismiss") return dismiss_compact_record(cell_site_jobs().is_compacting());
  // Takes the folder as plain text, so an empty or relative one is not refused here as it may be
  // for the database actions.
  if (action == "synced") return is_cloud_synced_folder(json_string_field(args, "folder"));
  if (action == "default_folder") return default_database_folder();
  return std::unexpected(fmt::format("Unknown cell site database action: {}", action));
}

}  // namespace zarvo::cell_site_db
