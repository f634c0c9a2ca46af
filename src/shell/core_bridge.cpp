/*
 * Translates between the framework and the launcher core. A page's command becomes an
 * InvokeRequest that carries its JSON payload, a responder leading back to the page, and a core
 * handle built from the framework's application. The core's calls for the toggle shortcut and the
 * index rebuild go through hooks in that handle. In the other direction, small adapters let the
 * framework use the platform's autostart and URL services.
 */
#include "shell/core_bridge.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/fatal_error.hpp"
#include "core/index_rebuild.hpp"
#include "core/system_services.hpp"
#include "platform/autostart.hpp"
#include "platform/process.hpp"
#include "shell/process_end.hpp"
#include "shell/shortcuts.hpp"

namespace quivo::shell {
namespace {

// A folder that the framework cannot give becomes nullopt and its error is dropped, so the handle
// can still be made.
std::optional<std::filesystem::path> folder(const Result<std::filesystem::path>& dir) {
  if (!dir) return std::nullopt;
  return *dir;
}

// The core answers a failure as a JSON value (a string holding the error text); the page's
// Promise rejects with that text.
std::string error_text(const std::string& json) {
  // The last argument turns parse exceptions off: ill-formed text yields a discarded value, which
  // is not a string, and is passed on as it stands.
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json;
}

// Results reach the page as the JSON the core wrote, while errors are first unwrapped to their
// plain text.
class CommandResponder final : public Responder {
 public:
  explicit CommandResponder(fw::PageResponder responder) : responder_(std::move(responder)) {}
  void resolve(std::string json) override { responder_.resolve(std::move(json)); }
  void reject(std::string json) override { responder_.reject(error_text(json)); }

 private:
  fw::PageResponder responder_;
};

class AutostartBackend final : public fw::AutostartBackend {
 public:
  explicit AutostartBackend(std::shared_ptr<platform::AutostartService> service)
      : service_(std::move(service)) {}

  // Where the system has no place for it, the stand-in answers enable and disable with "start at
  // logon is not available"; asking whether it is on says the same, not "cannot tell".
  Result<bool> is_enabled() override {
    if (!service_->available()) return Error{"start at logon is not available"};
    // The condition tests whether there is an answer, not what it says: a service that reports
    // "off" returns false here and not the error below.
    if (auto enabled = service_->is_enabled()) return *enabled;
    return Error{"cannot tell whether the program starts at logon"};
  }
  Result<void> enable() override { return service_->enable(); }
  Result<void> disable() override { return service_->disable(); }

 private:
  std::shared_ptr<platform::AutostartService> service_;
};

class UrlOpenerBackend final : public fw::UrlOpener {
 public:
  explicit UrlOpenerBackend(std::shared_ptr<platform::UrlOpener> opener)
      : opener_(std::move(opener)) {}

  Result<void> open_url(const std::string& url) override { return opener_->open(url); }

 private:
  std::shared_ptr<platform::UrlOpener> opener_;
};

}  // namespace

std::shared_ptr<platform::SystemServices> system_platform_services() {
  return std::make_shared<platform::SystemServices>(platform::make_system_services());
}

AppHandle core_handle(const fw::App& app) {
  AppHandle handle;
  // The services are optional: when none are registered as state, the handle is made without this
  // step.
  if (const auto services = app.state<platform::SystemServices>()) use_services(handle, *services);
  handle.state = app.state<AppState>();
  handle.config_dir = folder(app.config_dir());
  handle.data_dir = folder(app.data_dir());
  // The hook holds its own copy of app, because the handle may be used after the reference passed
  // to core_handle is gone.
  handle.register_toggle_box = [app](const AppHandle&) { return register_toggle_box(app); };
  // Works on the handle it is called with, so the handle need not capture itself.
  handle.rebuild_index = [](const AppHandle& self) { start_reindex_thread(self); };
  return handle;
}

bool handle_command(const fw::App& app, const fw::PageCommand& call,
                    const fw::PageResponder& responder) {
  InvokeRequest request;
  request.command = std::string(call.name);
  auto payload = nlohmann::json::parse(call.payload, nullptr, false);
  // An empty or ill-formed payload becomes an empty object; valid JSON of any kind, even a bare
  // number, is passed on unchanged.
  request.payload = payload.is_discarded() ? nlohmann::json::object() : std::move(payload);
  // The request owns a copy of the responder, so an answer does not depend on the caller's
  // reference staying alive.
  request.responder = std::make_unique<CommandResponder>(responder);
  request.app = core_handle(app);
  try {
    return invoke_handler_entry(std::move(request));
  } catch (const FatalError& e) {
    // The core gives up on the program (no database, no application folder).
    fatal_exit(e.what());
  }
}

// The backend shares ownership of the service and does not need the SystemServices it came from
// afterwards.
std::shared_ptr<fw::AutostartBackend> autostart_backend(const platform::SystemServices& services) {
  return std::make_shared<AutostartBackend>(services.autostart);
}

std::shared_ptr<fw::UrlOpener> url_opener_backend(const platform::SystemServices& services) {
  return std::make_shared<UrlOpenerBackend>(services.url_opener);
}

}  // namespace quivo::shell
