// The asset protocol: SCHEME://localhost/<path>, answered by the program's asset source.
#include <libsoup/soup.h>

#include <exception>
#include <string>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"
#include "framework/web_process.hpp"

namespace quivo::fw::detail {

namespace {

// Hands the response to WebKit without copying the body: the string moves to the heap, the GBytes
// point into it, and their free function deletes it once the last reader of the stream lets go.
void finish(WebKitURISchemeRequest* request, AssetResponse response) {
  auto* body = new std::string(std::move(response.body));
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  // The length comes from the bytes, because response.body has been moved from.
  const GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Appending keeps repeated header names as separate entries, where replacing would leave just
    // the last.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse response;
  if (!runtime->is_own_uri(uri) || !runtime->context.assets) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not found";
  } else {
    // The exception must not reach WebKit's C code. Its text goes to the log, while the page sees
    // only a plain 500.
    try {
      response = runtime->context.assets(webkit_uri_scheme_request_get_path(request));
    } catch (const std::exception& e) {
      logger()->warn("The asset source failed for {}: {}", uri, e.what());
      response = AssetResponse{500, "text/plain", {}, "internal error"};
    }
  }
  finish(request, std::move(response));
}

}  // namespace

// Builds the context in three steps: where its data lives, the handler of our scheme, and the
// rights of that scheme. Without a data directory it falls back to an ephemeral store, so the
// program still runs but page storage is lost at its end.
GObjectPtr<WebKitWebContext> make_web_context(Runtime& runtime) {
  // The web view keeps its data (storage, caches) in the program's own folders.
  GObjectPtr<WebKitWebsiteDataManager> data;
  auto data_dir = runtime.app().data_dir();
  if (data_dir) {
    const std::string base = (*data_dir / "webview").string();
    const char* cache_home = g_get_user_cache_dir();
    // With a cache directory of /home/u/.cache and the identifier org.demo this gives
    // /home/u/.cache/org.demo/webview.
    const std::string cache =
        std::string(cache_home) + "/" + runtime.context.info.identifier + "/webview";
    data = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  } else {
    data = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  }
  GObjectPtr<WebKitWebContext> context = new_web_context(data.get());
  const char* scheme = runtime.context.info.scheme.c_str();
  // The handler gets a bare pointer, so the runtime has to outlive the context; release_all()
  // drops the context while the runtime still exists.
  webkit_web_context_register_uri_scheme(context.get(), scheme, serve, &runtime, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Secure makes the engine treat our pages like https ones, which many web features require;
  // CORS-enabled lets cross-origin requests to the scheme follow the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  return context;
}

}  // namespace quivo::fw::detail
