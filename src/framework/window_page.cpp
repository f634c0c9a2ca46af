// A window's page: which pages may call in and where they may navigate, the events the page
// listens for (kept while it loads), its messages and its end.
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

void WindowImpl::when_page_ready(std::function<void()> callback) {
  if (page_ready_) {
    callback();
  } else {
    on_page_ready_.push_back(std::move(callback));
  }
}

void WindowImpl::page_ready() {
  page_ready_ = true;
  // A callback may show the window, or ask for more callbacks (which then run at once).
  auto callbacks = std::exchange(on_page_ready_, {});
  for (auto& callback : callbacks) {
    try {
      callback();
    } catch (const std::exception& e) {
      logger()->error("A callback for the loaded page of window {} failed: {}", label(), e.what());
    }
  }
}

bool WindowImpl::page_is_ours() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && runtime_.is_own_uri(uri);
}

std::uint64_t WindowImpl::listen(std::string event) {
  const std::uint64_t id = runtime_.next_listener_id++;
  listeners_[std::move(event)].insert(id);
  return id;
}

void WindowImpl::unlisten(std::string_view event, std::optional<std::uint64_t> id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  if (id) {
    it->second.erase(*id);
  } else {
    // Without an id, one registration goes: another part of the page may still listen.
    it->second.erase(it->second.begin());
  }
  if (it->second.empty()) listeners_.erase(it);
}

bool WindowImpl::listens(std::string_view event) const {
  return listeners_.find(event) != listeners_.end();
}

void WindowImpl::emit(std::string_view event, std::string_view payload_json) {
  if (!listens(event)) {
    if (!document_loaded_) pending_.insert_or_assign(std::string(event), std::string(payload_json));
    return;
  }
  std::string script = "window." + runtime_.context.info.bridge + ".emit(";
  script += nlohmann::json(std::string(event)).dump();
  script += ',';
  script += payload_json;
  script += ')';
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowImpl::deliver_pending(std::string_view event) {
  auto it = pending_.find(event);
  if (it == pending_.end()) return;
  const std::string payload = std::move(it->second);
  pending_.erase(it);
  emit(event, payload);
}

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  w->runtime_.handle_message(*w, message, reply);
  return TRUE;
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Pages never leave our scheme and never open windows of their own; links to the web go to
  // the URL opener (its page script).
  const bool own = uri && static_cast<WindowImpl*>(self)->runtime_.is_own_uri(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
  } else {
    logger()->debug("Refused navigation to {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document starts without listeners. Events kept for the first document were meant
    // for it; those kept for a document that is now replaced are not.
    w->listeners_.clear();
    w->document_loaded_ = false;
    w->page_ready_ = false;
    if (w->committed_before_) w->pending_.clear();
    w->committed_before_ = true;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // The page's script may register its listeners after this, so what was kept stays kept;
    // events without a listener from now on are dropped.
    w->document_loaded_ = true;
    // A window drawn before its first show is ready once drawn; any other once loaded (a hidden
    // one may never draw).
    if (w->preparing_) {
      w->finish_when_drawn();
    } else {
      w->page_ready();
    }
  }
}

void WindowImpl::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  logger()->warn("The page of window {} ended unexpectedly (reason {}); reloading it", w->label(),
                 static_cast<int>(reason));
  webkit_web_view_reload(view);
}

}  // namespace quivo::fw::detail
