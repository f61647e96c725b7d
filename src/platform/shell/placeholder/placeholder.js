// Shows that the bridge reaches the shell and the command table; nothing else.
const bridge = window.__HALVEK__;
const show = (id, text) => { document.getElementById(id).textContent = text; };

if (!bridge) {
  show("version", "no bridge");
  show("core", "no bridge");
} else {
  bridge.invoke("plugin:app|version").then((v) => show("version", v), (e) => show("version", String(e)));
  // A read that changes nothing: the answer (or its error text) proves the table is reachable.
  bridge.invoke("config_get", { key: "cluster" }).then(
    (v) => show("core", JSON.stringify(v)),
    (e) => show("core", String(e)),
  );
  const call = (cmd) => () => bridge.invoke(cmd).catch(() => {});
  document.getElementById("minimize").addEventListener("click", call("plugin:window|minimize"));
  document.getElementById("maximize").addEventListener("click", call("plugin:window|toggle_maximize"));
  document.getElementById("close").addEventListener("click", call("plugin:window|close"));
  document.getElementById("drag-region").addEventListener("mousedown", (event) => {
    if (event.button === 0 && event.target.closest("button") === null) bridge.invoke("plugin:window|start_dragging").catch(() => {});
  });
}
