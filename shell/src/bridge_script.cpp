/*
 * Builds the JavaScript that links a page to the native side. Calls leave the page as JSON text
 * carrying the token, and each reply comes back as text that the script decodes into a value or a
 * thrown error. Events go to handlers kept per event name, and the shell hears only of the first
 * listener and of the last removal.
 */
#include "bridge_script.hpp"

#include "shell/json.hpp"

namespace shell {

// The function opened in this first literal is closed at the end of the fixed text below, so the
// two must stay together. It keeps the token out of the page's global scope; only the label,
// invoke and listen are exposed.
std::string bridge_script(const std::string& label, const std::string& token) {
  // Only JSON-encoded literals are placed into the script, never raw text.
  std::string script = "(() => {\nconst label = " + Json(label).dump() + ";\nconst token = " + Json(token).dump() + ";\n";
  // The handler name is spelled out in this text and must match kMessageHandlerName. If the script
  // runs twice in a page, the second run finds window.__webshell and returns at once.
  script += R"JS(
if (window.__webshell || !window.webkit || !window.webkit.messageHandlers) return;
const port = window.webkit.messageHandlers.webshell;
const handlers = new Map();
const settle = (reply) => {
  if (reply.ok) return reply.value;
  throw reply.error;
};
const decode = (raw) => settle(JSON.parse(raw));
// The shell's reply arrives as the message of a rejection (plain text is the cheaper way across);
// a rejection of any other shape is WebKit's own failure and stays one.
const replyText = (failure) => {
  const text = failure !== null && typeof failure === "object" ? failure.message : undefined;
  if (typeof text !== "string" || !text.startsWith('{"ok":')) throw failure;
  return text;
};
const invoke = (cmd, args) =>
  port.postMessage(JSON.stringify({ token, cmd, args: args === undefined ? {} : args })).then(decode, (failure) =>
    decode(replyText(failure)),
  );
const listen = async (event, handler) => {
  let set = handlers.get(event);
  if (!set) {
    // The handler is in place before the shell hears of it: an event sent as soon as the shell
    // records the listener can reach the page before the reply to this call does.
    set = new Set([handler]);
    handlers.set(event, set);
    try {
      await invoke("plugin:event|listen", { event });
    } catch (error) {
      if (handlers.get(event) === set) handlers.delete(event);
      throw error;
    }
  } else {
    set.add(handler);
  }
  return () => {
    const current = handlers.get(event);
    if (!current || !current.delete(handler) || current.size > 0) return;
    handlers.delete(event);
    invoke("plugin:event|unlisten", { event }).catch(() => {});
  };
};
const dispatch = (event, payload) => {
  const set = handlers.get(event);
  if (!set) return;
  const data = JSON.parse(payload);
  for (const handler of [...set]) {
    try {
      handler(data);
    } catch (error) {
      setTimeout(() => { throw error; });
    }
  }
};
Object.defineProperty(window, "__webshell", { value: Object.freeze({ label, invoke, listen }) });
Object.defineProperty(window, "__webshell_dispatch", { value: dispatch });
})();
)JS";
  return script;
}

}  // namespace shell
