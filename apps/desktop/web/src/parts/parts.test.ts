import { describe, expect, it } from 'vitest';
import { shown_tabs, toggle_store } from './ProductPage';
import { ai_prompts_for, ai_question_for_apps } from './ai';
import { country_options } from './CountryPicker';
import { store_app } from '../test/products';

const app = store_app(1, 'A');

describe('product page', () => {
  it('a product with only Google Play shown hides charts and discover unless on view', () => {
    const p = { ios: null, play: { ...app, store: 'play' as const } };
    expect(shown_tabs(p, ['play'], 'keywords')).not.toContain('charts');
    expect(shown_tabs(p, ['play'], 'keywords')).not.toContain('discover');
    expect(shown_tabs(p, ['play'], 'charts')).toContain('charts');
  });
  it('a product without a store app hides charts, ratings and reviews', () => {
    expect(shown_tabs({ ios: null, play: null }, ['ios'], 'keywords')).toEqual(['tessary', 'summary', 'competitors', 'keywords', 'discover', 'copy']);
  });
  it('turning off the only shown store does nothing; the App Store goes first', () => {
    expect(toggle_store(['ios'], 'ios')).toEqual(['ios']);
    expect(toggle_store(['play'], 'ios')).toEqual(['ios', 'play']);
    expect(toggle_store(['ios', 'play'], 'ios')).toEqual(['play']);
  });
  it('lists tracked countries first, then the rest as additions', () => {
    const all = [
      { code: 'us', name: 'United States' },
      { code: 'de', name: 'Germany' },
    ];
    const opts = country_options(all, ['de'], false, true, (c) => c.toUpperCase());
    expect(opts.map((o) => [o.value, o.group, !!o.add])).toEqual([
      ['de', 'Tracking', false],
      ['us', 'Not tracked', true],
    ]);
    expect(country_options(all, ['de'], true, true, (c) => c).map((o) => o.value)).toEqual(['de']);
  });
});

describe('Ask your AI', () => {
  it('chooses the keywords questions by the counts', () => {
    expect(ai_prompts_for('keywords', 'Calmly', 'Germany', undefined, { tracked: 0, ranked: 0 })[0]).toMatch(/^Suggest keywords for Calmly in Germany/);
    expect(ai_prompts_for('keywords', 'Calmly', 'Germany', undefined, { tracked: 4, ranked: 0 })[0]).toMatch(/^Calmly has no rank in Germany/);
    expect(ai_prompts_for('keywords', 'Calmly', 'Germany', undefined, { tracked: 4, ranked: 2 })[0]).toMatch(/^Group the keywords/);
    expect(ai_prompts_for('competitors', 'Calmly', 'Germany', undefined)[2]).toBe('Where does each competitor rank in Germany that Calmly does not?');
    expect(ai_prompts_for('summary', 'Calmly', 'Germany', undefined)).toHaveLength(4);
  });
  it('writes the public-page questions', () => {
    expect(ai_question_for_apps(['Calmly'], ['u1', 'u2'], true)).toMatch(/complain about\. Calmly: u1 u2$/);
    expect(ai_question_for_apps(['A', 'B'], ['u1', 'u2'], false)).toMatch(/complain about\. A: u1 ; B: u2$/);
  });
});
