import { describe, expect, it } from 'vitest';
import { COPY_FIELDS, ai_question, check_country, copy_all_text, fields_from_page, missing_words, suggestions_for, text_words, twice_note, version_author, words_they_use, type Version } from './copy_rules';
import { PAGE_LIMITS } from '../store_page/page_rules';
import { store_length } from '../../../kit/text_units';

const field = (store: 'ios' | 'play', id: string) => COPY_FIELDS[store].find((f) => f.id === id)!;
const over = (store: 'ios' | 'play', id: string, text: string) => store_length(text) > field(store, id).max;

describe('limits', () => {
  it.each([
    ['ios', 'subtitle', 'a'.repeat(30), false],
    ['ios', 'subtitle', 'a'.repeat(31), true],
    ['play', 'short', 'a'.repeat(80), false],
    ['play', 'short', 'a'.repeat(81), true],
    ['ios', 'keywords', 'a'.repeat(100), false],
    ['play', 'whats_new', 'a'.repeat(501), true],
    // An emoji outside the Basic Multilingual Plane counts twice, as the stores count.
    ['ios', 'name', 'a'.repeat(28) + '😀', false],
    ['ios', 'name', 'a'.repeat(29) + '😀', true],
  ] as const)('%s %s of %j is over: %s', (store, id, text, isOver) => {
    expect(over(store, id, text)).toBe(isOver);
  });

  it('page limits and draft limits agree', () => {
    expect(PAGE_LIMITS.ios.subtitle).toBe(field('ios', 'subtitle').max);
    expect(PAGE_LIMITS.play.subtitle).toBe(field('play', 'short').max);
  });
});

describe('check country', () => {
  it.each([
    ['fr-CA', ['us', 'ca'], 'ca'],
    ['fr-CA', ['de', 'us'], 'de'],
    ['en-CA', ['fr', 'ca'], 'ca'],
    ['fr-FR', ['us', 'fr'], 'fr'],
    ['ca', ['es'], 'es'],
    ['en-US', [], 'us'],
    ['xx', ['jp'], 'jp'],
  ])('%s with %j checks against %s', (lang, countries, country) => {
    expect(check_country(lang, countries)).toBe(country);
  });
});

describe('store text', () => {
  it('takes the page texts into the fields of each store', () => {
    const info = { name: 'Calmly', subtitle: 'Breathe', description: 'Long', whatsNew: 'Fixes' };
    expect(fields_from_page('ios', info)).toEqual({ name: 'Calmly', subtitle: 'Breathe', description: 'Long', whats_new: 'Fixes' });
    expect(fields_from_page('play', info)).toEqual({ title: 'Calmly', short: 'Breathe', full: 'Long', whats_new: 'Fixes' });
    expect(fields_from_page('ios', { name: 'Only', subtitle: null, description: null, whatsNew: null })).toEqual({ name: 'Only' });
    expect(fields_from_page('ios', null)).toEqual({});
  });

  it('splits words at anything that is not a letter or digit', () => {
    expect(text_words('Sleep-Timer, 2x  ÜBER!')).toEqual(['sleep', 'timer', '2x', 'über']);
    expect(text_words('  ')).toEqual([]);
  });

  it.each([
    ['sleep timer', { name: 'Sleep', subtitle: 'Timer for naps' }, 'the whole phrase'],
    ['sleep timer', { name: 'Sleep' }, 'timer'],
    ['deep sleep timer', { keywords: 'sleep' }, 'deep, timer'],
    ['white noise', { description: 'white noise' }, 'white, noise'],
  ])('%s missing from %j: %s', (k, fields, text) => {
    expect(missing_words(k, 'ios', fields)).toBe(text);
  });

  it('counts the whole three texts on Google Play', () => {
    expect(missing_words('white noise', 'play', { full: 'White noise all night' })).toBe('the whole phrase');
  });

  it('notes a word repeated in name and subtitle under both, and not under the description', () => {
    const repeats = [{ word: 'sleep', fields: ['name', 'subtitle'] }, { word: 'calm', fields: ['subtitle', 'keywords'] }];
    expect(twice_note('name', repeats)).toBe('Twice: sleep. Apple counts a word once.');
    expect(twice_note('subtitle', repeats)).toBe('Twice: sleep, calm. Apple counts a word once.');
    expect(twice_note('keywords', repeats)).toBe('Twice: calm. Apple counts a word once.');
    expect(twice_note('description', [{ word: 'x', fields: ['description', 'name'] }])).toBeNull();
    expect(twice_note('name', [])).toBeNull();
  });

  it('copies every field of every form as label and text, separated by blank lines', () => {
    const text = copy_all_text([{ store: 'play', fields: { title: 'Calmly', short: 'Breathe' } }]);
    expect(text).toBe('Name\nCalmly\n\nShort description\nBreathe\n\nFull description\n\n\nWhat’s new\n');
    const two = copy_all_text([
      { store: 'ios', fields: {} },
      { store: 'play', fields: {} },
    ]);
    expect(two.split('\n\n')).toHaveLength(COPY_FIELDS.ios.length + COPY_FIELDS.play.length);
  });

  it('asks the AI for the field with its limit', () => {
    expect(ai_question('ios', 'Calmly', field('ios', 'subtitle'))).toBe(
      'Use Velmora. Read my App Store draft, keywords and competitors of Calmly, then save three subtitle suggestions of at most 30 characters as drafts, each with one sentence saying why.',
    );
  });

  it('counts the competitors’ words the draft does not use', () => {
    const pages = [{ name: 'Sleep Sounds', subtitle: 'Rain and waves' }, { name: 'Rain Sleep', subtitle: null }, null];
    expect(words_they_use(pages, { name: 'Sleep' })).toEqual([
      ['rain', 2],
      ['sounds', 1],
      ['waves', 1],
    ]);
    expect(words_they_use(pages, {}, 1)).toEqual([['rain', 2]]);
  });

  it('keeps the suggestions with a text for the field, not the own saves', () => {
    const v = (id: number, state: string, fields: Record<string, string>): Version => ({ id, at: 1, state, by: 'Claude', reason: '', fields });
    const all = [v(1, 'saved', { subtitle: 'Mine' }), v(2, 'new', { subtitle: 'Idea' }), v(3, 'used', { subtitle: 'Taken' }), v(4, 'new', { name: 'X', subtitle: '' })];
    expect(suggestions_for(all, 'subtitle').map((x) => x.id)).toEqual([2, 3]);
    expect(all.map(version_author)).toEqual(['Saved by you', 'From Claude', 'From Claude, used', 'From Claude']);
  });
});
