// The page side of the command channel: window.BRIDGE, frozen, defined before any page script.
#include <nlohmann/json.hpp>
#include <string>

#include "framework/runtime.hpp"

namespace quivo::fw::detail {

namespace {

// Called with the bridge's name and the name of the script-message channel.
constexpr const char* kBridge = R"JS(((name, channelName) => {
  'use strict';
  if (window[name]) return;
  const channel = window.webkit.messageHandlers[channelName];
  const handlers = new Map();
  // The native side sends an event only to a page that asked for it, but the page adds its
  // handler once that request has been answered: an event arriving in between waits here (the
  // latest per name) for the first handler.
  const unheard = new Map();
  // Answers arrive as JSON text (cheaper to carry between the processes than a built value).
  const post = (message) => channel.postMessage(message).then((text) => JSON.parse(text));
  const on = (name, handler) => {
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    let set = handlers.get(name);
    if (!set) {
      set = new Set();
      handlers.set(name, set);
    }
    set.add(handler);
    if (unheard.has(name)) {
      const payload = unheard.get(name);
      unheard.delete(name);
      queueMicrotask(() => emit(name, payload));
    }
    return () => {
      set.delete(handler);
      if (set.size === 0 && handlers.get(name) === set) handlers.delete(name);
    };
  };
  const emit = (name, payload) => {
    const set = handlers.get(name);
    if (!set) {
      unheard.set(name, payload);
      return;
    }
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, name, {
    value: Object.freeze({ post, on, emit }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
}))JS";

}  // namespace

// Builds the text of one script by calling the bridge function with its two arguments: a bridge
// named "app" and a scheme "demo" give the function followed by ("app", "demo"); and a newline.
// The scheme doubles as the name of the script-message channel, so the native handler must be
// registered under that same name or the page finds no channel to post to.
std::string bridge_script(const AppInfo& info) {
  // Parentheses matter here: with braces some compilers build a one-element JSON array instead of
  // a string. Dumping the value gives a quoted, escaped JavaScript literal. Dump throws on bytes
  // that are not UTF-8, which Builder::build rules out by admitting only ASCII schemes and bridge
  // names before it calls this.
  const nlohmann::json name(info.bridge);
  const nlohmann::json channel(info.scheme);
  return std::string(kBridge) + "(" + name.dump() + ", " + channel.dump() + ");\n";
}

}  // namespace quivo::fw::detail
