// Test-only stand-in for the engine's development bridge: it serves the built UI and answers the
// bridge's HTTP endpoints from a small scripted engine held in memory. It exists only so that the
// browser flows can run before the real dispatcher is there; nothing of it ships with the app.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { randomBytes } from 'node:crypto';
import { extname, join, normalize } from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.png': 'image/png' };

const COUNTRIES = [
  ['us', 'United States'], ['gb', 'United Kingdom'], ['de', 'Germany'], ['fr', 'France'], ['jp', 'Japan'], ['ca', 'Canada'],
  ['es', 'Spain'], ['it', 'Italy'], ['se', 'Sweden'], ['ch', 'Switzerland'], ['ci', 'Côte d’Ivoire'], ['tr', 'Türkiye'], ['au', 'Australia'],
].map(([code, name]) => ({ code, name }));

const STORE = [
  { id: 101, store: 'ios', key: '1450001', name: 'Calmly: Breathe and Sleep', developer: 'Quiet Labs', icon: '', category: '6013' },
  { id: 102, store: 'ios', key: '1450002', name: 'Calm Habit Tracker', developer: 'Streak Co', icon: '', category: '6013' },
  { id: 103, store: 'ios', key: '1450003', name: 'Breathwork Daily', developer: 'Oxygen Apps', icon: '', category: '6013' },
];

function fresh_state(scenario) {
  const state = {
    scenario,
    settings: { onboarded: scenario === 'onboarded', sharedResults: false, country: 'us', alerts: { rules: [{ id: 1, computer: true }] } },
    products: [],
    folders: [],
    keywords: [],
    nextId: 1,
    events: [],
    waiters: [],
    calls: [],
    looked: new Set(),
    progress: { total: 0, done: 0, running: false, finished: null, failed: 0, waitingPages: 0 },
  };
  if (scenario === 'existing') {
    state.products.push({ id: 7, kind: 'app', name: 'Calmly', tagline: 'Breathe and Sleep', note: '', folderId: null, paused: false, countries: ['us', 'fr'], keywords: 0, ios: STORE[0], play: null, rivals: [] });
    state.nextId = 8;
  }
  return state;
}

export async function start_bridge({ dist, extra = {}, scenario = 'fresh' }) {
  const token = randomBytes(16).toString('hex');
  let state = fresh_state(scenario);
  const status = () => ({ paused: false, online: true, onBattery: false, left: Math.max(0, state.progress.total - state.progress.done) * 6, nextCheck: Math.floor(Date.now() / 1000) + 3600, broken: [], slowed: [], progress: state.progress });
  const library = () => ({ products: state.products, folders: state.folders });
  const emit = (e) => {
    state.events.push(e);
    const w = state.waiters.splice(0);
    for (const f of w) f();
  };
  const fail = (code, message) => {
    const e = new Error(message);
    e.payload = { code, message };
    throw e;
  };
  const ops = {
    boot: () => {
      if (state.scenario === 'damaged') fail('DATA_DAMAGED', 'The data file could not be read.');
      return { version: '1.0.0', os: 'Debian 12', settings: state.settings, library: library(), status: status(), countries: COUNTRIES, config: null, dataPath: '/tmp/velmora', startNotice: null };
    },
    library,
    status,
    'status.countries': () => [...new Set(state.keywords.map((k) => k.country))].map((c) => ({ country: c, done: state.progress.done, total: state.progress.total })),
    'status.sources': () => [{ source: 'search', label: 'App Store search', waiting: 0, perMinute: 10, until: null }],
    tickets: () => ({ tickets: [] }),
    crash: () => null,
    'crash.note': () => null,
    changes: () => [],
    find: ({ text }) => STORE.filter((a) => a.name.toLowerCase().includes(String(text).toLowerCase())).map((app) => ({ app, info: { ratings: 1200 + app.id } })),
    'product.add': (a) => {
      const ios = a.ios ? STORE.find((s) => s.id === a.ios) : null;
      const p = { id: state.nextId++, kind: a.kind ?? 'app', name: a.name, tagline: a.tagline ?? '', note: a.note ?? '', folderId: null, paused: false, countries: a.countries ?? ['us'], keywords: 0, ios, play: null, rivals: [] };
      state.products.push(p);
      emit({ type: 'library' });
      return p;
    },
    'product.countries': ({ id, add }) => {
      const p = state.products.find((x) => x.id === id);
      for (const c of add) if (!p.countries.includes(c)) p.countries.push(c);
      return null;
    },
    'product.removeCountry': ({ id, country }) => {
      const p = state.products.find((x) => x.id === id);
      if (p.countries.length <= 1) fail('VALIDATION_FAILED', 'Keep at least one country.');
      p.countries = p.countries.filter((c) => c !== country);
      return null;
    },
    starters: () => [
      { text: 'breathing', from: 'name' },
      { text: 'sleep sounds', from: 'store' },
      { text: 'calm', from: 'name' },
    ],
    hints: () => ['calm app', 'calm sleep'],
    tags: () => [],
    'keywords.add': ({ product, text, countries }) => {
      const p = state.products.find((x) => x.id === product);
      const tracked = [];
      for (const w of String(text).split(',').filter(Boolean))
        for (const c of countries) {
          const id = state.nextId++;
          state.keywords.push({ id, product, text: w, country: c, rank: null });
          tracked.push(id);
        }
      p.keywords = state.keywords.filter((k) => k.product === product).length / Math.max(1, p.countries.length);
      state.progress = { ...state.progress, total: state.keywords.length, done: 0, running: true };
      emit({ type: 'library' });
      // The scripted checks: every keyword gets a rank shortly after.
      setTimeout(() => {
        state.keywords.forEach((k, i) => (k.rank = 3 + i));
        state.progress = { ...state.progress, done: state.keywords.length, running: false, finished: Math.floor(Date.now() / 1000) };
        emit({ type: 'keyword' });
        emit({ type: 'finished' });
      }, 300);
      return { tracked, already: [], queries: tracked, undo: 1 };
    },
    keywords: ({ product }) => ({
      rows: state.keywords.filter((k) => k.product === product).map((k) => ({ id: k.id, queryId: k.id, text: k.text, country: k.country, platform: 'iphone', tags: [], rank: k.rank ? { state: 'ranked', rank: k.rank } : { state: 'waiting' } })),
      tags: [],
      apps: {},
    }),
    'settings.set': (patch) => {
      state.settings = { ...state.settings, ...patch };
      emit({ type: 'settings' });
      return state.settings;
    },
    search: ({ text }) =>
      state.keywords
        .filter((k) => k.text.includes(String(text)))
        .slice(0, 6)
        .map((k) => ({ kind: 'keyword', id: k.id, productId: k.product, country: k.country, title: k.text, detail: state.products.find((p) => p.id === k.product)?.name, app: null, rank: k.rank ? { rank: k.rank } : null }))
        .concat(state.products.filter((p) => p.name.toLowerCase().includes(String(text).toLowerCase())).map((p) => ({ kind: 'app', id: p.id, productId: p.id, title: p.name, detail: 'App', app: p.ios, rank: null }))),
    'import.preview': ({ text, columns }) => {
      const lines = String(text).split(/\r?\n/).filter(Boolean);
      const header = lines[0].split(',');
      const sample = lines.slice(1, 4).map((l) => l.split(','));
      const cols = columns ?? { keyword: 0, country: header.length > 1 ? 1 : null, tags: null, note: null };
      return { columns: cols, header, sample, rows: lines.length - 1, good: cols.keyword === null ? 0 : lines.length - 1, repeated: 0, bad: [] };
    },
    'import.run': ({ text }) => ({ added: String(text).split(/\r?\n/).filter(Boolean).length - 1 }),
    'check.all': () => status(),
    'check.product': () => status(),
    ai: () => ({ address: '', token: '', program: '', last: null }),
    idea: () => ({ rows: [], meet: [] }),
    // Keywords to discover: difficulty is known once a look-up read the search.
    discover: ({ product }) => {
      const tracked = new Set(state.keywords.filter((k) => k.product === product).map((k) => k.text));
      const row = (text, queryId, value, places, why) => ({ text, queryId, popularity: { state: 'known', value }, difficulty: state.looked.has(text) ? 30 + text.length : null, places, why });
      const rows = [
        row('breathing exercises', 501, 44, [4, 2], ['rivals', 'text']),
        row('box breathing', 502, 31, [0, 6], ['rivals']),
        row('calm breathe', 503, 18, [7, 0], ['yours']),
        row('sleep breathing', 504, 12, [null, null], ['store']),
      ].filter((r) => !tracked.has(r.text));
      return { rows, apps: [STORE[0], STORE[2]], reading: false };
    },
    research: ({ text }) =>
      new Promise((resolve) =>
        setTimeout(() => {
          state.looked.add(String(text));
          resolve({ detail: null, suggestions: [] });
        }, 2000),
      ),
  };
  const shell = {
    rescue: ({ path }) => {
      if (path === null || path === undefined)
        return [
          { path: '/tmp/velmora/backups/velmora-2026-12-18.db', at: 1797580800, size: 123456 },
          { path: '/tmp/velmora/backups/velmora-2026-12-17.db', at: 1797494400, size: 120000 },
        ];
      state.scenario = 'fresh';
      return null;
    },
    restart: () => null,
    update_ready: () => null,
    next_page: () => null,
    zoom: () => null,
    open_link: () => null,
    open_csv: () => ({ name: 'keywords.csv', text: 'Keyword,Country,Popularity\nbreathing app,us,40\nsleep timer,us,35\ncalm sounds,gb,20\n' }),
    ask_notifications: () => true,
    close_window: () => null,
    show_folder: () => null,
  };
  const body = (req) =>
    new Promise((resolve) => {
      let s = '';
      req.on('data', (c) => (s += c));
      req.on('end', () => resolve(s ? JSON.parse(s) : {}));
    });
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const host = `127.0.0.1:${server.address().port}`;
    if (req.headers.host !== host) return res.writeHead(421).end();
    const origin = req.headers.origin;
    if (origin && origin !== `http://${host}`) return res.writeHead(403).end();
    const send = (code, value) => {
      res.writeHead(code, { 'content-type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    if (url.pathname.startsWith('/engine/')) {
      if (url.pathname === '/engine/picture') return res.writeHead(404).end();
      if (req.headers['x-velmora-token'] !== token) return res.writeHead(401).end();
      if (url.pathname === '/engine/events') {
        // Each listener keeps its own place (`after`), as with velmora-devbridge, so that each of
        // the page's listeners gets every event; one that names no place gets those from now on.
        const flow = state;
        const asked = url.searchParams.get('after');
        const after = asked === null ? flow.events.length : Number(asked);
        if (flow.events.length <= after) await new Promise((r) => (flow.waiters.push(r), setTimeout(r, 1000)));
        return send(200, { events: flow.events.slice(after), next: flow.events.length });
      }
      const args = await body(req);
      try {
        if (url.pathname === '/engine/call') {
          state.calls.push(args.method);
          const op = ops[args.method];
          if (!op) fail('NOT_FOUND', `There is no “${args.method}”.`);
          return send(200, (await op(args.args ?? {})) ?? null);
        }
        const cmd = url.pathname.slice('/engine/shell/'.length);
        if (!shell[cmd]) return send(400, 'unknown command');
        return send(200, (await shell[cmd](args)) ?? null);
      } catch (e) {
        return send(400, e.payload ?? { code: 'INTERNAL', message: String(e.message) });
      }
    }
    const prefix = Object.keys(extra).find((p) => url.pathname.startsWith(p));
    const root = prefix ? extra[prefix] : dist;
    const rel = prefix ? url.pathname.slice(prefix.length) : url.pathname;
    const file = normalize(join(root, rel === '/' || rel === '' ? 'index.html' : rel));
    if (!file.startsWith(root)) return res.writeHead(403).end();
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(data);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    token,
    calls: () => state.calls,
    emit,
    reset: (s) => (state = fresh_state(s)),
    close: () => new Promise((r) => server.close(r)),
  };
}
