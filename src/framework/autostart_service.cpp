// The "autostart" service: start at logon, as the backend the program hands in keeps it.
#include "framework/request_payload.hpp"
#include "framework/services.hpp"

namespace quivo::fw {

namespace {

using detail::answer_status;

// Answers the page requests "enable", "disable" and "is_enabled" by calling the backend, which it
// shares with whoever handed it in. The backend's failures reach the page as rejections.
class AutostartService : public Service {
 public:
  explicit AutostartService(std::shared_ptr<AutostartBackend> backend)
      : backend_(std::move(backend)) {}
  std::string_view group() const override { return "autostart"; }

  bool handle(const App&, const PageRequest& call, const PageResponder& responder) override {
    // Without a backend every request is reported as not handled, just like an unknown request
    // name, and the responder is left untouched.
    if (!backend_) return false;
    if (call.request == "enable") {
      answer_status(responder, backend_->enable());
    } else if (call.request == "disable") {
      answer_status(responder, backend_->disable());
    } else if (call.request == "is_enabled") {
      auto enabled = backend_->is_enabled();
      if (enabled) {
        // The answer is JSON text, so the bare words true and false reach the page as booleans.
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

}  // namespace

std::unique_ptr<Service> autostart_service(std::shared_ptr<AutostartBackend> backend) {
  return std::make_unique<AutostartService>(std::move(backend));
}

}  // namespace quivo::fw
