// The "updater" service: carries the update settings; updates are not offered on this platform.
#include "framework/services.hpp"

namespace quivo::fw {

namespace {

class UpdaterService : public Service {
 public:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string_view group() const override { return "updater"; }

  bool handle(const App&, const PageRequest&, const PageResponder& responder) override {
    responder.reject("Updates are not offered on this platform");
    return true;
  }

 private:
  UpdaterSettings settings_;  // kept for a platform that offers updates
};

}  // namespace

std::unique_ptr<Service> updater_service(UpdaterSettings settings) {
  return std::make_unique<UpdaterService>(std::move(settings));
}

}  // namespace quivo::fw
