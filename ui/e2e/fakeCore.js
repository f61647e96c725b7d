// Installed into the page before any of its scripts: a stand-in for the window shell's bridge.
// It records every invocation and answers like the core and the shell do, including their error texts.
(function install(config) {
  const COMMANDS = config.commands;
  const PLUGIN_ARGS = {
    "plugin:store|load": ["path"],
    "plugin:store|get": ["path", "key"],
    "plugin:store|set": ["path", "key", "value"],
    "plugin:store|has": ["path", "key"],
    "plugin:store|delete": ["path", "key"],
    "plugin:store|save": ["path"],
    "plugin:store|clear": ["path"],
    "plugin:store|reset": ["path"],
    "plugin:store|reload": ["path"],
    "plugin:store|keys": ["path"],
    "plugin:store|values": ["path"],
    "plugin:store|entries": ["path"],
    "plugin:store|length": ["path"],
    "plugin:dialog|open": [],
    "plugin:dialog|save": [],
    "plugin:dialog|message": ["message"],
    "plugin:dialog|ask": ["message"],
    "plugin:dialog|confirm": ["message"],
    "plugin:fs|read_text_file": ["path"],
    "plugin:fs|write_text_file": ["path", "contents"],
    "plugin:fs|read_file": ["path"],
    "plugin:fs|write_file": ["path", "data"],
    "plugin:process|restart": [],
    "plugin:updater|check": [],
    "plugin:updater|download_and_install": [],
    "plugin:window|minimize": [],
    "plugin:window|toggle_maximize": [],
    "plugin:window|maximize": [],
    "plugin:window|close": [],
    "plugin:window|start_dragging": [],
    "plugin:window|is_maximized": [],
    "plugin:webview|set_webview_zoom": ["value"],
    "plugin:app|version": [],
    "plugin:app|name": [],
    "plugin:app|identifier": [],
    "plugin:path|resolve_directory": ["directory"],
  };
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const files = {}; // store files: path -> { saved: {}, live: {} }
  for (const [path, content] of Object.entries(config.store ?? {})) files[path] = { saved: clone(content), live: clone(content) };
  const fileOf = (path) => (files[path] ??= { saved: {}, live: {} });
  const listeners = new Map();
  let nextListener = 1;
  const pending = {}; // cmd -> [{resolve, reject}]
  const deferred = {}; // cmd -> number of calls still to hold
  const handlers = {}; // cmd -> answer spec

  const fake = {
    calls: [],
    emitted: [],
    clipboard: [],
    cspViolations: [],
    set(cmd, spec) {
      handlers[cmd] = spec;
    },
    defer(cmd, count = 1) {
      deferred[cmd] = (deferred[cmd] ?? 0) + count;
    },
    pendingCount(cmd) {
      return (pending[cmd] ?? []).length;
    },
    settle(cmd, ok, value) {
      const list = pending[cmd] ?? [];
      const p = list.shift();
      if (!p) throw new Error(`no pending call of ${cmd}`);
      if (ok) p.resolve(clone(value));
      else p.reject(value);
    },
    settleAt(cmd, index, ok, value) {
      const list = pending[cmd] ?? [];
      const [p] = list.splice(index, 1);
      if (!p) throw new Error(`no pending call ${index} of ${cmd}`);
      if (ok) p.resolve(clone(value));
      else p.reject(value);
    },
    store(path = "store.json") {
      return clone(fileOf(path).saved);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
  for (const [cmd, spec] of Object.entries(config.handlers ?? {})) handlers[cmd] = spec;
  for (const [cmd, n] of Object.entries(config.defer ?? {})) deferred[cmd] = n;

  function argError(cmd, args) {
    const keys = COMMANDS[cmd] ?? PLUGIN_ARGS[cmd];
    const obj = args !== null && typeof args === "object" && !Array.isArray(args) ? args : null;
    for (const k of keys) {
      if (k.endsWith("?")) continue;
      if (!obj || !(k in obj)) return `invalid args \`${k}\` for command \`${cmd}\`: command ${cmd} missing required key ${k}`;
    }
    return null;
  }

  function builtin(cmd, args) {
    const a = args ?? {};
    switch (cmd) {
      case "plugin:store|load":
        fileOf(a.path).live = clone(fileOf(a.path).saved);
        return null;
      case "plugin:store|get":
        return fileOf(a.path).live[a.key] ?? null;
      case "plugin:store|set":
        fileOf(a.path).live[a.key] = clone(a.value);
        return null;
      case "plugin:store|has":
        return a.key in fileOf(a.path).live;
      case "plugin:store|delete": {
        const had = a.key in fileOf(a.path).live;
        delete fileOf(a.path).live[a.key];
        return had;
      }
      case "plugin:store|save":
        fileOf(a.path).saved = clone(fileOf(a.path).live);
        return null;
      case "plugin:app|version":
        return "2026.1.13";
      case "plugin:updater|check":
        return null;
      case "sol_fee_receiver_status":
        return { configured: true };
      case "rpc_status_cmd":
        return { url: "https://api.devnet.solana.com", cluster: "devnet", ok: true, latency_ms: 42, last_error: null };
      case "plugin:window|is_maximized":
        return false;
      case "transaction_settle_pending":
        return { pending: [], settled: [] };
      case "transfer_check_recipient":
        return { exists: true, tokenAccountExists: a.mint ? true : null, tokenAccountRent: null };
      default:
        return null;
    }
  }

  function answer(cmd, args) {
    const spec = handlers[cmd];
    if (spec === undefined) return Promise.resolve(clone(builtin(cmd, args)));
    if (spec && typeof spec === "object" && "error" in spec) return Promise.reject(spec.error);
    if (spec && typeof spec === "object" && "sequence" in spec) {
      const next = spec.sequence.length > 1 ? spec.sequence.shift() : spec.sequence[0];
      if (next && typeof next === "object" && "error" in next) return Promise.reject(next.error);
      return Promise.resolve(clone(next?.value));
    }
    if (spec && typeof spec === "object" && "slice" in spec) {
      // A paged list: limit and offset as the core reads them.
      const offset = Number(args?.offset ?? 0);
      return Promise.resolve(clone(spec.slice.slice(offset, offset + Number(args?.limit ?? spec.slice.length))));
    }
    if (spec && typeof spec === "object" && "byArg" in spec) {
      const v = spec.byArg.values[String(args?.[spec.byArg.key])];
      if (v && typeof v === "object" && "error" in v) return Promise.reject(v.error);
      return Promise.resolve(clone(v === undefined ? spec.byArg.fallback : v.value));
    }
    return Promise.resolve(clone(spec?.value));
  }

  function dispatch(event, payload) {
    for (const handler of [...(listeners.get(event)?.values() ?? [])]) {
      try {
        handler({ event, payload: clone(payload) });
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  }

  window.__fake = fake;
  window.__HALVEK__ = Object.freeze({
    invoke(cmd, args = {}) {
      fake.calls.push({ cmd, args: clone(args) });
      // A plug-in command outside the page's grant is the shell's refusal, as in the real window.
      if (cmd.startsWith("plugin:") && !(cmd in PLUGIN_ARGS)) return Promise.reject(`${cmd} not allowed by the capability set`);
      if (!(cmd in COMMANDS) && !(cmd in PLUGIN_ARGS)) return Promise.reject(`Command ${cmd} not found`);
      const err = argError(cmd, args);
      if (err) return Promise.reject(err);
      if (deferred[cmd] > 0) {
        deferred[cmd] -= 1;
        return new Promise((resolve, reject) => (pending[cmd] ??= []).push({ resolve, reject }));
      }
      return answer(cmd, args);
    },
    listen(event, handler) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event)?.delete(id));
    },
    emit(event, payload) {
      fake.emitted.push({ event, payload: clone(payload) });
      // Events from the page come back asynchronously, like through the shell.
      setTimeout(() => dispatch(event, payload), 0);
      return Promise.resolve();
    },
    dispatch,
  });

  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: {
      writeText: (text) => {
        if (config.clipboardFails) return Promise.reject(new Error("clipboard denied"));
        fake.clipboard.push(String(text));
        return Promise.resolve();
      },
      readText: () => Promise.resolve(fake.clipboard[fake.clipboard.length - 1] ?? ""),
    },
  });
  document.addEventListener("securitypolicyviolation", (e) => {
    fake.cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
})(__CONFIG__);
