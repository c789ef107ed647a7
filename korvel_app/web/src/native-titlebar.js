// NativeTitlebar: the window's own title bar inside a desktop host (not on macOS). Word mark,
// spacer and three buttons; a double click toggles maximise; the bar is the window's drag region.
(function () {
  'use strict';

  var ICONS = {
    minimize: '<svg width="10" height="10" viewBox="0 0 10 10"><path d="M0 5h10" stroke="currentColor"/></svg>',
    maximize: '<svg width="10" height="10" viewBox="0 0 10 10"><rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor"/></svg>',
    restore: '<svg width="10" height="10" viewBox="0 0 10 10"><rect x="0.5" y="2.5" width="7" height="7" fill="none" stroke="currentColor"/><path d="M2.5 2.5v-2h7v7h-2" fill="none" stroke="currentColor"/></svg>',
    close: '<svg width="10" height="10" viewBox="0 0 10 10"><path d="M0 0l10 10M10 0L0 10" stroke="currentColor"/></svg>',
  };

  function button(className, label, icon, onClick) {
    var element = document.createElement('button');
    element.type = 'button';
    element.className = 'titlebar-button ' + className;
    element.setAttribute('aria-label', label);
    element.title = label;
    element.innerHTML = icon;
    element.addEventListener('click', function (event) { event.stopPropagation(); onClick(); });
    element.addEventListener('dblclick', function (event) { event.stopPropagation(); });
    return element;
  }

  // Draws the bar into `root`; returns a function that removes it (or null when not drawn).
  function mount(root, options) {
    var native = window.NerixNative;
    var platform = (options && options.forcePlatform) || native.getPlatformSync();
    if (!native.isDesktop() || native.isMacOS(platform)) return null;
    var controls = native.getWindowControls();
    if (!controls) return null;

    var bar = document.createElement('div');
    bar.className = 'titlebar';
    bar.setAttribute('data-app-region', 'drag');
    var mark = document.createElement('div');
    mark.className = 'titlebar-wordmark';
    mark.textContent = 'Nerix';
    var spacer = document.createElement('div');
    spacer.className = 'titlebar-spacer';
    var buttons = document.createElement('div');
    buttons.className = 'titlebar-buttons';
    buttons.setAttribute('data-app-region', 'no-drag');

    var maximized = false;  // changes only through the shell's event
    var maximizeButton = button('titlebar-maximize', 'Maximize window', ICONS.maximize,
                                function () { controls.toggleMaximize(); });
    function render() {
      var label = maximized ? 'Restore window' : 'Maximize window';
      maximizeButton.setAttribute('aria-label', label);
      maximizeButton.title = label;
      maximizeButton.innerHTML = maximized ? ICONS.restore : ICONS.maximize;
      bar.classList.toggle('titlebar-maximized', maximized);
    }
    buttons.appendChild(button('titlebar-minimize', 'Minimize window', ICONS.minimize,
                               function () { controls.minimize(); }));
    buttons.appendChild(maximizeButton);
    buttons.appendChild(button('titlebar-close', 'Close window', ICONS.close,
                               function () { controls.close(); }));
    bar.appendChild(mark);
    bar.appendChild(spacer);
    bar.appendChild(buttons);
    bar.addEventListener('dblclick', function () { controls.toggleMaximize(); });
    root.appendChild(bar);
    document.documentElement.classList.add('has-titlebar');

    var dispose = controls.onMaximizeChange(function (value) { maximized = value; render(); });
    render();
    return function () {
      dispose();
      bar.remove();
      document.documentElement.classList.remove('has-titlebar');
    };
  }

  window.NerixTitlebar = Object.freeze({ mount: mount });
})();
