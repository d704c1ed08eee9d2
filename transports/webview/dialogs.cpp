#include "transports/webview/dialogs.hpp"

#include <filesystem>

namespace zarvo::webview {

namespace fs = std::filesystem;

namespace {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

std::vector<FileFilter> read_filters(const shell::CommandArgs& args) {
  std::vector<FileFilter> filters;
  for (const json& filter : args.optional_or<json>("filters", json::array())) {
    if (!filter.is_object()) continue;
    FileFilter f{json_string_field(filter, "name"), {}};
    if (auto it = filter.find("extensions"); it != filter.end() && it->is_array())
      for (const json& extension : *it)
        if (extension.is_string()) f.extensions.push_back(extension.get<std::string>());
    filters.push_back(std::move(f));
  }
  return filters;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& extension : f.extensions) {
      if (extension == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Patterns are case-sensitive; files from other systems often come in capitals.
      std::string lower, upper;
      for (char c : extension) {
        lower.push_back(static_cast<char>(g_ascii_tolower(c)));
        upper.push_back(static_cast<char>(g_ascii_toupper(c)));
      }
      gtk_file_filter_add_pattern(filter, ("*." + lower).c_str());
      if (upper != lower) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Starts the chooser in the default path: a folder is entered, a file's
// folder is entered with the file's name filled in (when saving) or selected.
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
  if (default_path.empty()) return;
  std::error_code ec;
  const fs::path path(default_path);
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  if (saving)
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  else if (fs::exists(path, ec))
    gtk_file_chooser_select_filename(chooser, path.c_str());
}

struct ChooserRun {
  shell::Resolver reply;
  bool multiple;
};

void run_chooser(GtkFileChooserNative* native, shell::Resolver reply, bool multiple) {
  g_signal_connect_data(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* run = static_cast<ChooserRun*>(data);
        json answer = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          json paths = json::array();
          for (GSList* item = names; item; item = item->next) paths.push_back(static_cast<const char*>(item->data));
          g_slist_free_full(names, g_free);
          if (run->multiple)
            answer = std::move(paths);
          else if (!paths.empty())
            answer = paths.front();
        }
        run->reply(shell::Reply{std::move(answer)});
        g_object_unref(dialog);
      }),
      new ChooserRun{std::move(reply), multiple},
      [](gpointer data, GClosure*) { delete static_cast<ChooserRun*>(data); }, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

void WindowShellHost::dialog_open(const shell::CommandArgs& args, shell::Resolver reply) {
  const bool directory = args.optional_or<bool>("directory", false);
  const bool multiple = args.optional_or<bool>("multiple", false);
  const std::string title = args.optional_or<std::string>("title", directory ? "Choose a folder" : "Open");
  const auto filters = read_filters(args);
  const std::string default_path = args.optional_path_or<std::string>("defaultPath", "");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.c_str(), window_.main_window(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!directory) add_filters(chooser, filters);
  apply_default_path(chooser, default_path, false);
  run_chooser(native, std::move(reply), multiple);
}

void WindowShellHost::dialog_save(const shell::CommandArgs& args, shell::Resolver reply) {
  const std::string title = args.optional_or<std::string>("title", "Save");
  const auto filters = read_filters(args);
  const std::string default_path = args.optional_path_or<std::string>("defaultPath", "");
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), window_.main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, filters);
  apply_default_path(chooser, default_path, true);
  run_chooser(native, std::move(reply), false);
}

void WindowShellHost::message_box(const shell::CommandArgs& args, shell::Resolver reply) {
  const std::string title = args.required<std::string>("title");
  const std::string message = args.required<std::string>("message");
  const std::string ok = args.optional_or<std::string>("okLabel", "OK");
  const std::string cancel = args.optional_or<std::string>("cancelLabel", "Cancel");
  const std::string kind = args.optional_or<std::string>("kind", "info");
  const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                              : kind == "error" ? GTK_MESSAGE_ERROR
                                                : GTK_MESSAGE_INFO;
  GtkWidget* dialog =
      gtk_message_dialog_new(window_.main_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        (*static_cast<shell::Resolver*>(data))(shell::Reply{json(response == GTK_RESPONSE_OK)});
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      new shell::Resolver(std::move(reply)),
      [](gpointer data, GClosure*) { delete static_cast<shell::Resolver*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void WindowShellHost::window_close(shell::Resolver reply) {
  reply(shell::Reply{});
  window_.close();
}

void WindowShellHost::reload(shell::Resolver reply) {
  window_.reload();
  reply(shell::Reply{});
}

}  // namespace zarvo::webview
