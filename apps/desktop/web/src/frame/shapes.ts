// Runtime descriptions of JSON values: a shape names what it accepts and finds the first place
// where a value differs from it. The engine's answers are described with these in answer_shapes.

export type Shape = {
  // What the shape accepts, in words ("a count", "an object", "one of ranked, failed").
  what: string;
  // The first difference between `value` and the shape as "at: expected …, got …", or null.
  check: (value: unknown, at: string) => string | null;
};

function got(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  if (typeof value === 'object') return `an object ${short(value)}`;
  if (typeof value === 'string') return `the text ${short(value)}`;
  return `${typeof value} ${String(value)}`;
}

function short(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 60 ? text.slice(0, 57) + '...' : text;
}

function fault(at: string, what: string, value: unknown): string {
  return `${at || 'the answer'}: expected ${what}, got ${got(value)}`;
}

function simple(what: string, accepts: (value: unknown) => boolean): Shape {
  return { what, check: (value, at) => (accepts(value) ? null : fault(at, what, value)) };
}

const is_object = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

export const text = simple('a text', (v) => typeof v === 'string');
export const bool = simple('true or false', (v) => typeof v === 'boolean');
export const num = simple('a number', (v) => typeof v === 'number' && Number.isFinite(v));
export const int = simple('an integer', (v) => Number.isInteger(v));
export const count = simple('a count', (v) => Number.isInteger(v) && (v as number) >= 0);
// Any JSON value: for members the UI passes on without reading.
export const json = simple('any value', (v) => v !== undefined);
// The answer of a change that only acts.
export const nothing = simple('null', (v) => v === null);

export function nullable(shape: Shape): Shape {
  const what = `${shape.what} or null`;
  return {
    what,
    check: (value, at) => {
      if (value === null) return null;
      const found = shape.check(value, at);
      // A difference at this very place names the null too.
      const here = `${at || 'the answer'}: expected ${shape.what},`;
      return found?.startsWith(here) ? `${at || 'the answer'}: expected ${what},${found.slice(here.length)}` : found;
    },
  };
}

// One of the texts listed.
export function word(...words: string[]): Shape {
  return simple(`one of ${words.join(', ')}`, (v) => typeof v === 'string' && words.includes(v));
}

export function list(item: Shape): Shape {
  return {
    what: `a list of ${item.what}`,
    check: (value, at) => {
      if (!Array.isArray(value)) return fault(at, `a list of ${item.what}`, value);
      for (let i = 0; i < value.length; i++) {
        const found = item.check(value[i], `${at}[${i}]`);
        if (found) return found;
      }
      return null;
    },
  };
}

// An object with at least these members (the engine writes every member of its records; members
// not listed are not looked at).
export function record(members: Record<string, Shape>): Shape {
  return {
    what: 'an object',
    check: (value, at) => {
      if (!is_object(value)) return fault(at, 'an object', value);
      for (const [key, shape] of Object.entries(members)) {
        const place = at ? `${at}.${key}` : key;
        if (!(key in value)) return `${place}: expected ${shape.what}, the member is missing`;
        const found = shape.check(value[key], place);
        if (found) return found;
      }
      return null;
    },
  };
}

// An object whose every member has the same shape (a map keyed by id).
export function keyed(item: Shape): Shape {
  return {
    what: `an object of ${item.what}`,
    check: (value, at) => {
      if (!is_object(value)) return fault(at, `an object of ${item.what}`, value);
      for (const [key, member] of Object.entries(value)) {
        const found = item.check(member, at ? `${at}.${key}` : key);
        if (found) return found;
      }
      return null;
    },
  };
}

// An object tagged by its member `tag`, with the further members of each tag value.
export function tagged(tag: string, cases: Record<string, Record<string, Shape>>): Shape {
  const tags = word(...Object.keys(cases));
  const what = `an object tagged by ${tag} (${Object.keys(cases).join(', ')})`;
  return {
    what,
    check: (value, at) => {
      if (!is_object(value)) return fault(at, what, value);
      const found = record({ [tag]: tags }).check(value, at);
      if (found) return found;
      return record(cases[value[tag] as string]).check(value, at);
    },
  };
}

// A value in any of the shapes given (the answers of an operation whose form depends on what was
// asked). When none fits, the difference named is that of the first shape the value got past
// the top of, else the value's own.
export function either(...shapes: Shape[]): Shape {
  const what = shapes.map((s) => s.what).join(' or ');
  return {
    what,
    check: (value, at) => {
      const found = shapes.map((s) => s.check(value, at));
      if (found.some((f) => f === null)) return null;
      return found.every((f) => f!.startsWith(`${at || 'the answer'}: expected `)) ? fault(at, what, value) : found.find((f) => !f!.startsWith(`${at || 'the answer'}: expected `))!;
    },
  };
}
