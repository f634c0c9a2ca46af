// The "opener" service: opens the URLs its filter admits with the backend the program hands in,
// and sends links to the web that a page would open in a new window there.
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/request_payload.hpp"
#include "framework/services.hpp"

namespace quivo::fw {

namespace {

using detail::answer_status;
using detail::payload_object;
using detail::string_field;
using nlohmann::json;

bool openable(std::string_view url) {
  const auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      // Only the URL's character is lowered, so the prefixes must be written in lower case. The
      // cast is needed because std::tolower is undefined for negative char values.
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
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

// Has two ends: a page script that turns clicks on links into open_url requests, and the handler
// that answers them. A page may also post the request itself, so the filter is applied in handle
// and not left to the script.
class OpenerService : public Service {
 public:
  OpenerService(std::shared_ptr<UrlOpener> opener, std::function<bool(std::string_view)> allowed)
      : opener_(std::move(opener)), allowed_(std::move(allowed)) {
    // Calling an empty std::function throws, so a missing filter is replaced once here and handle
    // can call it without a test.
    if (!allowed_) allowed_ = openable;
  }
  std::string_view group() const override { return "opener"; }
  std::vector<std::string> page_scripts(std::string_view bridge) const override {
    // The bridge name is dumped as a quoted JavaScript literal and the script looks it up on
    // window at click time.
    return {std::string(kOpenerScript) + "(" + json(std::string(bridge)).dump() + ");\n"};
  }

  bool handle(const App&, const PageRequest& call, const PageResponder& responder) override {
    // Without an opener each request is reported as unsupported, and the pointer is not used
    // further down.
    if (call.request != "open_url" || !opener_) return false;
    const std::string url = string_field(payload_object(call.payload), "url");
    // The filter sees the URL exactly as the page sent it, before the opener does. A refusal is an
    // answer too, hence true.
    if (!allowed_(url)) {
      responder.reject("Not allowed to open url " + url);
      return true;
    }
    answer_status(responder, opener_->open_url(url));
    return true;
  }

 private:
  std::shared_ptr<UrlOpener> opener_;
  std::function<bool(std::string_view)> allowed_;
};

}  // namespace

// Both arguments may be empty: no filter means the default one, and no opener means that requests
// are turned down.
std::unique_ptr<Service> opener_service(std::shared_ptr<UrlOpener> opener,
                                        std::function<bool(std::string_view url)> url_allowed) {
  return std::make_unique<OpenerService>(std::move(opener), std::move(url_allowed));
}

}  // namespace quivo::fw
