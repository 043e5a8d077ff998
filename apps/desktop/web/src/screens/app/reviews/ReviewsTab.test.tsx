import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen, product as test_product } from '../../test_mount';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { toast_store } from '../../../kit/Toasts';
import { ReviewsTab } from './ReviewsTab';
import type { ReviewPage, TopicTable } from './review_rules';
import { store_app } from '../../../test/products';
import { recorded } from '../../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const product = test_product(1, 'Calmly', {
  countries: ['us', 'de'],
  keywords: 2,
  ios: store_app(10, 'Calmly: Sleep'),
  rivals: [
    { id: 7, name: 'Hush', ios: store_app(20, 'Hush'), play: null },
    { id: 8, name: 'Dozy', ios: null, play: store_app(31, 'Dozy', { store: 'play', key: 'dozy' }) },
  ],
});

// The engine's recorded review page (of an app without reviews yet) with two reviews in its row form.
const page = (over: Partial<ReviewPage> = {}): ReviewPage => ({
  ...recorded('app.reviews'),
  rows: [
    { id: 1, appId: 10, stars: 2, title: 'Crash <b>again</b>', body: 'It crashes when the timer ends.', isNew: true, at: 1797060600, lang: 'en', country: 'us', version: '2.4', topics: ['crashes'] },
    { id: 2, appId: 10, stars: 5, title: '=1+2', body: 'Lovely, really.', isNew: false, at: 1796936400, lang: 'de', country: 'de', version: '2.4', topics: [] },
  ],
  total: 2,
  average: 3.5,
  since: '2026-12-10',
  stars: [1, 0, 0, 1, 0],
  versions: [{ version: '2.4', count: 2, average: 3.5 }],
  topics: [{ id: 'crashes', name: 'Crashes and bugs', count: 1, own: false }],
  ...over,
});

function mount(path: string, answer: (method: string, args: Record<string, unknown>) => unknown) {
  return mount_screen(() => <ReviewsTab product={product} />, {
    boot: boot_answer([product]),
    path,
    route: '/app/$id/$tab',
    answer,
    shell: (cmd) => (cmd === 'save_file' ? '/home/ann/x.csv' : null),
  });
}

describe('own reviews', () => {
  it('starts with the route text in the search and highlights it as text', async () => {
    const { calls } = mount('/app/1/reviews?q=crash', (m) => (m === 'app.reviews' ? page() : m === 'app.reviewsWaiting' ? 0 : null));
    expect(await screen.findByLabelText('Word in a review')).toHaveProperty('value', 'crash');
    await waitFor(() => expect(document.querySelector('.rv-card__body')?.textContent).toBe('It crashes when the timer ends.'));
    const first = calls.find((c) => c.method === 'app.reviews')!;
    expect(first.args).toEqual({ app: 10, filter: { country: null, stars: [], version: null, topic: null, text: 'crash', sort: 'new', offset: 0, limit: 40 } });
    const marks = [...document.querySelectorAll('.rv-card mark')].map((m) => m.textContent);
    expect(marks).toEqual(['Crash', 'crash']);
    // A title that looks like markup stays text.
    expect(document.querySelector('.rv-card b')).toBeNull();
    expect(screen.getByText('again</b>', { exact: false })).toBeTruthy();
    expect(screen.getByText('Crashes and bugs')).toBeTruthy();
    expect(document.querySelector('.rv-numbers__total')?.textContent).toBe('2 in all your countries');
    expect(document.querySelector('.rv-numbers__average')?.textContent).toBe('3.50 average, since 10 Dec');
  });

  it('exports the filtered reviews, 5,000 at most, with formulas guarded', async () => {
    const { calls, shells } = mount('/app/1/reviews', (m) => (m === 'app.reviews' ? page() : m === 'app.reviewsWaiting' ? 0 : null));
    await screen.findByText('Lovely, really.');
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(shells.some((s) => s.method === 'save_file')).toBe(true));
    const asked = calls.filter((c) => c.method === 'app.reviews').at(-1)!;
    expect((asked.args.filter as { limit: number }).limit).toBe(5000);
    const saved = shells.find((s) => s.method === 'save_file')!.args as { name: string; text: string };
    expect(saved.name).toBe('Calmly- Sleep reviews.csv');
    expect(saved.text.split('\r\n')[2]).toBe("Calmly: Sleep,2026-12-10,de,5,'=1+2,\"Lovely, really.\",2.4,de");
  });

  it('offers to read a chosen country now when it has no reviews', async () => {
    const { calls } = mount('/app/1/reviews', (m, a) => {
      if (m === 'app.reviews') return (a.filter as { country: string | null }).country ? recorded('app.reviews') : page();
      if (m === 'app.reviewsWaiting') return 0;
      return null;
    });
    await screen.findByText('Lovely, really.');
    fireEvent.click(screen.getByRole('button', { name: 'Country: All countries' }));
    fireEvent.click(await screen.findByRole('option', { name: /Germany/ }));
    await screen.findByText('No reviews yet');
    fireEvent.click(screen.getByRole('button', { name: 'Read them now' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'app.readReviews')).toBe(true));
    expect(calls.find((c) => c.method === 'app.readReviews')!.args).toEqual({ app: 10, country: 'de' });
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Reading them now'));
    // The list and the queue count are asked again.
    await waitFor(() => expect(calls.filter((c) => c.method === 'app.reviewsWaiting').length).toBeGreaterThan(1));
  });

  it('says how many countries are still queued', async () => {
    mount('/app/1/reviews', (m) => (m === 'app.reviews' ? page({ rows: [], total: 0 }) : m === 'app.reviewsWaiting' ? 2 : null));
    await screen.findByText('2 countries are still in the queue. They show up here as they come in.');
  });
});

const table: TopicTable = {
  topics: [
    { id: 'ads', name: 'Ads', count: 0, own: false },
    { id: 'crashes', name: 'Crashes and bugs', count: 3, own: false },
    { id: 'own:4', name: 'Watch', count: 1, own: true },
  ],
  apps: [
    { app: store_app(10, 'Calmly: Sleep'), counts: [0, 3, 0], low: 1000, read: 1400 },
    { app: store_app(20, 'Hush'), counts: [0, 0, 1], low: 4, read: 9 },
    { app: store_app(31, 'Dozy', { store: 'play', key: 'dozy' }), counts: [0, 0, 0], low: 0, read: 0 },
  ],
  hasTopics: true,
  lang: 'en',
};

describe('the topic table', () => {
  it('shows shares, never 0% for a count, and deletes an own topic by its number', async () => {
    const { calls } = mount('/app/1/reviews?whose=rivals', (m) => (m === 'topics' ? table : m === 'topics.langs' ? ['en', 'de'] : null));
    const crashes = (await screen.findByText('Crashes and bugs')).closest('tr')!;
    expect(within(crashes).getByRole('button', { name: 'Crashes and bugs, Calmly: 1%, 3 of 1,000' }).textContent).toContain('1%');
    expect(within(crashes).getByRole('button', { name: 'Crashes and bugs, Hush: 0 of 4' }).hasAttribute('disabled')).toBe(true);
    // Rows by count: crashes first, the empty topic last.
    expect([...document.querySelectorAll('.rv-matrix__name')].map((e) => e.textContent)).toEqual(['Crashes and bugs', 'Watch', 'Ads']);
    expect(screen.getByText('No written reviews here yet')).toBeTruthy();
    expect(calls.find((c) => c.method === 'topics')!.args).toEqual({ apps: [10, 20, 31], filter: { stars: [1, 2], lang: 'en', newest: 1000, country: null } });
    fireEvent.click(screen.getByRole('button', { name: 'Delete the topic Watch' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'topic.delete')?.args).toEqual({ id: 4 }));
  });

  it('reads a country that is not tracked for the App Store apps only, then asks again', async () => {
    const { calls } = mount('/app/1/reviews?whose=rivals', (m) => (m === 'topics' ? table : m === 'topics.langs' ? ['en'] : null));
    await screen.findByText('Crashes and bugs');
    fireEvent.click(screen.getByRole('button', { name: 'Country: All countries' }));
    fireEvent.change(await screen.findByLabelText('Search countries'), { target: { value: 'United' } });
    expect(screen.queryByRole('option', { name: /Germany/ })).toBeNull();
    fireEvent.click(screen.getByRole('option', { name: /United States/ }));
    await waitFor(() => expect(calls.filter((c) => c.method === 'app.readReviews').length).toBe(2));
    expect(calls.filter((c) => c.method === 'app.readReviews').map((c) => c.args)).toEqual([
      { app: 10, country: 'us' },
      { app: 20, country: 'us' },
    ]);
    await waitFor(() => expect(calls.some((c) => c.method === 'topics' && (c.args.filter as { country: string | null }).country === 'us')).toBe(true));
  });

  it('opens the reader with the table filter and the topic', async () => {
    const { calls } = mount('/app/1/reviews?whose=rivals', (m) => (m === 'topics' ? table : m === 'topics.langs' ? ['en'] : m === 'app.reviews' ? page() : null));
    fireEvent.click(await screen.findByRole('button', { name: 'Crashes and bugs, Calmly: 1%, 3 of 1,000' }));
    const dialog = await screen.findByRole('dialog', { name: 'Crashes and bugs' });
    await within(dialog).findByText('Lovely, really.');
    expect(calls.find((c) => c.method === 'app.reviews')!.args).toEqual({ app: 10, filter: { stars: [1, 2], lang: 'en', newest: 1000, country: null, topic: 'crashes', sort: 'new', offset: 0, limit: 200 } });
    expect(within(dialog).getByText('Calmly, 1 and 2 stars, English')).toBeTruthy();
    const ask = within(dialog).getByRole('button', { name: 'Ask your AI about these 2' });
    expect(ask.hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(dialog).getByLabelText('Public reviews may go to that website'));
    expect(ask.hasAttribute('disabled')).toBe(false);
  });

  it('the export command saves the table as the product\'s complaints', async () => {
    const { shells } = mount('/app/1/reviews?whose=rivals', (m) => (m === 'topics' ? table : m === 'topics.langs' ? ['en'] : null));
    await screen.findByText('Crashes and bugs');
    window.dispatchEvent(new CustomEvent('velmora-export'));
    await waitFor(() => expect(shells.some((s) => s.method === 'save_file')).toBe(true));
    const saved = shells.find((s) => s.method === 'save_file')!.args as { name: string; text: string };
    expect(saved.name).toBe('Calmly complaints.csv');
    expect(saved.text.split('\r\n').slice(0, 2)).toEqual(['Topic,Calmly,of low reviews,Hush,of low reviews,Dozy,of low reviews', 'Crashes and bugs,3,1000,0,4,0,0']);
  });

  it('switching the view replaces the route', async () => {
    const { router } = mount('/app/1/reviews?whose=rivals', (m) => (m === 'topics' ? table : m === 'topics.langs' ? ['en'] : m === 'app.reviews' ? page() : 0));
    await screen.findByText('Crashes and bugs');
    fireEvent.click(screen.getByRole('tab', { name: 'Your reviews' }));
    await waitFor(() => expect(router.state.location.href).toBe('/app/1/reviews'));
    await screen.findByLabelText('Word in a review');
  });
});
