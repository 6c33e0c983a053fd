#include "bridge_script.hpp"

#include "shell/json.hpp"

namespace shell {

std::string bridge_script(const std::string& label, const std::string& token) {
  // Only JSON-encoded literals are placed into the script, never raw text.
  std::string script = "(() => {\nconst label = " + Json(label).dump() + ";\nconst token = " + Json(token).dump() +
                       ";\nconst tokenHeader = " + Json(kReplyTokenHeader).dump() + ";\n";
  script += R"JS(
if (window.__webshell || !window.webkit || !window.webkit.messageHandlers) return;
const port = window.webkit.messageHandlers.webshell;
// Taken before any page script runs, so no wrapper the page installs ever sees the token.
const fetchReply = window.fetch.bind(window);
const handlers = new Map();
const settle = (reply) => {
  if (reply.ok) return reply.value;
  throw reply.error;
};
// A large reply waits at a one-time address of the app's own origin and arrives as bytes.
const fetchLarge = (address) =>
  fetchReply(address, { headers: { [tokenHeader]: token }, cache: "no-store" }).then(
    (response) => {
      if (!response.ok) throw "the reply could not be fetched";
      return response.json();
    },
    () => {
      throw "the reply could not be fetched";
    },
  );
const decode = (raw) => {
  const reply = JSON.parse(raw);
  return typeof reply.fetch === "string" ? fetchLarge(reply.fetch).then(settle) : settle(reply);
};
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
    set = new Set();
    handlers.set(event, set);
    try {
      await invoke("plugin:event|listen", { event });
    } catch (error) {
      handlers.delete(event);
      throw error;
    }
  }
  set.add(handler);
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
