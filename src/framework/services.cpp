// The services a program registers: start at logon, URL opener, dialogs, updates, process.
// (The global-shortcut service lives in shortcuts.cpp.)
#include "framework/services.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw {

namespace {

using nlohmann::json;

// Parses without exceptions. Bad JSON, an array or a bare value all become {}, so handlers can
// look up keys without checking first.
json parse_payload(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  return value.is_object() ? value : json::object();
}

// A missing key and a value of another type look the same to the caller: {"url": 5} gives "" for
// url.
std::string string_field(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void answer(const PageResponder& responder, const Result<void>& status) {
  if (status) {
    responder.resolve("null");
  } else {
    responder.reject(status.error());
  }
}

// ---- start at logon ----

class AutostartService : public Service {
 public:
  // The backend may be null; handle() then claims no request.
  explicit AutostartService(std::shared_ptr<AutostartBackend> backend)
      : backend_(std::move(backend)) {}
  std::string_view group() const override { return "autostart"; }

  // The return value says whether the request was claimed: true goes with an answer given through
  // the responder, false means nothing was answered here.
  bool handle(const App&, const PageRequest& call, const PageResponder& responder) override {
    if (!backend_) return false;
    if (call.request == "enable") {
      answer(responder, backend_->enable());
    } else if (call.request == "disable") {
      answer(responder, backend_->disable());
    } else if (call.request == "is_enabled") {
      auto enabled = backend_->is_enabled();
      if (enabled) {
        // The answer has to be JSON text, and these two words are JSON literals.
        responder.resolve(*enabled ? "true" : "false");
      } else {
        responder.reject(enabled.error());
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<AutostartBackend> backend_;
};

// ---- URL opener ----

bool openable(std::string_view url) {
  const auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      // The cast matters: std::tolower is undefined for negative values, which a plain char can
      // hold for non-ASCII bytes.
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  // The page script below lists the same four schemes; a scheme added in one place needs adding in
  // the other.
  return starts("http://") || starts("https://") || starts("mailto:") || starts("tel:");
}

// Called with the name of the pages' bridge.
constexpr const char* kOpenerScript = R"JS(((bridge) => {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const origin = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = origin && origin.closest('a[href]');
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    window[bridge]
      .post({ kind: 'request', name: 'plugin:opener|open_url', payload: { url: url.href } })
      .catch((error) => console.error(error));
  });
}))JS";

// Opens links outside the application. The page script catches plain left clicks on links that ask
// for a new window, or are made with Ctrl or Shift, and posts open_url; handle() checks the URL
// again, because page code can post that request without the script's filter.
class OpenerService : public Service {
 public:
  OpenerService(std::shared_ptr<UrlOpener> opener, std::function<bool(std::string_view)> allowed)
      : opener_(std::move(opener)), allowed_(std::move(allowed)) {
    // A caller's check replaces the built-in one and is not combined with it. Filling the empty
    // case here lets handle() call allowed_ without a test.
    if (!allowed_) allowed_ = openable;
  }
  std::string_view group() const override { return "opener"; }
  std::vector<std::string> page_scripts(std::string_view bridge) const override {
    // The script is a function in parentheses; this appends its call. Dumping the name as JSON
    // yields a quoted and escaped string, so bridge App ends the script with ("App");
    return {std::string(kOpenerScript) + "(" + json(std::string(bridge)).dump() + ");\n"};
  }

  bool handle(const App&, const PageRequest& call, const PageResponder& responder) override {
    if (call.request != "open_url" || !opener_) return false;
    // A payload without a url gives "", which the built-in check refuses.
    const std::string url = string_field(parse_payload(call.payload), "url");
    if (!allowed_(url)) {
      responder.reject("Not allowed to open url " + url);
      return true;
    }
    answer(responder, opener_->open_url(url));
    return true;
  }

 private:
  std::shared_ptr<UrlOpener> opener_;
  std::function<bool(std::string_view)> allowed_;
};

// ---- dialogs ----

struct PendingDialog {
  // A copy of the responder, kept so that the answer can be given long after handle() has
  // returned.
  PageResponder responder;
  std::string request;
  // Decides the shape of a chooser's answer: an array of paths, or a single path.
  bool multiple = false;
  std::string buttons;
};

// Turns GTK's response into the page's answer. A message gives "Ok", "Yes", "No" or "Cancel",
// where closing the window counts as "Cancel"; a chooser gives its path or paths, or null when it
// was not accepted.
void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  json result = nullptr;
  if (pending->request == "message") {
    // Remembered from the request, because Ok and Yes responses share the branch below and the
    // wording depends on the buttons asked for.
    const bool yes_no = pending->buttons == "YesNo" || pending->buttons == "YesNoCancel";
    if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES) {
      result = yes_no ? "Yes" : "Ok";
    } else if (response == GTK_RESPONSE_NO) {
      result = "No";
    } else {
      result = "Cancel";
    }
  } else if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(static_cast<const char*>(f->data));
    }
    // The list and its strings belong to us; the JSON array holds copies by now.
    g_slist_free_full(files, g_free);
    // With multiple set, even one chosen file is answered as an array, ["/a.txt"]; otherwise it is
    // the bare string "/a.txt".
    if (pending->multiple) {
      result = paths;
    } else if (!paths.empty()) {
      result = paths.front();
    }
  }
  pending->responder.resolve(result.dump());
  // Last, because destroying the dialog drops the signal connection that owns `pending`.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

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
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Shows message boxes and file choosers without blocking: handle() builds the dialog, ties a
// PendingDialog to its response signal and returns, and on_dialog_response() answers the page when
// the user has decided.
class DialogService : public Service {
 public:
  std::string_view group() const override { return "dialog"; }

  bool handle(const App& app, const PageRequest& call, const PageResponder& responder) override {
    if (call.request != "message" && call.request != "open" && call.request != "save") return false;
    const json payload = parse_payload(call.payload);
    GtkWindow* parent = nullptr;
    // An unknown window label leaves the parent null; the dialog then stands alone and is not
    // modal.
    if (auto* window = app.runtime()->find_window(call.window)) parent = window->gtk();
    const std::string title = string_field(payload, "title");
    // Handed to the signal connection below, which deletes it.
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
      // The page's text is passed as an argument to "%s", so a message such as "50% done" is shown
      // as it is and not read as a format.
      dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s",
                                      string_field(payload, "message").c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    } else {
      const bool save = call.request == "save";
      const bool directory = payload.value("directory", false);
      const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
      dialog =
          gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                      save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      // Saving has one target, so multiple is ignored there; GTK does not allow multiple selection
      // in save mode.
      pending->multiple = !save && payload.value("multiple", false);
      gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
      // GTK itself asks before an existing file is chosen, so an accepted path already has the
      // user's consent.
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      const std::string default_path = string_field(payload, "defaultPath");
      if (!default_path.empty()) {
        // An existing folder is opened. Any other text becomes the suggested name when saving, or
        // the preselected file when opening.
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
    // Modal only with a parent.
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    // The function passed after `pending` runs when the connection goes away, so the state is
    // freed once, also when the dialog is destroyed without a response.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_dialog_response), pending,
        [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); },
        GConnectFlags{});
    gtk_widget_show(dialog);
    return true;
  }
};

// ---- updates ----

class UpdaterService : public Service {
 public:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string_view group() const override { return "updater"; }

  // Claims every request of its group and rejects it, so a page asking for updates gets a clear
  // error.
  bool handle(const App&, const PageRequest&, const PageResponder& responder) override {
    responder.reject("Updates are not offered on this platform");
    return true;
  }

 private:
  UpdaterSettings settings_;  // kept for a platform that offers updates
};

// ---- process ----

class ProcessService : public Service {
 public:
  std::string_view group() const override { return "process"; }

  bool handle(const App& app, const PageRequest& call, const PageResponder& responder) override {
    if (call.request == "restart") {
      // The page gets its answer before the exit is requested, as afterwards it may be gone.
      responder.resolve("null");
      // Only noted here; the flag goes up before app.exit() so that it is in place when the loop
      // ends.
      app.runtime()->restart_requested = true;
      app.exit(0);
      return true;
    }
    if (call.request == "exit") {
      const json payload = parse_payload(call.payload);
      int code = 0;
      // Only an integer is taken: {"code": 3} exits with 3, while {"code": "3"} or an empty
      // payload exits with 0.
      if (auto it = payload.find("code"); it != payload.end() && it->is_number_integer()) {
        code = it->get<int>();
      }
      responder.resolve("null");
      app.exit(code);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Service> autostart_service(std::shared_ptr<AutostartBackend> backend) {
  return std::make_unique<AutostartService>(std::move(backend));
}

std::unique_ptr<Service> opener_service(std::shared_ptr<UrlOpener> opener,
                                        std::function<bool(std::string_view url)> url_allowed) {
  // An empty url_allowed is fine: the service then uses openable().
  return std::make_unique<OpenerService>(std::move(opener), std::move(url_allowed));
}

std::unique_ptr<Service> dialog_service() {
  return std::make_unique<DialogService>();
}

std::unique_ptr<Service> updater_service(UpdaterSettings settings) {
  return std::make_unique<UpdaterService>(std::move(settings));
}

std::unique_ptr<Service> process_service() {
  return std::make_unique<ProcessService>();
}

namespace detail {

// Starts the same program again in this process, with the arguments it was started with. It does
// not return: execv replaces the program, or the process ends with status 1.
void restart_process() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    // Arguments are separated by NUL and not by spaces, so "a b\0c\0" stays two arguments, and an
    // empty argument is kept as well.
    if (c == '\0') {
      args.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is emptied before the next argument.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  std::vector<char*> argv;
  // No copies are made: args has to live, unchanged, until execv has read the pointers.
  for (auto& arg : args) argv.push_back(arg.data());
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  logger()->info("Restarting");
  // Whatever the log still buffers would vanish with the replaced program.
  flush_logs();
  execv("/proc/self/exe", argv.data());
  logger()->error("Failed to restart: {}", std::strerror(errno));
  flush_logs();
  // Ends at once, without static destructors or exit handlers, hence the flush just before.
  std::_Exit(1);
}

}  // namespace detail

}  // namespace quivo::fw
