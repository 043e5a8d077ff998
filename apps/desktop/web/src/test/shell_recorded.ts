// The desktop shell's own answers for the tests, as the desktop suite saw the real shell give
// them (apps/desktop/tests/desktop/shell_answers.json). The suite fails when the shell no longer
// answers what is recorded there; run it with VELMORA_UPDATE_GOLDEN=1 to record them again.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const file = resolve(__dirname, '../../../tests/desktop/shell_answers.json');
let answers: Record<string, unknown> | null = null;

// A fresh copy of the shell's answer recorded as `name`.
export function shell_answer(name: string): unknown {
  answers ??= JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>;
  if (!(name in answers)) throw new Error(`no shell answer is recorded as ${name}`);
  return structuredClone(answers[name]);
}
