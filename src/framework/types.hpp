// Value types the framework exchanges with the program: window definitions, images, asset
// responses, calls from pages and the events the framework delivers. No GTK, no X11.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace quivo::fw {

class App;
class Window;

// Product metadata. The identifier names the per-user folders (config_dir, data_dir). The scheme
// and the bridge are the names the pages know the application by: pages load from
// SCHEME://localhost/ and talk to the program through window.BRIDGE, which posts to the
// script-message channel named after the scheme.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string scheme;  // a URI scheme: a letter, then letters, digits, "+", "-" or "."
  std::string bridge;  // a JavaScript identifier
};

// An RGBA image: width * height * 4 bytes, rows top to bottom, no padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Size {
  int width = 0;
  int height = 0;
};

// A window and its web view. Sizes are logical pixels of the inner (page) area.
struct WindowDefinition {
  std::string label;
  std::string url = "index.html";  // relative to SCHEME://localhost/, may carry a #fragment
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<Size> min_size;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;  // RGBA visual and a transparent page background
  bool always_on_top = false;
  bool skip_taskbar = false;  // also kept out of the pager
  bool shadow = true;         // X11 has no window shadow of its own; kept for the definition's sake
  bool visible = true;        // shown right after creation
  bool center = false;        // centred in the work area of its monitor at creation
  bool focus = true;          // takes the keyboard focus when shown after creation
};

// ---------------------------------------------------------------------------------------------
// The asset protocol: every request to SCHEME://localhost/<path> is answered by the asset source.

struct AssetResponse {
  int status = 200;
  std::string content_type;                                  // e.g. "text/html", "text/javascript"
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Security-Policy among them
  std::string body;                                          // raw bytes
};

// Called on the main thread with the URL path ("/index.html"; no query, no fragment).
using AssetSource = std::function<AssetResponse(std::string_view path)>;

// Decides whether a page may make a framework request. `request` is "plugin:GROUP|REQUEST",
// `window` the label of the calling window, `origin` the page's origin ("SCHEME://localhost").
// Refused requests answer "Command {request} not allowed by ACL" and nothing runs.
using PermissionCheck =
    std::function<bool(std::string_view request, std::string_view window, std::string_view origin)>;

// ---------------------------------------------------------------------------------------------
// Calls from pages.

// A command: window.BRIDGE.post({kind: "invoke", cmd, payload}).
struct PageCommand {
  std::string_view name;     // the command name
  std::string_view payload;  // JSON text; "{}" when the page gave none
  std::string_view window;   // label of the calling window
};

// A framework request: window.BRIDGE.post({kind: "request", name: "plugin:GROUP|REQUEST",
// payload}).
struct PageRequest {
  std::string_view name;     // "plugin:GROUP|REQUEST"
  std::string_view group;    // GROUP
  std::string_view request;  // REQUEST
  std::string_view payload;  // JSON text; "{}" when the page gave none
  std::string_view window;   // label of the calling window
};

namespace detail {
class PendingReply;
}

// Answers one call of a page exactly once. Copies share the answer: the first resolve or reject
// wins, later ones are ignored. Usable from any thread (the answer is delivered on the main
// thread). When the last copy goes away unanswered, the call is rejected with an error text.
class PageResponder {
 public:
  explicit PageResponder(std::shared_ptr<detail::PendingReply> reply) : reply_(std::move(reply)) {}

  void resolve(std::string json) const;    // success: the page's Promise resolves with this JSON
  void reject(std::string message) const;  // failure: the Promise rejects with Error(message)
  bool answered() const;

 private:
  std::shared_ptr<detail::PendingReply> reply_;
};

// Returns false when `call.name` is not a command of the program: the page's call is then
// rejected with "Command {name} not found" (the responder must be left untouched in that case).
// Runs on the main thread; it may keep a copy of the responder and answer later.
using CommandHandler =
    std::function<bool(const App& app, const PageCommand& call, const PageResponder& responder)>;

// ---------------------------------------------------------------------------------------------
// Events.

enum class RunEventKind {
  Ready,          // the loop runs, the context's windows exist and the set-up hook has returned
  ExitRequested,  // an exit request reached the loop; exit_code holds its code
  Exit,           // the loop has ended; the last event before run() returns
};

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  int exit_code = 0;
};

using RunEventHandler = std::function<void(const App& app, const RunEvent& event)>;

enum class WindowEventKind {
  CloseRequested,  // the user or a page asked to close the window; the handler may veto
  Focused,
  Blurred,
  Destroyed,  // the window is gone and forgotten
};

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Vetoes a close request (no effect on other events).
  void prevent_close() { prevented_ = true; }
  bool close_prevented() const { return prevented_; }

 private:
  WindowEventKind kind_;
  bool prevented_ = false;
};

using WindowEventHandler = std::function<void(const Window& window, WindowEvent& event)>;

// Runs once on the main thread when the loop is ready, after the context's windows were created.
// An error is fatal: it is logged and run() ends with exit code 1.
using SetupHook = std::function<Result<void>(const App& app)>;

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Each press of a button gives a Click with Down, its release a Click with Up; a double press
// adds a DoubleClick. (The tray host of X11 reports no pointer enter, move or leave.)
struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  std::string id;
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;
  int x = 0;  // pointer position on the screen
  int y = 0;
  Rect rect;  // the icon's area on the screen, when known
};

using TrayIconEventHandler = std::function<void(const TrayIconEvent& event)>;

struct MenuEvent {
  std::string id;  // the chosen item's id
};

using MenuEventHandler = std::function<void(const App& app, const MenuEvent& event)>;

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // e.g. "Ctrl+Q"; empty for none; shown beside the text
};

struct Menu {
  std::vector<MenuItem> items;
};

struct TrayIconOptions {
  std::string id;
  std::string tooltip;        // at most 128 UTF-16 units of it are handed over
  std::optional<Image> icon;  // none: the context's default window icon, else a plain square
  std::optional<Menu> menu;
  bool menu_on_left_click = true;  // a right click always opens the menu
};

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  ShortcutState state = ShortcutState::Pressed;
};

// Modifier bits of a hotkey.
enum HotkeyModifier : std::uint8_t {
  kHotkeyAlt = 1 << 0,
  kHotkeyControl = 1 << 1,
  kHotkeyShift = 1 << 2,
  kHotkeySuper = 1 << 3,
};

// A global hotkey: modifiers and one key. The key is named by the X keysyms it carries, first
// level first: {"space"}, {"a"}, or {"XF86AudioPlay", "XF86AudioPause"} for the key that plays
// and, shifted, pauses. The key carrying exactly these symbols is taken, else the first key whose
// first symbol is the first one named. It is looked up again whenever the keyboard layout
// changes, so the hotkey follows the key that types its symbol.
struct Hotkey {
  std::uint8_t modifiers = 0;  // HotkeyModifier bits
  std::vector<std::string> keysyms;

  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// Pressed and Released both arrive on the main thread; holding the keys gives no repeats.
using ShortcutHandler = std::function<void(const Hotkey& hotkey, const ShortcutEvent& event)>;

}  // namespace quivo::fw
