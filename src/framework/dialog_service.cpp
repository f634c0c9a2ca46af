// The "dialog" service: message, open and save dialogs of GTK, parented to the calling window.
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>

#include "framework/request_payload.hpp"
#include "framework/runtime.hpp"
#include "framework/services.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw {

namespace {

using detail::payload_object;
using detail::string_field;
using nlohmann::json;

// What the response handler needs after handle has returned. It is owned by the signal connection,
// which deletes it when the dialog goes; the responder copy inside keeps the page's call open
// until then.
struct PendingDialog {
  PageResponder responder;
  std::string request;
  bool multiple = false;
  std::string buttons;
};

// Answers the page and then destroys the dialog. A message dialog answers with the name of a
// button; a file dialog with a path, an array of paths, or null when it was not accepted.
void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  json result = nullptr;
  if (pending->request == "message") {
    const bool yes_no = pending->buttons == "YesNo" || pending->buttons == "YesNoCancel";
    if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES) {
      result = yes_no ? "Yes" : "Ok";
    } else if (response == GTK_RESPONSE_NO) {
      result = "No";
    } else {
      // Closing the dialog with the window manager or the Escape key sends another response code
      // and so counts as Cancel as well.
      result = "Cancel";
    }
  } else if (response == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and its strings. The JSON array copies the strings, so all of
    // it can be freed right after the loop.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(static_cast<const char*>(f->data));
    }
    g_slist_free_full(files, g_free);
    // A dialog with multiple selection answers with an array even for one file: ["/a.txt"], where
    // a single-selection dialog gives "/a.txt".
    if (pending->multiple) {
      result = paths;
    } else if (!paths.empty()) {
      result = paths.front();
    }
  }
  pending->responder.resolve(result.dump());
  // Destroying the dialog drops the signal connection and with it pending, so this stays the last
  // step.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Skips entries of the wrong type instead of failing the call. An extension "png" becomes the
// pattern "*.png", so extensions come without a dot.
void add_filters(GtkFileChooser* chooser, const json& payload) {
  auto it = payload.find("filters");
  if (it == payload.end() || !it->is_array()) return;
  for (const json& filter : *it) {
    if (!filter.is_object()) continue;
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, string_field(filter, "name").c_str());
    if (auto ext = filter.find("extensions"); ext != filter.end() && ext->is_array()) {
      for (const json& e : *ext) {
        if (e.is_string())
          gtk_file_filter_add_pattern(gtk_filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    // The new filter has a floating reference, which the chooser takes over, so it is not released
    // here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Shows a dialog without waiting for it: handle returns true while the dialog is still open, and
// on_dialog_response answers the page later. No nested loop runs, so other windows and calls go on
// meanwhile.
class DialogService : public Service {
 public:
  std::string_view group() const override { return "dialog"; }

  bool handle(const App& app, const PageRequest& call, const PageResponder& responder) override {
    // Unknown requests leave before anything is allocated.
    if (call.request != "message" && call.request != "open" && call.request != "save") return false;
    const json payload = payload_object(call.payload);
    GtkWindow* parent = nullptr;
    if (auto* window = app.runtime()->find_window(call.window)) parent = window->gtk();
    const std::string title = string_field(payload, "title");
    auto* pending = new PendingDialog{responder, std::string(call.request), false, {}};
    GtkWidget* dialog = nullptr;

    if (call.request == "message") {
      const std::string kind = string_field(payload, "kind");
      const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                                  : kind == "error" ? GTK_MESSAGE_ERROR
                                                    : GTK_MESSAGE_INFO;
      pending->buttons = string_field(payload, "buttons");
      const GtkButtonsType buttons = pending->buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                     : pending->buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                                    : GTK_BUTTONS_OK;
      // The text is passed as an argument to "%s", not as the format, so a percent sign in the
      // page's message is shown as it is. If the parent is destroyed first, the dialog goes with
      // it and no response comes; deleting pending then drops its responder, and the call is
      // rejected as unanswered.
      dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s",
                                      string_field(payload, "message").c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    } else {
      const bool save = call.request == "save";
      // Counts only for "open", since the action below tests save first.
      const bool directory = payload.value("directory", false);
      const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
      dialog =
          gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                      save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      // A save dialog names one file, so "multiple" is ignored for it and the answer is a single
      // path or null.
      pending->multiple = !save && payload.value("multiple", false);
      gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      const std::string default_path = string_field(payload, "defaultPath");
      if (!default_path.empty()) {
        // Tested before the kind of dialog, so that an existing directory opens as the starting
        // folder for both open and save.
        if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else if (save) {
          gtk_file_chooser_set_current_name(chooser, default_path.c_str());
        } else {
          gtk_file_chooser_set_filename(chooser, default_path.c_str());
        }
      }
      add_filters(chooser, payload);
    }
    // Modal only with a parent: if the calling window is no longer found, the dialog stands alone
    // and blocks no other window.
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    // The destroy callback ties the life of pending to the connection, so it is freed whether the
    // user responds or the dialog is destroyed without a response.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_dialog_response), pending,
        [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); },
        GConnectFlags{});
    gtk_widget_show(dialog);
    return true;
  }
};

}  // namespace

std::unique_ptr<Service> dialog_service() {
  return std::make_unique<DialogService>();
}

}  // namespace quivo::fw
