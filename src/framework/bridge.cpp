// The page side of the command channel: window.__QUIVO__, frozen, defined before any page script.
#include <string>

#include "framework/runtime.hpp"

namespace quivo::fw::detail {

const std::string& bridge_script() {
  static const std::string script = R"JS((() => {
  'use strict';
  if (window.__QUIVO__) return;
  const channel = window.webkit.messageHandlers.quivo;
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
  Object.defineProperty(window, '__QUIVO__', {
    value: Object.freeze({ post, on, emit }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";
  return script;
}

}  // namespace quivo::fw::detail
