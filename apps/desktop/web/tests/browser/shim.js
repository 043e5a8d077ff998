// Test-only: maps the page's bridge (`invoke` and `listen`) onto the HTTP endpoints of a bridge
// process, so the UI runs its in-app code paths in a plain browser. Loaded with addInitScript;
// the bridge address and token are filled in by the harness.
(() => {
  const base = '__BRIDGE_BASE__';
  const token = '__BRIDGE_TOKEN__';
  const headers = { 'content-type': 'application/json', 'x-velmora-token': token };
  async function post(path, body) {
    const res = await fetch(base + path, { method: 'POST', headers, body: JSON.stringify(body) });
    const text = await res.text();
    let value;
    try {
      value = text ? JSON.parse(text) : null;
    } catch {
      throw text;
    }
    if (!res.ok) throw value;
    return value;
  }
  window.__velmora = {
    platform: 'linux',
    pictureBase: base + '/engine/picture',
    invoke(cmd, args) {
      if (cmd === 'call') return post('/engine/call', { method: args.method, args: args.args ?? {} });
      return post('/engine/shell/' + cmd, args ?? {});
    },
    listen(name, handler) {
      let stopped = false;
      (async () => {
        while (!stopped) {
          try {
            const res = await fetch(base + '/engine/events', { headers });
            const list = await res.json();
            if (!stopped) for (const e of list) handler(e);
          } catch {
            await new Promise((r) => setTimeout(r, 500));
          }
        }
      })();
      return () => {
        stopped = true;
      };
    },
  };
})();
