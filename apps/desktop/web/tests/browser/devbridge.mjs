// Starts the test-only `velmora-devbridge` (the real engine with the fake store and the fake
// online service, on a data folder of its own) and talks to its control endpoints.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const START_LIMIT_S = 60;
const STOP_LIMIT_S = 60;

// `data` names the data folder to use (kept after the bridge ends); without it the bridge makes
// a temporary one and removes it when it ends.
export async function start_devbridge({ binary, dist, scenario = 'fresh', mounts = {}, data }) {
  const args = ['--dist', dist, '--scenario', scenario];
  if (data) args.push('--data', data);
  for (const [prefix, dir] of Object.entries(mounts)) args.push('--mount', `${prefix}=${dir}`);
  // Leaks are the C++ tests' business; the bridge only serves the browser here.
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } });
  const errors = [];
  child.stderr.on('data', (d) => errors.push(String(d)));
  // It prepares its data folder before it serves: seconds on a loaded machine, never minutes.
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    const late = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`velmora-devbridge did not serve within ${START_LIMIT_S} s: ${errors.join('').slice(-2000)}`));
    }, START_LIMIT_S * 1000);
    rl.once('line', (l) => (clearTimeout(late), resolve(l)));
    child.once('exit', (code) => (clearTimeout(late), reject(new Error(`velmora-devbridge ended (${code}): ${errors.join('').slice(-2000)}`))));
  });
  const info = JSON.parse(line);
  const control = (path, init = {}) =>
    fetch(info.base + path, { ...init, headers: { 'content-type': 'application/json', 'x-velmora-control': info.control } }).then(async (r) => {
      if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
      return r.json();
    });
  return {
    ...info,
    // What started it, so a flow can start another bridge of its own.
    binary,
    dist,
    mounts,
    log: () => errors.join(''),
    state: () => control('/dev/state'),
    emit: (event) => control('/dev/emit', { method: 'POST', body: JSON.stringify(event) }),
    dialogs: (paths) => control('/dev/dialog', { method: 'POST', body: JSON.stringify(paths) }),
    // Takes the fake online service off the network (true) or back (false).
    service_offline: (offline) => control('/dev/service', { method: 'POST', body: JSON.stringify({ offline }) }),
    // Closing its input ends the bridge (as when the harness dies). One that has not ended in
    // time is killed, and the promise fails with what it wrote last.
    close: () =>
      new Promise((resolve, reject) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
        const late = setTimeout(() => {
          child.kill('SIGKILL');
          reject(new Error(`velmora-devbridge did not end within ${STOP_LIMIT_S} s of its input closing: ${errors.join('').slice(-2000)}`));
        }, STOP_LIMIT_S * 1000);
        child.once('exit', (code) => (clearTimeout(late), resolve(code)));
        child.stdin.end();
      }),
  };
}
