import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen, product } from '../test_mount';
import { toast_store } from '../../kit/Toasts';
import type { Product } from '../../frame/answer_schemas';
import { IdeasScreen } from './IdeasScreen';
import { idea_line, rename_args, selected_idea, type IdeaAnswer } from './ideas_model';
import { store_app } from '../../test/products';
import { recorded, recorded_with } from '../../test/recorded';
import { give_table_box } from '../../test/table_box';

give_table_box(600, 1200);

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

const toasts = () => toast_store.getState().toasts.map((t) => t.text);
const idea = (id: number, name: string, more: Partial<Product> = {}) => product(id, name, { kind: 'idea', ios: null, ...more });
const names: Record<string, string> = { us: 'United States', de: 'Germany' };

describe('ideas rules', () => {
  it.each([
    [{ keywords: 3, countries: ['de'] }, '3 keywords, Germany'],
    [{ keywords: 1, countries: ['us', 'de'] }, '1 keyword, 2 countries'],
    [{ keywords: 0, countries: [] }, '0 keywords, 0 countries'],
  ])('the list line of %j', (p, line) => {
    expect(idea_line(p, (c) => names[c])).toBe(line);
  });

  it('the route names the idea; an unknown id or one of an app shows the first idea', () => {
    const ideas = [idea(2, 'Two'), idea(5, 'Five')];
    expect(selected_idea(ideas, '5')?.name).toBe('Five');
    expect(selected_idea(ideas, '1')?.name).toBe('Two');
    expect(selected_idea(ideas, undefined)?.name).toBe('Two');
    expect(selected_idea([], '1')).toBeUndefined();
  });

  it.each([
    ['  Sleep Coach ', ' For naps ', { name: 'Sleep Coach', tagline: 'For naps' }],
    ['   ', 'anything', null],
    ['A', '', { name: 'A', tagline: '' }],
  ])('renaming to %j / %j', (name, tagline, args) => {
    expect(rename_args(name, tagline)).toEqual(args);
  });
});

const app = (n: number) => store_app(100 + n, `Top app ${n}`, { key: String(n), developer: `Maker ${n}`, icon: null });

// The engine's recorded idea answer with these keywords and apps.
const row = (more: Record<string, unknown>) => ({ ...recorded('idea').rows[0], ...more });
const answer_with_rows: IdeaAnswer = recorded_with('idea', {
  rows: [
    row({ trackedId: 11, queryId: 21, text: 'nap timer', popularity: { state: 'known', value: 40 }, difficulty: null, checking: true, total: null, median: null, top: [] }),
    row({ trackedId: 12, queryId: 22, text: 'power nap', popularity: { state: 'waiting' }, difficulty: null, checking: false, total: 212, median: 15400, top: Array.from({ length: 7 }, (_, i) => app(i + 1)) }),
    row({ trackedId: 13, queryId: 23, text: 'siesta', popularity: { state: 'none' }, difficulty: 62, checking: false, total: 40, median: 300, top: [app(9)] }),
  ],
  meet: [
    { app: app(1), ratings: 15400, keywords: 2 },
    { app: app(2), ratings: null, keywords: 1 },
  ],
});
const no_rows = () => recorded_with('idea', { rows: [], meet: [] });

function show(products: Product[], path: string, answer: (m: string, a: Record<string, unknown>) => unknown = () => null) {
  return mount_screen(IdeasScreen, { boot: boot_answer(products), answer, path, route: path === '/ideas' ? '/ideas' : '/ideas/$id' });
}

describe('ideas screen', () => {
  it('without ideas: the empty state with the new idea button', async () => {
    show([product(1, 'An app')], '/ideas');
    await screen.findByText('No ideas yet');
    expect(screen.getAllByRole('button', { name: 'New idea' }).length).toBe(2);
  });

  it('an id that is not an idea shows the first idea; list lines by country count', async () => {
    show([product(1, 'An app'), idea(2, 'Nap Coach', { countries: ['de'], keywords: 3 }), idea(3, 'Dream Log', { countries: ['us', 'de'], keywords: 1 })], '/ideas/1', (m) => (m === 'idea' ? no_rows() : null));
    const nav = await screen.findByRole('navigation', { name: 'Ideas' });
    const current = within(nav).getByRole('button', { current: 'page' });
    expect(current.textContent).toBe('Nap Coach3 keywords, Germany');
    expect(within(nav).getByText('1 keyword, 2 countries')).toBeTruthy();
    expect(within(nav).queryByText('An app')).toBeNull();
    await screen.findByText('Which words would people search?');
  });

  it('the keyword table: waiting or unknown difficulty, five of seven pictures, the first app by name', async () => {
    const { calls, router } = show([idea(2, 'Nap Coach', { countries: ['us'] })], '/ideas/2', (m) => (m === 'idea' ? answer_with_rows : m === 'keywords.delete' ? { undo: 7 } : null));
    const rowOf = async (t: string) => (await screen.findByRole('button', { name: t })).closest<HTMLElement>('[role="row"]')!;
    const cells = (row: HTMLElement) => within(row).getAllByRole('gridcell').map((cell) => cell.textContent);
    expect(cells(await rowOf('nap timer')).slice(2, 5)).toEqual(['Waiting', '–', '–']);
    const power = await rowOf('power nap');
    expect(cells(power).slice(2, 5)).toEqual(['–', '212', '15,400']);
    expect(within(power).getAllByRole('gridcell')[5].querySelectorAll('.a-hovercard__anchor')).toHaveLength(5);
    expect(cells(power)[6]).toBe('Top app 1');
    expect(cells(await rowOf('siesta'))[2]).toContain('62');
    expect(calls.find((c) => c.method === 'idea')?.args).toEqual({ id: 2, country: 'us' });
    // The apps it would meet: ratings, else the developer, and how many of the keywords.
    expect(screen.getByText('15,400 ratings')).toBeTruthy();
    expect(screen.getByText('Maker 2')).toBeTruthy();
    expect(screen.getByText('2 of 3 keywords')).toBeTruthy();
    fireEvent.click(within(power).getByRole('button', { name: 'Delete power nap' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'keywords.delete')?.args).toEqual({ ids: [12] }));
    await waitFor(() => expect(toasts()).toContain('Keyword deleted'));
    expect(toast_store.getState().toasts.find((t) => t.text === 'Keyword deleted')?.action?.label).toBe('Undo');
    fireEvent.click(screen.getByRole('button', { name: 'siesta' }));
    await waitFor(() => expect(router.state.location.href).toBe('/research?q=siesta'));
  });

  it('a long keyword list draws only the rows in view', async () => {
    const many = recorded_with('idea', { rows: Array.from({ length: 2500 }, (_, i) => row({ trackedId: 1000 + i, queryId: 5000 + i, text: `word ${i}`, top: [] })), meet: [] });
    show([idea(2, 'Nap Coach', { countries: ['us'] })], '/ideas/2', (m) => (m === 'idea' ? many : null));
    const table = await screen.findByRole('grid', { name: 'Keywords of Nap Coach' });
    // The count holds the header row.
    expect(table.getAttribute('aria-rowcount')).toBe('2501');
    const drawn = within(table).getAllByRole('row').length;
    expect(drawn).toBeGreaterThan(1);
    expect(drawn).toBeLessThan(100);
  });

  it('notes: blurring without a change sends nothing; a change sends the stored name and tagline with it', async () => {
    const { calls } = show([idea(2, 'Nap Coach', { tagline: 'Short naps', note: 'first' })], '/ideas/2', (m) => (m === 'idea' ? no_rows() : m === 'product.rename' ? null : null));
    const notes = await screen.findByLabelText<HTMLTextAreaElement>('Notes');
    expect(notes.value).toBe('first');
    fireEvent.focus(notes);
    fireEvent.blur(notes);
    fireEvent.change(notes, { target: { value: 'first' } });
    fireEvent.blur(notes);
    expect(calls.some((c) => c.method === 'product.rename')).toBe(false);
    fireEvent.change(notes, { target: { value: 'first, then more' } });
    fireEvent.blur(notes);
    await waitFor(() => expect(calls.find((c) => c.method === 'product.rename')?.args).toEqual({ id: 2, name: 'Nap Coach', tagline: 'Short naps', note: 'first, then more' }));
    expect(toasts()).toEqual([]);
  });

  it('the title: a blank name saves nothing, a name is trimmed and sent with the stored note, a refusal keeps the form', async () => {
    let refuse = true;
    const { calls } = show([idea(2, 'Nap Coach', { note: 'kept' })], '/ideas/2', (m) => {
      if (m === 'product.rename' && refuse) throw { code: 'VALIDATION_FAILED', message: 'That name is taken.' };
      return m === 'idea' ? no_rows() : null;
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Nap Coach' }));
    const name = screen.getByLabelText<HTMLInputElement>('Name');
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(calls.some((c) => c.method === 'product.rename')).toBe(false);
    fireEvent.change(name, { target: { value: ' Nap Pro ' } });
    fireEvent.change(screen.getByLabelText('What is it?'), { target: { value: ' naps ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toasts()).toContain('That name is taken.'));
    expect(calls.find((c) => c.method === 'product.rename')?.args).toEqual({ id: 2, name: 'Nap Pro', tagline: 'naps', note: 'kept' });
    expect(screen.getByLabelText('Name')).toBeTruthy();
    // Cancel leaves editing; the typed name is there again on the next edit.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Nap Coach' }));
    expect((screen.getByLabelText<HTMLInputElement>('Name')).value).toBe(' Nap Pro ');
    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByLabelText('Name')).toBeNull());
  });

  it('turning into an app and deleting move on to the app and to the ideas', async () => {
    const { calls, router } = show([idea(2, 'Nap Coach'), idea(3, 'Dream Log')], '/ideas/3', (m) => (m === 'idea' ? no_rows() : m === 'product.delete' ? { undo: 4 } : null));
    fireEvent.click(await screen.findByRole('button', { name: 'Turn into an app' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/app/3/keywords'));
    expect(calls.find((c) => c.method === 'idea.toApp')?.args).toEqual({ id: 3 });
    expect(toasts()).toContain('Dream Log is in My apps now');
    await router.navigate({ href: '/ideas/3' });
    fireEvent.click(await screen.findByRole('button', { name: 'More' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete idea' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/ideas'));
    expect(calls.find((c) => c.method === 'product.delete')?.args).toEqual({ id: 3 });
    expect(toasts()).toContain('Idea deleted');
  });

  it('a failed idea answer shows the error with Try again while the header stays', async () => {
    let fail = true;
    show([idea(2, 'Nap Coach')], '/ideas/2', (m) => {
      if (m === 'idea' && fail) throw { code: 'INTERNAL', message: 'The data file is busy.' };
      return m === 'idea' ? no_rows() : null;
    });
    await screen.findByText('The data file is busy.');
    expect(screen.getByRole('button', { name: 'Turn into an app' })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('Which words would people search?');
  });
});
