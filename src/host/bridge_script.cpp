/*
 * Holds the JavaScript that joins the page to the host, and builds the script that carries an
 * event back. In the page, invoke posts a command and parses a string answer as JSON. listen
 * stores the handler in a map under a fresh id before it tells the host, so an event that arrives
 * ahead of the answer still finds its handler; if the host refuses, the entry is taken out again.
 * __dispatch parses the payload text once and runs the handlers stored for that event name,
 * catching what each one throws so that the others still run.
 */
#include "host/host.hpp"
#include "host/event_script.hpp"

namespace nuvra {

// Injected at document start into the top frame. Commands go through the
// script message handler "nuvra" (answered by the host, possibly later); host
// events arrive through __dispatch. The object is frozen so that page code
// cannot swap the channel.
const char* const kBridgeScript = R"JS((() => {
  if (window.__NUVRA_HOST__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nuvra;
  if (!channel) return;
  const listeners = new Map();
  let nextId = 1;
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const isOrdinary = (v) => {
    const proto = Object.getPrototypeOf(v);
    return Array.isArray(v) || proto === Object.prototype || proto === null;
  };
  // WebKit never answers a message it could not copy: find what it cannot
  // copy first. Walks without recursion, so deep nesting cannot overflow.
  const unsendable = (args) => {
    const seen = new Set();
    const stack = [[args, '']];
    while (stack.length) {
      const [v, path] = stack.pop();
      const type = typeof v;
      if (type === 'function') return [path, 'a function'];
      if (type === 'symbol') return [path, 'a symbol'];
      if (type === 'bigint') return [path, 'a bigint'];
      if (v === null || type !== 'object' || seen.has(v)) continue;
      seen.add(v);
      if (isOrdinary(v)) {
        const keys = Object.keys(v);
        for (let i = keys.length - 1; i >= 0; i--) {
          const k = keys[i];
          stack.push([v[k], Array.isArray(v) ? path + '[' + k + ']' : (path ? path + '.' + k : k)]);
        }
        continue;
      }
      try {
        structuredClone(v);
      } catch {
        return [path, 'an object of type ' + Object.prototype.toString.call(v).slice(8, -1)];
      }
    }
    return null;
  };
  const invoke = async (command, args) => {
    if (!isBytes(args)) {
      const bad = unsendable(args);
      if (bad) {
        const where = bad[0] ? '`' + bad[0] + '`' : 'the argument object';
        throw 'invalid args for command `' + String(command) + '`: ' + where + ' holds ' + bad[1] +
          ', which cannot be sent to the host';
      }
    }
    const message = isBytes(args)
      ? { cmd: String(command), bytes: true }
      : { cmd: String(command), args: args === undefined ? {} : args };
    try {
      const text = await channel.postMessage(message);
      return typeof text === 'string' ? JSON.parse(text) : text;
    } catch (err) {
      throw (err && typeof err === 'object' && 'message' in err) ? String(err.message) : err;
    }
  };
  const listen = async (event, handler) => {
    const id = nextId++;
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke('plugin:event|listen', { event: String(event), target: { kind: 'Any' }, handler: id });
    } catch (err) {
      listeners.delete(id);
      throw err;
    }
    return () => {
      if (!listeners.delete(id)) return;
      invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
    };
  };
  const __dispatch = (event, payloadText) => {
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      console.error(e);
      return;
    }
    for (const [id, l] of listeners) {
      if (l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__NUVRA_HOST__', {
    value: Object.freeze({ invoke, listen, __dispatch }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Serializes the payload on one line and leaves the quoting to json_text_dispatch_script. With the
// replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw, and
// the event would be lost.
std::string event_dispatch_script(const std::string& event, const json& payload) {
  return json_text_dispatch_script(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Reports one first-paint time on the console. Two sources compete, the browser's paint entries
// and a poll of the root element, and the reported flag lets the first one win. The observer asks
// for buffered entries, so a paint that came before it was set up still counts. Adding
// performance.timeOrigin turns a page-relative time into wall-clock milliseconds: an origin of
// 1000000 and a start time of 84.26 print 1000084.3.
const char* const kFirstPaintProbeScript = R"JS((() => {
  let reported = false;
  const report = (t) => {
    if (reported) return;
    reported = true;
    console.log('nuvra-first-paint ' + (performance.timeOrigin + t).toFixed(1));
  };
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'first-contentful-paint') report(e.startTime);
    }).observe({ type: 'paint', buffered: true });
  } catch (e) {}
  // Where paint timing is missing: the frame after the root first has content.
  const poll = () => {
    const root = document.getElementById('root');
    if (root && root.firstChild) requestAnimationFrame(() => requestAnimationFrame(() => report(performance.now())));
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
})();)JS";

}  // namespace nuvra
