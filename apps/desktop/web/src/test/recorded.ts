// The engine's own answers for the tests: the answer lines of the velmora-api golden scripts
// (apps/velmora-api/tests/golden), each beside the request that it answers. The script
// ui_answers.in records the answers the screens read; scripts/refresh-ui-answers runs the scripts
// again, and each golden test fails when the engine no longer answers what is recorded.
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { answer_fault } from '../frame/answer_check';

export const golden_folder = resolve(__dirname, '../../../../velmora-api/tests/golden') + '/';

export type Recording = { script: string; name: string; method: string; args: unknown; answer: unknown };

const scripts = new Map<string, Recording[]>();

// The answered requests of one golden script, in order; a "#= NAME" line names the next one
// (else it is named after its method).
export function script_recordings(script: string): Recording[] {
  const known = scripts.get(script);
  if (known) return known;
  const requests = readFileSync(golden_folder + script + '.in', 'utf8').split('\n');
  const answers = readFileSync(golden_folder + script + '.out', 'utf8').split('\n').filter((line) => line !== '');
  const found: Recording[] = [];
  let name: string | null = null;
  let at = 0;
  for (const line of requests) {
    if (line.startsWith('#= ')) name = line.slice(3).trim();
    if (line.trim() === '' || line.startsWith('#')) continue;
    // A line that does not read as a request is answered too (with an error).
    let request: { method?: unknown; args?: unknown } = {};
    try {
      request = JSON.parse(line);
    } catch {
      /* answered with an error */
    }
    const answer = JSON.parse(answers[at++]) as { answer?: unknown };
    if (typeof request.method === 'string' && 'answer' in answer) found.push({ script, name: name ?? request.method, method: request.method, args: request.args ?? null, answer: answer.answer });
    name = null;
  }
  if (at !== answers.length) throw new Error(`${script}.out has ${answers.length} answers for ${at} requests`);
  scripts.set(script, found);
  return found;
}

// Every answered request of every golden script.
export function all_recordings(): Recording[] {
  return readdirSync(golden_folder)
    .filter((f) => f.endsWith('.in'))
    .sort()
    .flatMap((f) => script_recordings(f.slice(0, -3)));
}

// A fresh copy of the answer named `name`: the first of that name in the UI's recordings, else
// in the other golden scripts.
export function recorded(name: string): any;
export function recorded<T>(name: string): T;
export function recorded(name: string): unknown {
  const found = script_recordings('ui_answers').find((r) => r.name === name) ?? all_recordings().find((r) => r.name === name);
  if (!found) throw new Error(`no recorded answer is named ${name}`);
  return structuredClone(found.answer);
}

// A fresh copy of the first recorded answer of `method` (the UI's recordings first), or null for
// an operation never recorded: the answer a test's engine gives to what the test does not set.
export function recorded_answer(method: string): unknown {
  const found = script_recordings('ui_answers').find((r) => r.method === method) ?? all_recordings().find((r) => r.method === method);
  return found ? structuredClone(found.answer) : null;
}

// The recorded answer named `name` with each of `changes` laid over it in turn: objects member by
// member (to any depth), anything else replaced whole.
export function recorded_with<T = any>(name: string, ...changes: unknown[]): T {
  return changes.reduce((answer, change) => lay_over(answer, change), recorded(name)) as T;
}

function lay_over(base: unknown, changes: unknown): unknown {
  const plain = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
  if (!plain(base) || !plain(changes)) return changes;
  const out: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(changes)) out[key] = lay_over(base[key], value);
  return out;
}

// `answer` as it stands, after making sure it has the shape of an answer of `method` (for
// answers a test hands to a part directly, not through call_engine).
export function checked<T>(method: string, answer: T): T {
  const fault = answer_fault(method, answer);
  if (fault) throw new Error(`the test's answer of ${method} is not in the engine's shape: ${fault}`);
  return answer;
}
