/*
 * Builds two JavaScript sources as strings. The page script exposes `__SHELL_INTERNALS__` and
 * `__SHELL_OS__`. The isolated script relays calls to the WebKit message handler `nerixShell` and
 * asks it to start window drags. The two scripts talk only through `window.postMessage`, with
 * `__nerixBridge` set to 'call' or 'reply' and a numeric id that pairs each reply with its pending
 * promise. Callback ids from transformCallback come from the same counter as call ids, and
 * `__deliver` hands messages to them.
 */
#include "BridgeScripts.hpp"

#include <boost/json/serialize.hpp>

namespace nerix::desktop {

// `osFacts` is serialised and spliced in as a JavaScript object literal, then frozen. The
// `__SHELL_INTERNALS__` guard makes a second injection a no-op, and defineProperty leaves both
// globals non-writable.
std::string pageBridgeScript(const boost::json::object& osFacts) {
  return R"JS((function () {
  'use strict';
  if (window.__SHELL_INTERNALS__) return;
  var pending = new Map();
  var callbacks = new Map();
  var nextId = 1;
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || data.__nerixBridge !== 'reply') return;
    var call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if (data.ok) call.resolve(data.value); else call.reject(data.value);
  });
  var internals = {
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          window.postMessage({ __nerixBridge: 'call', id: id, command: String(command),
                               args: JSON.stringify(args === undefined ? {} : args) }, '*');
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    transformCallback: function (callback) {
      var id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback: function (id) { callbacks.delete(id); },
    __deliver: function (id, message) {
      var callback = callbacks.get(id);
      if (callback) callback(message);
    },
  };
  Object.defineProperty(window, '__SHELL_INTERNALS__', { value: Object.freeze(internals) });
  Object.defineProperty(window, '__SHELL_OS__', { value: Object.freeze()JS" +
         boost::json::serialize(osFacts) + R"JS() });
})();
)JS";
}

// Each answer from the handler is parsed as JSON and its `ok` and `value` fields are echoed back.
// A rejected postMessage becomes a reply with ok false and the error's text. The mousedown
// listener runs in the capture phase and ignores synthetic events, other buttons and second clicks
// (detail > 1).
std::string isolatedBridgeScript() {
  return R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.nerixShell;
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || data.__nerixBridge !== 'call') return;
    var message = JSON.stringify({ command: data.command, args: data.args, url: location.href });
    handler.postMessage(message).then(function (answer) {
      var parsed = JSON.parse(answer);
      window.postMessage({ __nerixBridge: 'reply', id: data.id, ok: parsed.ok, value: parsed.value }, '*');
    }, function (error) {
      window.postMessage({ __nerixBridge: 'reply', id: data.id, ok: false, value: String(error) }, '*');
    });
  });
  // Drag regions: app-region (or data-app-region) "drag" moves the window, "no-drag" inside
  // it does not. Only real presses of the primary button count.
  function region(element) {
    for (var node = element; node && node.nodeType === 1; node = node.parentElement) {
      var marked = node.getAttribute('data-app-region');
      var style = getComputedStyle(node);
      var value = marked || style.getPropertyValue('app-region') ||
                  style.getPropertyValue('-webkit-app-region');
      if (value === 'drag' || value === 'no-drag') return value;
    }
    return '';
  }
  window.addEventListener('mousedown', function (event) {
    if (!event.isTrusted || event.button !== 0 || event.detail > 1) return;
    if (region(event.target) !== 'drag') return;
    handler.postMessage(JSON.stringify({ internal: 'drag' }));
  }, true);
})();
)JS";
}

}  // namespace nerix::desktop
