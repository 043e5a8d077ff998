// Test-only: maps the page's bridge (`invoke` and `listen`) onto the HTTP endpoints of a bridge
// process, so the UI runs its in-app code paths in a plain browser. Loaded with addInitScript;
// the bridge address and token are filled in by the harness. Pictures take the bridge's HTTP
// form (a browser has no picture scheme); the token reaches them as a cookie the harness sets.
(() => {
  const base = '__BRIDGE_BASE__';
  const token = '__BRIDGE_TOKEN__';
  const headers = { 'content-type': 'application/json', 'x-velmora-token': token };
  // What the page's content policy refused reaches the harness as a console error.
  document.addEventListener('securitypolicyviolation', (e) => console.error(`policy violation: ${e.effectiveDirective} ${e.blockedURI}`));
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
  const listeners = new Set();
  let polling = false;
  // The place in the bridge's event list to ask after next time (none at first: from now on).
  let after = null;
  async function poll() {
    polling = true;
    while (listeners.size) {
      try {
        const res = await fetch(base + '/engine/events' + (after === null ? '' : '?after=' + after), { headers });
        const answer = await res.json();
        // A bridge answers a list, or {events, next} with the place to ask after next time.
        const list = Array.isArray(answer) ? answer : answer.events;
        if (!Array.isArray(answer)) after = answer.next;
        for (const e of list) for (const h of [...listeners]) if (listeners.has(h)) h(e);
      } catch {
        await new Promise((r) => setTimeout(r, 500));
      }
    }
    polling = false;
  }
  window.__velmora = {
    platform: 'linux',
    pictureBase: base + '/engine/picture',
    async invoke(cmd, args) {
      if (cmd === 'call') {
        // The harness measures boot from these marks.
        if (args.method === 'boot') performance.mark('boot-asked');
        const answer = await post('/engine/call', { method: args.method, args: args.args ?? {} });
        if (args.method === 'boot') performance.mark('boot-answered');
        return answer;
      }
      const answer = await post('/engine/shell/' + cmd, args ?? {});
      // The shell's restart starts the app anew, and with it the page.
      if (cmd === 'restart') setTimeout(() => location.reload(), 0);
      return answer;
    },
    // One long poll serves every listener of the page: a browser keeps only a few connections to
    // one host, and a listener whose first ask waited behind the others for one would miss what
    // came meanwhile. Each listener gets every event that comes while it listens.
    listen(name, handler) {
      listeners.add(handler);
      if (!polling) poll();
      return () => {
        listeners.delete(handler);
      };
    },
  };
})();
