// A window with its web view, as the framework keeps it. Internal; main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/types.hpp"

namespace quivo::fw::detail {

class Runtime;

// Its concerns have a file each: window_impl.cpp (making, showing, hiding, placing, the end),
// window_preparing.cpp (the off-screen drawing before the first show), window_manager_state.cpp
// (what the window manager has done with the window), window_focus.cpp (the keyboard focus),
// window_keys.cpp (keys the web view passes by) and window_page.cpp (the page: its rights, its
// listeners and events, its messages).
class WindowImpl {
 public:
  // `prepare`: a hidden window is drawn once outside the screen (see start_preparing).
  static Result<WindowImpl*> create(Runtime& runtime, const WindowDefinition& definition,
                                    bool prepare = false);
  WindowImpl(const WindowImpl&) = delete;
  WindowImpl& operator=(const WindowImpl&) = delete;
  ~WindowImpl();

  const std::string& label() const { return definition_.label; }
  const WindowDefinition& definition() const { return definition_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }

  bool is_visible() const;
  void show();
  void hide();
  void center();
  std::uint64_t x_id() const;
  Size inner_size() const;
  int scale_factor() const;
  void set_always_on_top(bool on);

  bool is_focused() const;
  // Does the X server give the keyboard focus to this window (or a window inside it)?
  bool holds_x_focus() const;
  void set_focus();

  // Is the page's origin our own (the only pages that may call in)?
  bool page_is_ours() const;

  // Page listeners: ids per event name, reset when a new document is committed. Unlisten without
  // an id removes one registration of the event.
  std::uint64_t listen(std::string event);
  void unlisten(std::string_view event, std::optional<std::uint64_t> id);
  bool listens(std::string_view event) const;
  // Runs the page's handlers for `event` when it listens for it. An event sent while the document
  // is still loading and not listened for yet is kept (the latest payload per event) and handed
  // over by deliver_pending once the page listens: the shell may show the box and say so before
  // the page's script has registered its listener.
  void emit(std::string_view event, std::string_view payload_json);
  void deliver_pending(std::string_view event);

  // Runs `callback` once the page has loaded (and, for a window drawn before its first show, has
  // been drawn): at once when it is ready now. Callbacks run in the order given.
  void when_page_ready(std::function<void()> callback);

 private:
  // ---- making, showing, the end ----
  WindowImpl(Runtime& runtime, WindowDefinition definition);
  void build();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);

  Runtime& runtime_;
  WindowDefinition definition_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  bool viewable_ = false;  // the X server has mapped the window
  bool center_on_map_ = false;

  // ---- the off-screen preparation ----
  void start_preparing();
  void finish_when_drawn();
  void end_preparing();
  void page_ready();

  bool preparing_ = false;
  int prepared_x_ = 0;
  int prepared_y_ = 0;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};

  // ---- the window manager's state ----
  bool held_by_window_manager() const;
  void window_manager_let_go();
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);

  // A window manager that managed the window still has to finish with its hide: it learns of it
  // from events, and a map requested before it has done so is taken for the old window going
  // away and dropped. A show waits for the window manager to mark the window withdrawn.
  bool withdrawing_ = false;
  bool show_pending_ = false;

  // ---- the keyboard focus ----
  void give_up_focus();
  void update_focus();

  bool focus_pending_ = false;
  std::uint32_t focus_time_ = 0;
  bool x_focused_ = false;  // as last reported to the page

  // ---- keys the web view passes by ----
  static gboolean on_key_before(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_key_unhandled(GtkWidget*, GdkEventKey* event, gpointer self);

  // Key events the window has seen (X time, key code and kind), to tell a key the web view
  // hands back unhandled from a fresh key it declined.
  struct KeySeen {
    std::uint32_t time = 0;
    std::uint16_t keycode = 0;
    int type = 0;
  };
  std::array<KeySeen, 16> keys_seen_{};
  std::size_t keys_next_ = 0;
  bool key_fresh_ = false;
  std::uint32_t last_key_time_ = 0;  // of the last key pressed in the window: a page's hide

  // ---- the page ----
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  bool document_loaded_ = false;
  bool committed_before_ = false;
  std::map<std::string, std::string, std::less<>> pending_;  // event -> payload JSON
  bool page_ready_ = false;
  std::vector<std::function<void()>> on_page_ready_;
};

}  // namespace quivo::fw::detail
