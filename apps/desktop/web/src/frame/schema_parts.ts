// The parts the engine's answers are described with (valibot schemas). Each part names what it
// accepts in words ("a count", "one of ranked, failed"), which is how a difference is told:
// `fault_text` turns the first issue of a check into "at: expected …, got …".
import * as v from 'valibot';

type Part = { what: string; make: (what: string) => v.GenericSchema };

// What each part accepts, and how to make it again under other words (`nullable` adds "or null").
const parts = new WeakMap<object, Part>();

function named<S extends v.GenericSchema>(what: string, make: (what: string) => S): S {
  const schema = make(what);
  parts.set(schema, { what, make });
  return schema;
}

function what_of(schema: v.GenericSchema): string {
  return parts.get(schema)?.what ?? 'a value';
}

export const text = named('a text', (w) => v.string(w));
export const bool = named('true or false', (w) => v.boolean(w));
export const num = named('a number', (w) => v.pipe(v.number(w), v.finite(w)));
export const int = named('an integer', (w) => v.pipe(v.number(w), v.integer(w)));
export const count = named('a count', (w) => v.pipe(v.number(w), v.integer(w), v.minValue(0, w)));
// The answer of a change that only acts.
export const nothing = named('null', (w) => v.null(w));

export function nullable<S extends v.GenericSchema>(schema: S): v.NullableSchema<S, undefined> {
  const part = parts.get(schema);
  const inner = part ? (part.make(`${part.what} or null`) as S) : schema;
  const made = v.nullable(inner);
  if (part) parts.set(made, { what: `${part.what} or null`, make: (w) => v.nullable(part.make(w)) });
  return made;
}

// One of the texts listed.
export function word<const W extends readonly string[]>(...words: W) {
  return named(`one of ${words.join(', ')}`, (w) => v.picklist(words, w));
}

export function list<S extends v.GenericSchema>(item: S) {
  return named(`a list of ${what_of(item)}`, (w) => v.array(item, w));
}

// The words of an object's fault: at a missing member what the member holds, else `what`.
function told(members: v.ObjectEntries, what: string) {
  return (issue: v.BaseIssue<unknown>) => {
    const key = issue.path?.at(-1)?.key;
    return typeof key === 'string' && key in members ? what_of(members[key]) : what;
  };
}

// An object with at least these members (the engine writes every member of its records, an absent
// value as null; members not listed are not looked at). A missing member is told with what it
// would have held.
export function record<E extends v.ObjectEntries>(members: E) {
  return named('an object', (w) =>
    v.pipe(
      v.custom<Record<string, unknown>>((value) => typeof value === 'object' && value !== null && !Array.isArray(value), w),
      v.object(members, told(members, w)),
    ),
  );
}

// A list of two values: the first of one shape, the second of the other.
export function pair<A extends v.GenericSchema, B extends v.GenericSchema>(first: A, second: B) {
  return named(`a pair of ${what_of(first)} and ${what_of(second)}`, (w) => v.strictTuple([first, second], w));
}

// An object whose every member has the same shape (a map keyed by id).
export function keyed<S extends v.GenericSchema>(item: S) {
  return named(`an object of ${what_of(item)}`, (w) => v.record(v.string(), item, w));
}

// One case of a tagged object: its tag's value and its further members.
export function tag_case<const K extends string, const T extends string, E extends v.ObjectEntries>(key: K, tag: T, members: E) {
  const entries = { [key]: v.literal(tag, `the tag ${tag}`), ...members } as { [k in K]: v.LiteralSchema<T, string> } & E;
  return v.object(entries, told(entries, 'an object'));
}

// An object tagged by its member `key`, with the members of each case.
export function tagged<const K extends string, const O extends v.VariantOptions<K>>(key: K, cases: O) {
  const tags = cases.map((c) => (c as unknown as { entries: Record<K, { literal: string }> }).entries[key].literal).join(', ');
  // A fault at the tag itself names the tags; one at the object names what it is.
  return named(`an object tagged by ${key} (${tags})`, (w) => v.variant(key, cases, (issue) => (issue.path ? `one of ${tags}` : w)));
}

// A value in any of the forms given (an answer whose form depends on what was asked).
export function either<const O extends v.UnionOptions>(...forms: O) {
  return named(forms.map(what_of).join(' or '), (w) => v.union(forms, w));
}

function got(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  if (typeof value === 'object') return `an object ${short(value)}`;
  if (typeof value === 'string') return `the text ${short(value)}`;
  if (typeof value === 'number' || typeof value === 'boolean') return `${typeof value} ${value}`;
  return typeof value;
}

function short(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 60 ? text.slice(0, 57) + '...' : text;
}

function place(path: readonly v.IssuePathItem[]): string {
  return path.map((item, i) => (typeof item.key === 'number' ? `[${item.key}]` : `${i ? '.' : ''}${String(item.key)}`)).join('');
}

type Issue = v.BaseIssue<unknown>;

// The first difference a check found, as "at: expected …, got …" ("the answer" for the top).
export function fault_text(issue: Issue, above: readonly v.IssuePathItem[] = []): string {
  const path = [...above, ...(issue.path ?? [])];
  // A value that fits none of a union's forms: the difference of the first form it got past the
  // top of (its issue lies deeper than the union), else the union's own.
  const deeper = issue.type === 'union' ? issue.issues?.find((sub) => sub.path?.length) : undefined;
  if (deeper) return fault_text(deeper, path);
  const at = place(path) || 'the answer';
  const last = path.at(-1);
  if (last && typeof last.input === 'object' && last.input !== null && !((last.key as PropertyKey) in last.input)) return `${at}: expected ${issue.message}, the member is missing`;
  return `${at}: expected ${issue.message}, got ${got(issue.input)}`;
}

// The first difference between `value` and `schema`, or null.
export function schema_fault(schema: v.GenericSchema, value: unknown): string | null {
  const result = v.safeParse(schema, value, { abortEarly: true });
  return result.success ? null : fault_text(result.issues[0]);
}
