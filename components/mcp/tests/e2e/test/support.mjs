// The pieces the end-to-end tests share: a temp home, the engine helper and its commands.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const app = process.env.VELMORA_APP;
export const engineServer = process.env.VELMORA_E2E_SERVER;

// A fresh home with its own data and configuration folders.
export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    ASAN_OPTIONS: 'detect_leaks=0',
  };
  return { home, env, dataFolder: join(home, 'data', 'app.velmora.app') };
}

// The engine helper: one command per line, one answer line each.
export class EngineHelper {
  constructor(dataFolder, env) {
    this.child = spawn(engineServer, [dataFolder], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.child.stdout });
    this.waiting = [];
    this.lines.on('line', (line) => this.waiting.shift()?.(line));
  }

  send(command) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(command + '\n');
    });
  }

  async call(op, args = null) {
    const line = await this.send(`call ${op} ${JSON.stringify(args)}`);
    if (line.startsWith('error ')) throw new Error(line);
    return JSON.parse(line);
  }

  async settings(patch) {
    const line = await this.send(`settings ${JSON.stringify(patch)}`);
    if (line !== 'ok') throw new Error(line);
  }

  address() {
    return this.send('address');
  }

  stop() {
    return new Promise((resolve) => {
      this.child.on('exit', resolve);
      this.child.stdin.end();
    });
  }
}

// The MCP address once the file holds one.
export async function addressFile(dataFolder, timeoutMs = 60000) {
  const file = join(dataFolder, 'mcp-address');
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (existsSync(file)) return readFileSync(file, 'utf8');
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('no mcp-address');
}

// The ids of the processes of `executable` started with "--quiet" under this home.
export function quietApps(executable, home) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (cmd[0] === executable && cmd.includes('--quiet') && environ.includes(`HOME=${home}`)) {
        found.push(Number(pid));
      }
    } catch {
      // gone, or not ours
    }
  }
  return found;
}

// The text of a tool result.
export function text(result) {
  return result.content?.[0]?.text ?? '';
}
