import { describe, expect, it } from 'vitest';
import { answer_schemas } from './answer_schemas';
import { AnswerShapeError, answer_fault, check_answer, take_answer_faults } from './answer_check';
import { call_engine } from './bridge';
import { all_recordings, recorded } from '../test/recorded';
import { called_operations } from '../test/called_operations';

// Operations with a schema whose answer the golden scripts cannot record, and why.
const unrecorded: Record<string, string> = {
  'ai.setup': 'it writes the AI client\'s settings file in the home folder',
};

describe('the engine answers in the shapes the UI reads', () => {
  const recordings = all_recordings();

  it('every recorded answer of an operation with a schema fits it', () => {
    const checked = recordings.filter((r) => r.method in answer_schemas);
    expect(checked.map((r) => [r.script, r.name, answer_fault(r.method, r.answer)]).filter(([, , fault]) => fault !== null)).toEqual([]);
    // The recordings hold an answer of every operation with a schema, but for those whose success no
    // scripted run can reach.
    const answered = new Set(recordings.map((r) => r.method));
    expect(Object.keys(answer_schemas).filter((m) => !answered.has(m) && !(m in unrecorded))).toEqual([]);
    expect(Object.keys(unrecorded).filter((m) => answered.has(m) || !(m in answer_schemas))).toEqual([]);
  });

  it('every operation the UI calls has a schema', () => {
    const { operations, unnamed } = called_operations();
    // The scan finds the UI's calls (a broken scan would find none and pass).
    expect(operations.get('keyword.detail')).toContain('screens/app/keyword/KeywordPage.tsx');
    expect(operations.get('export.history')).toContain('screens/settings/DataPage.tsx');
    expect(operations.size).toBeGreaterThan(100);
    expect([...operations].filter(([method]) => !(method in answer_schemas)).map(([method, files]) => `${method} (${files[0]})`)).toEqual([]);
    expect(unnamed).toEqual([]);
  });

  // Drifts: each recorded answer changed the way a reader that assumed another shape would see it.
  const drifts: [string, string, (a: any) => void, string][] = [
    ['a rank state read as a number', 'keyword.detail ranked', (a) => (a.countries[0].rank = 5), 'countries[0].rank: expected an object tagged by state'],
    ['an unknown rank state', 'keyword.detail ranked', (a) => (a.countries[0].rank = { state: 'top', rank: 1 }), 'countries[0].rank.state: expected one of ranked, not_in_results, failed, never_checked, got the text "top"'],
    ['a ranked state without its total', 'keyword.detail ranked', (a) => delete a.countries[0].rank.total, 'countries[0].rank.total: expected a count, the member is missing'],
    ['a row rank as a number', 'keywords', (a) => (a.rows[1].rank = 3), 'rows[1].rank: expected an object tagged by state'],
    ['a trend day as a text', 'keywords', (a) => (a.rows[0].trend[29] = '1'), 'rows[0].trend[29]: expected an integer or null, got the text "1"'],
    ['a missing keyword id', 'keywords', (a) => delete a.rows[0].keywordId, 'rows[0].keywordId: expected an integer, the member is missing'],
    ['a price as a number', 'page rival', (a) => (a.info.price = 0), 'info.price: expected a text or null, got number 0'],
    ['a popularity as a number', 'keyword.detail ranked', (a) => (a.popularity = 40), 'popularity: expected an object tagged by state'],
    ['a known popularity without its value', 'keyword.detail ranked', (a) => (a.popularity = { state: 'known' }), 'popularity.value: expected an integer, the member is missing'],
    ['a status without its progress', 'status', (a) => delete a.progress, 'progress: expected an object, the member is missing'],
    ['a chart list as a list', 'charts', (a) => (a.free = a.free.apps), 'free: expected an object or null, got a list'],
    ['a similar-app count read from idea', 'idea', (a) => (a.meet[0].keywords = null), 'meet[0].keywords: expected a count, got null'],
    ['a history series app as an id', 'keyword.history', (a) => (a.series[0].app = 1), 'series[0].app: expected an object, got number 1'],
    ['an unread mark as a number', 'tickets answered', (a) => (a.tickets[0].unread = 1), 'tickets[0].unread: expected true or false, got number 1'],
    ['a ticket time as true', 'tickets answered', (a) => (a.tickets[0].updatedAt = true), 'tickets[0].updatedAt: expected a text or an integer, got boolean true'],
    ['a channel answer without its id', 'channel.add', (a) => delete a.channel.id, 'channel.id: expected a text, the member is missing'],
    ['a Google Play rank without its total', 'play.ranks', (a) => delete a.rows[0].total, 'rows[0].total: expected a count, the member is missing'],
    ['a count below zero', 'idea', (a) => (a.meet[0].keywords = -1), 'meet[0].keywords: expected a count, got number -1'],
    ['a list where an object is', 'page rival', (a) => (a.info = []), 'info: expected an object, got a list'],
    ['an alert without its title', 'events one', (a) => delete a[0].title, '[0].title: expected a text, the member is missing'],
    ['a found app as its record', 'keyword.results', (a) => (a[0] = { id: a[0] }), '[0]: expected an integer, got an object'],
    ['an id with a fraction', 'keywords', (a) => (a.rows[0].keywordId = 1.5), 'rows[0].keywordId: expected an integer, got number 1.5'],
    ['a count with a fraction', 'play.ranks', (a) => (a.rows[0].total = 2.5), 'rows[0].total: expected a count, got number 2.5'],
    ['a missing member that may be null', 'page rival', (a) => delete a.info.price, 'info.price: expected a text or null, the member is missing'],
  ];
  it.each(drifts)('%s fails where it differs', (_, name, change, fault) => {
    const answer = recorded(name);
    const method = (recordings.find((r) => r.script === 'ui_answers' && r.name === name) ?? recordings.find((r) => r.name === name))!.method;
    expect(answer_fault(method, answer)).toBeNull();
    change(answer);
    expect(answer_fault(method, answer)).toContain(fault);
  });

  it('a change that only acts answers null', () => {
    expect(recorded('tag.rename')).toBeNull();
    expect(answer_fault('tag.rename', {})).toBe('the answer: expected null, got an object {}');
  });

  it('call_engine refuses an answer in another shape, and passes the others as they came', async () => {
    const detail = recorded('keyword.detail ranked');
    const drifted = { ...detail, countries: [{ ...detail.countries[0], rank: 1 }] };
    window.__velmora = { invoke: async (_cmd, args = {}) => (args.method === 'keyword.detail' ? drifted : args.method === 'status' ? recorded('status') : { whatever: 1 }), listen: () => () => {} };
    await expect(call_engine('keyword.detail', { query: 1 })).rejects.toBeInstanceOf(AnswerShapeError);
    expect(take_answer_faults()).toEqual(['The answer of keyword.detail is not in the shape the UI reads: countries[0].rank: expected an object tagged by state (ranked, not_in_results, failed, never_checked), got number 1']);
    expect(await call_engine('status')).toEqual(recorded('status'));
    // An operation without a schema passes unchecked (the UI's code cannot call one: its type
    // names only the operations with a schema).
    expect(answer_fault('product.unlinkPlay', { whatever: 1 })).toBeNull();
    expect(() => check_answer('library', recorded('library'))).not.toThrow();
    delete (window as { __velmora?: unknown }).__velmora;
  });
});
