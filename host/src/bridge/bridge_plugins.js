// The optional plug-in namespaces of the bridge. The page itself calls the core only.
(() => {
  "use strict";
  const bridge = window.__ZENTICK__;
  if (!bridge) return;
  const invoke = bridge.core.invoke;
  bridge.autostart = Object.freeze({
    enable: () => invoke("plugin:autostart|enable"),
    disable: () => invoke("plugin:autostart|disable"),
    isEnabled: () => invoke("plugin:autostart|is_enabled"),
  });
  bridge.windowState = Object.freeze({
    saveWindowState: (flags) => invoke("plugin:window-state|save_window_state", { flags }),
    restoreStateCurrent: (flags) =>
      invoke("plugin:window-state|restore_state", { label: "main", flags }),
  });
  Object.freeze(bridge);
})();
