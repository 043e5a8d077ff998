// The engine operations the UI's code calls, read from its source: the first argument of each
// call of the functions that send a request (a literal operation name), by operation, with the
// files that call it. A call whose name is not a literal is listed apart, unless it only hands on
// the `method` it was given itself.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';

const source_folder = resolve(__dirname, '..');

export const senders = ['call_engine', 'useEngineQuery', 'useEngineAction', 'run_action', 'engine_key', 'export_csv'];

function source_files(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return path === join(source_folder, 'test') ? [] : source_files(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// The end of a type argument list that starts at `from` (a "<"), or -1.
function past_type_arguments(text: string, from: number): number {
  let depth = 0;
  for (let i = from; i < text.length; i++) {
    if (text[i] === '<') depth++;
    else if (text[i] === '>' && text[i - 1] !== '=') {
      depth--;
      if (depth === 0) return i + 1;
    }
  }
  return -1;
}

export function called_operations(): { operations: Map<string, string[]>; unnamed: string[] } {
  const operations = new Map<string, string[]>();
  const unnamed: string[] = [];
  const call = new RegExp(`\\b(?:${senders.join('|')})\\b`, 'g');
  for (const path of source_files(source_folder)) {
    const text = readFileSync(path, 'utf8');
    const file = relative(source_folder, path);
    for (const found of text.matchAll(call)) {
      let at = found.index + found[0].length;
      if (text[at] === '<') at = past_type_arguments(text, at);
      if (at < 0 || text[at] !== '(') continue;
      const rest = text.slice(at + 1).trimStart();
      const name = /^(['"])([^'"]*)\1/.exec(rest);
      if (name) operations.set(name[2], [...(operations.get(name[2]) ?? []), file]);
      // A definition (`method: string`) or a call that hands on its own `method`.
      else if (!/^method\b/.test(rest)) unnamed.push(`${file}: ${found[0]}(${rest.slice(0, 30)}`);
    }
  }
  return { operations, unnamed };
}
