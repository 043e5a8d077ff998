import type * as v from 'valibot';
import { answer_schemas } from './answer_schemas';
import { schema_fault } from './schema_parts';

// An engine answer that differs from the schema the UI reads it in.
export class AnswerShapeError extends Error {
  constructor(method: string, fault: string) {
    super(`The answer of ${method} is not in the shape the UI reads: ${fault}`);
    this.name = 'AnswerShapeError';
  }
}

// The first difference between an answer of `method` and its schema, or null (also for an
// operation without one).
export function answer_fault(method: string, answer: unknown): string | null {
  const schema = (answer_schemas as Record<string, v.GenericSchema>)[method];
  return schema ? schema_fault(schema, answer) : null;
}

const faults: string[] = [];

// Throws an AnswerShapeError when the answer differs from its schema, and keeps its message
// (a screen may swallow the error; the test set-up fails every test that left one).
export function check_answer(method: string, answer: unknown): void {
  const fault = answer_fault(method, answer);
  if (fault === null) return;
  const error = new AnswerShapeError(method, fault);
  faults.push(error.message);
  console.error(error.message);
  throw error;
}

// The messages of the answers refused since the last call.
export function take_answer_faults(): string[] {
  return faults.splice(0, faults.length);
}
