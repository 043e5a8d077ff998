import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { mount_screen, boot_answer, product } from '../../test_mount';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { CopyTab } from './CopyTab';
import { recorded, recorded_with } from '../../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
});

const calmly = product(1, 'Calmly', { countries: ['us', 'ca'] });
const page = recorded_with('page', { app: calmly.ios, country: 'us', info: { name: 'Calmly: Breathe and Sleep', subtitle: 'Breathing exercises', description: 'Helps you.', whatsNew: 'Fixes' } });

function mount(draftFields: Record<string, string> = {}, versions: unknown[] = [], hold?: (release: () => void) => void, repeats: unknown[] = []) {
  const boot = boot_answer([calmly], { countries: [{ code: 'us', name: 'United States' }, { code: 'ca', name: 'Canada' }] });
  return mount_screen(() => <CopyTab product={calmly} />, {
    boot,
    answer: (method, args) => {
      if (method === 'draft') return recorded_with('draft', { draft: { fields: draftFields, savedAt: null }, versions });
      if (method === 'page') return page;
      if (method === 'keywords') return recorded_with('keywords', { rows: [], tags: [], apps: {} });
      if (method === 'sides') return [];
      if (method === 'suggest.lists') return (args.starts as string[]).map((start) => ({ ...recorded('suggest.lists')[0], start }));
      if (method === 'copy.check') {
        // The engine's recorded check, measured again on the texts sent.
        const fields = args.fields as Record<string, string>;
        const measured = recorded('copy.check').fields.map((f: { id: string; limit: number }) => ({ ...f, length: fields[f.id]?.length ?? 0, over: (fields[f.id]?.length ?? 0) > f.limit }));
        const answer = recorded_with('copy.check', { fields: measured, repeats, covered: [], missing: [] });
        return hold ? new Promise((resolve) => hold(() => resolve(answer))) : answer;
      }
      if (method === 'draft.save') return recorded_with('draft.save', { savedAt: 1_700_000_000 });
      return null;
    },
  });
}

describe('drafts tab', () => {
  it('starts a first draft with the store texts, and marks a 31-character subtitle over its limit', async () => {
    const { calls } = mount();
    const subtitle = await screen.findByLabelText<HTMLInputElement>('Subtitle');
    expect(subtitle.value).toBe('Breathing exercises');
    expect((screen.getByLabelText<HTMLInputElement>('Name')).value).toBe('Calmly: Breathe and Sleep');
    expect(screen.getByText(/Starts with the text in the store\./)).toBeTruthy();
    expect(subtitle.getAttribute('aria-invalid')).toBeNull();
    fireEvent.change(subtitle, { target: { value: 'x'.repeat(31) } });
    await waitFor(() => expect(subtitle.getAttribute('aria-invalid')).toBe('true'));
    expect(screen.getByText('31 of 30')).toBeTruthy();
    // The typing is kept without a version once it rests.
    await waitFor(() => expect(calls.some((c) => c.method === 'draft.save')).toBe(true), { timeout: 3000 });
    const auto = calls.find((c) => c.method === 'draft.save')!;
    expect(auto.args).toMatchObject({ product: 1, store: 'ios', lang: 'en-US' });
    expect(auto.args.keep).toBeUndefined();
    expect((auto.args.fields as Record<string, string>).subtitle).toBe('x'.repeat(31));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'draft.save' && c.args.keep === true)).toBe(true));
    await screen.findByText(/^Saved /);
  });

  it('never shows the length of an older text while a check is on its way', async () => {
    const held: (() => void)[] = [];
    mount({}, [], (release) => held.push(release));
    const subtitle = await screen.findByLabelText<HTMLInputElement>('Subtitle');
    await waitFor(() => expect(held.length).toBe(1));
    fireEvent.change(subtitle, { target: { value: 'x'.repeat(31) } });
    expect(screen.getByText('31 of 30')).toBeTruthy();
    // The check of the store text answers late: the count stays the typed text's.
    held[0]();
    await waitFor(() => expect(held.length).toBe(2));
    expect(screen.getByText('31 of 30')).toBeTruthy();
    expect(subtitle.getAttribute('aria-invalid')).toBe('true');
  });

  it('notes a word repeated in name and subtitle under both fields', async () => {
    mount({ name: 'Sleep Well', subtitle: 'Sleep sounds' }, [], undefined, [{ word: 'sleep', fields: ['name', 'subtitle'] }]);
    await waitFor(() => expect(screen.getAllByText('Twice: sleep. Apple counts a word once.')).toHaveLength(2));
    const notes = screen.getAllByText('Twice: sleep. Apple counts a word once.').map((n) => n.id);
    expect(notes).toEqual(['draft-name-note', 'draft-subtitle-note']);
    expect(screen.getByLabelText('Subtitle').getAttribute('aria-describedby')).toContain('draft-subtitle-note');
  });

  it('keeps a draft that was saved before over the store text', async () => {
    mount({ subtitle: 'My own words' });
    const subtitle = await screen.findByLabelText<HTMLInputElement>('Subtitle');
    expect(subtitle.value).toBe('My own words');
    expect((screen.getByLabelText<HTMLInputElement>('Name')).value).toBe('');
  });

  it('measures fr-CA against Canada, which the product tracks', async () => {
    const { calls } = mount();
    await screen.findByLabelText('Subtitle');
    fireEvent.click(screen.getByRole('button', { name: /^Language:/ }));
    fireEvent.click(await screen.findByRole('option', { name: /French \(Canada\)/ }));
    await waitFor(() => expect(calls.some((c) => c.method === 'draft' && c.args.lang === 'fr-CA')).toBe(true));
    await waitFor(() => expect(calls.some((c) => c.method === 'keywords' && c.args.country === 'ca')).toBe(true));
    expect(calls.some((c) => c.method === 'page' && c.args.country === 'ca')).toBe(true);
  });

  it('puts an AI suggestion into the field and marks it used', async () => {
    const { calls } = mount({ subtitle: 'Old' }, [{ id: 9, at: 1_700_000_000, state: 'new', by: 'Claude', reason: 'Shorter', fields: { subtitle: 'Sleep better tonight' } }]);
    await screen.findByLabelText('Subtitle');
    fireEvent.click(screen.getByRole('button', { name: 'Use' }));
    expect((screen.getByLabelText<HTMLInputElement>('Subtitle')).value).toBe('Sleep better tonight');
    await waitFor(() => expect(calls.find((c) => c.method === 'draft.mark')?.args).toEqual({ id: 9, state: 'used' }));
    expect(screen.getByRole('button', { name: 'Used' })).toHaveProperty('disabled', true);
  });
});
