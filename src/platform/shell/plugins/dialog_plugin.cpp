/*
 * Shows GTK file choosers and message dialogs for the page's open, save, message, ask and confirm
 * commands. invoke parses the arguments, shows the dialog and returns without waiting. A response
 * handler answers later, and it receives a heap-allocated FilePick or MessageReply that holds the
 * Respond and is deleted after the answer is sent. Picked paths are added to the shared
 * file-system scope before the answer goes out, so the page's next fs command on them is allowed.
 * The host pointer stored in setup supplies the parent window and that scope at the moment each
 * dialog is shown.
 */
#include <gtk/gtk.h>

#include <string>

#include "platform/plugins/dialog_options.hpp"
#include "platform/shell/plugin.hpp"

namespace halvek::shell {
namespace {

using plugins::FileDialogOptions;
using plugins::MessageOptions;

// What a running dialog needs when the user answers; freed in the response handler.
struct FilePick {
  Respond respond;
  std::shared_ptr<FsScope> scope;
  // True only for an open with multiple set; it goes to picked_answer to shape the answer.
  bool multiple;
  // True only for a folder open; it goes to allow_picked along with each path.
  bool directory;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pick = static_cast<FilePick*>(data);
  std::vector<std::string> paths;
  // Cancelling or closing the chooser leaves paths empty, and the page still gets an answer built
  // from no paths.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<const char*>(f->data));
      // gtk_file_chooser_get_filenames hands over both the list and each string, so each string is
      // freed once it has been copied.
      g_free(f->data);
    }
    g_slist_free(files);
  }
  // The user chose these paths, so the page may read and write them for the rest of the run.
  if (pick->scope)
    for (const auto& p : paths) pick->scope->allow_picked(p, pick->directory);
  pick->respond(plugins::picked_answer(paths, pick->multiple));
  delete pick;
  // Released once the dialog has finished emitting this signal, not inside it.
  g_idle_add(
      [](gpointer d) -> gboolean {
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      dialog);
}

void add_filters(GtkFileChooser* chooser, const std::vector<plugins::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, plugins::extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

struct MessageReply {
  Respond respond;
  bool boolean;  // ask and confirm answer a bool, message answers null
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* reply = static_cast<MessageReply*>(data);
  // Only OK and YES count as true, so choosing No or Cancel, or closing the window, answers false
  // to ask and confirm.
  if (reply->boolean)
    reply->respond(Json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
  else
    reply->respond(Json(nullptr));
  delete reply;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Info, and any value the switch does not list, ends at the info icon.
GtkMessageType message_type(plugins::MessageKind kind) {
  switch (kind) {
    case plugins::MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case plugins::MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case plugins::MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  // Kept as a pointer, because PluginHost lives as long as the application and later dialogs read
  // the window and scope through it.
  void setup(PluginHost& host) override { host_ = &host; }

  void invoke(const std::string& command, const Json& args, Respond respond) override {
    // The dialog is left running after invoke returns, and its response handler sends the one
    // answer.
    if (command == "open" || command == "save") {
      auto options = plugins::parse_file_dialog_options(command, args);
      if (!options) return respond(std::unexpected(options.error()));
      show_file_dialog(command == "save", *options, std::move(respond));
      return;
    }
    if (command == "message" || command == "ask" || command == "confirm") {
      auto options = plugins::parse_message_options(command, args);
      if (!options) return respond(std::unexpected(options.error()));
      show_message(command, *options, std::move(respond));
      return;
    }
    respond(std::unexpected("dialog command `" + command + "` is not supported"));
  }

 private:
  // Before setup, dialogs open without a parent window.
  GtkWindow* parent() const { return host_ != nullptr ? host_->window : nullptr; }

  // Where a save starts without a folder of its own: the user's documents, else the home folder.
  static std::string save_folder() {
    std::optional<std::string> documents;
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); d != nullptr) documents = d;
    return plugins::save_dialog_folder(documents, g_get_home_dir());
  }

  void show_file_dialog(bool save, const FileDialogOptions& o, Respond respond) {
    // A save ignores the directory option, so only an open can pick a folder.
    const bool directory = !save && o.directory;
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(o.title ? o.title->c_str() : nullptr, parent(), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Local only, so every picked name is a file-system path that can go into the scope.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save)
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    else
      gtk_file_chooser_set_select_multiple(chooser, o.multiple);
    add_filters(chooser, o.filters);

    // A folder taken from the default path comes first; a save without one starts in save_folder,
    // and an open starts where the chooser chooses.
    const auto start = plugins::plan_dialog_start(o.default_path, save);
    if (start.folder)
      gtk_file_chooser_set_current_folder(chooser, start.folder->c_str());
    else if (save)
      gtk_file_chooser_set_current_folder(chooser, save_folder().c_str());
    if (start.name) gtk_file_chooser_set_current_name(chooser, start.name->c_str());
    if (start.file) gtk_file_chooser_set_filename(chooser, start.file->c_str());

    auto* pick =
        new FilePick{std::move(respond), host_ != nullptr ? host_->fs_scope : nullptr, !save && o.multiple, directory};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pick);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void show_message(const std::string& command, const MessageOptions& o, Respond respond) {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               message_type(o.kind), GTK_BUTTONS_NONE, "%s", o.message.c_str());
    if (o.title) gtk_window_set_title(GTK_WINDOW(dialog), o.title->c_str());
    GtkDialog* d = GTK_DIALOG(dialog);
    if (command == "ask") {
      // These default labels use GTK mnemonics: the underscore marks the access key.
      gtk_dialog_add_button(d, o.cancel_label ? o.cancel_label->c_str() : "_No", GTK_RESPONSE_NO);
      gtk_dialog_add_button(d, o.ok_label ? o.ok_label->c_str() : "_Yes", GTK_RESPONSE_YES);
      gtk_dialog_set_default_response(d, GTK_RESPONSE_YES);
    } else if (command == "confirm") {
      gtk_dialog_add_button(d, o.cancel_label ? o.cancel_label->c_str() : "_Cancel", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(d, o.ok_label ? o.ok_label->c_str() : "_OK", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(d, GTK_RESPONSE_OK);
    } else {
      gtk_dialog_add_button(d, o.ok_label ? o.ok_label->c_str() : "_OK", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(d, GTK_RESPONSE_OK);
    }
    auto* reply = new MessageReply{std::move(respond), command != "message"};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), reply);
    gtk_widget_show(dialog);
  }

  PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace halvek::shell
