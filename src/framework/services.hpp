// Services the program registers with the builder, in its own order. Each serves the framework
// requests of one group ("plugin:GROUP|..."). The operating-system parts (start at logon, URL
// opening) are small interfaces the program fills in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "framework/types.hpp"

namespace quivo::fw {

// A framework service. The framework calls setup() once when the loop is ready (in registration
// order, before the set-up hook), adds page_scripts() to every page at document start (after the
// script that defines window.BRIDGE, `bridge` being the name in the application info), passes it
// the requests of its group that the permission check allowed, and calls shutdown() when the
// loop has ended. All on the main thread.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view group() const = 0;
  virtual void setup(const App& /*app*/) {}
  virtual std::vector<std::string> page_scripts(std::string_view /*bridge*/) const { return {}; }
  // Returns false for a request it does not carry out; the page then gets a clear error.
  virtual bool handle(const App& /*app*/, const PageRequest& /*call*/,
                      const PageResponder& /*responder*/) {
    return false;
  }
  virtual void shutdown() {}
};

// Start at logon, as the operating system keeps it.
class AutostartBackend {
 public:
  virtual ~AutostartBackend() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

// Opens a URL with the system's default handler.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open_url(const std::string& url) = 0;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// "autostart": enable, disable, is_enabled.
std::unique_ptr<Service> autostart_service(std::shared_ptr<AutostartBackend> backend);

// "global-shortcut": system-wide hotkeys (App::global_shortcuts); the page requests
// register / unregister / is_registered answer that pages cannot register hotkeys here.
std::unique_ptr<Service> global_shortcut_service();

// "opener": open_url for the URLs `url_allowed` admits (by default http, https, mailto and tel);
// its page script sends a clicked link with target _blank (or clicked with Ctrl or Shift held) to
// an http, https, mailto or tel URL to the opener.
std::unique_ptr<Service> opener_service(
    std::shared_ptr<UrlOpener> opener,
    std::function<bool(std::string_view url)> url_allowed = nullptr);

// "dialog": message, open and save as GTK dialogs, parented to the calling window.
std::unique_ptr<Service> dialog_service();

// "updater": carries the settings; its requests answer that updates are not offered here.
std::unique_ptr<Service> updater_service(UpdaterSettings settings);

// "process": restart (the loop ends as on an exit request, then the program starts afresh in the
// same process with the same arguments) and exit.
std::unique_ptr<Service> process_service();

}  // namespace quivo::fw
