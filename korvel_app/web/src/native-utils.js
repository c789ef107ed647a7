// The page's side of the native bridge: which setting the page runs in, the shell's commands and
// events, window controls, the platform, and opening outside addresses. The client core has the
// same functions natively (korvel_app/src/utils/NativeUtils).
(function () {
  'use strict';

  function shell() { return window.__SHELL_INTERNALS__; }
  function isShell() { return typeof window !== 'undefined' && '__SHELL_INTERNALS__' in window; }
  function isAltHost() { return false; }
  function isDesktop() { return isShell() || isAltHost(); }

  function normalizePlatform(text) {
    var value = String(text == null ? '' : text).toLowerCase();
    if (value.indexOf('mac') === 0 || value.indexOf('darwin') === 0) return 'macos';
    if (value.indexOf('win') === 0) return 'windows';
    if (value.indexOf('linux') !== -1) return 'linux';
    return 'unknown';
  }

  function getPlatformSync() {
    var data = navigator.userAgentData;
    if (data && data.platform) return normalizePlatform(data.platform);
    return normalizePlatform(navigator.platform);
  }

  function getPlatform() {
    if (isShell()) {
      try {
        return Promise.resolve(normalizePlatform(window.__SHELL_OS__.platform));
      } catch (error) {
        return Promise.resolve(getPlatformSync());
      }
    }
    return Promise.resolve(getPlatformSync());
  }

  function invoke(command, args) { return shell().invoke(command, args || {}); }

  // Subscribes to a shell event; resolves to the function that ends the subscription.
  function listen(event, handler) {
    var callback = shell().transformCallback(handler);
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: callback })
      .then(function (eventId) {
        return function () {
          shell().unregisterCallback(callback);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      });
  }

  function getDesktopInfo() {
    if (!isShell()) return Promise.resolve(null);
    return invoke('get_desktop_info');
  }

  function swallow(promise) { return promise.catch(function () {}); }

  function getWindowControls() {
    if (!isShell()) return null;
    return {
      minimize: function () { return swallow(invoke('window_minimize')); },
      toggleMaximize: function () { return swallow(invoke('window_toggle_maximize')); },
      close: function () { return swallow(invoke('window_close')); },
      isMaximized: function () { return invoke('window_is_maximized'); },
      onMaximizeChange: function (callback) {
        var disposed = false;
        var unlisten = null;
        listen('desktop:maximize-changed', function (message) {
          if (!disposed) callback(message.payload === true);
        }).then(function (stop) {
          if (disposed) stop(); else unlisten = stop;
        }, function () {});
        return function () {
          disposed = true;
          if (unlisten) { unlisten(); unlisten = null; }
        };
      },
    };
  }

  function isMacOS(p) { return (p || getPlatformSync()) === 'macos'; }
  function isWindows(p) { return (p || getPlatformSync()) === 'windows'; }
  function isLinux(p) { return (p || getPlatformSync()) === 'linux'; }

  function openExternal(url, target) {
    var windowTarget = target || '_blank';
    var viaBrowser = function () { window.open(url, windowTarget, 'noopener,noreferrer'); };
    if (isShell()) {
      return invoke('open_external', { url: url }).catch(function (error) {
        console.error('open_external failed, falling back', error);
        viaBrowser();
      });
    }
    viaBrowser();
    return Promise.resolve();
  }

  var interceptorInstalled = false;
  var eligibleProtocols = ['http:', 'https:', 'mailto:', 'x-apple.systempreferences:'];

  function installExternalLinkInterceptor() {
    if (!isDesktop() || interceptorInstalled) return function () {};
    interceptorInstalled = true;
    var onClick = function (event) {
      var anchor = event.target && event.target.closest ? event.target.closest('a') : null;
      while (anchor && anchor.getAttribute('target') !== '_blank') {
        anchor = anchor.parentElement ? anchor.parentElement.closest('a') : null;
      }
      if (!anchor) return;
      var href = anchor.getAttribute('href');
      if (!href || href.indexOf('javascript:') === 0) return;
      var parsed;
      try { parsed = new URL(href, location.href); } catch (error) { return; }
      if (eligibleProtocols.indexOf(parsed.protocol) === -1) return;
      event.preventDefault();
      openExternal(href);
    };
    document.addEventListener('click', onClick, true);
    return function () {
      document.removeEventListener('click', onClick, true);
      interceptorInstalled = false;
    };
  }

  window.NerixNative = Object.freeze({
    isShell: isShell, isAltHost: isAltHost, isDesktop: isDesktop, invoke: invoke, listen: listen,
    getDesktopInfo: getDesktopInfo, getWindowControls: getWindowControls,
    getPlatformSync: getPlatformSync, getPlatform: getPlatform, normalizePlatform: normalizePlatform,
    isMacOS: isMacOS, isWindows: isWindows, isLinux: isLinux, openExternal: openExternal,
    installExternalLinkInterceptor: installExternalLinkInterceptor,
  });
})();
