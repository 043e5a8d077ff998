import { describe, expect, it, vi } from 'vitest';
import { give_table_box } from '../test/table_box';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { pause_when_hidden } from './motion';
import { useState } from 'react';
import { Toasts, show_toast, toast_store } from './Toasts';
import { Dialog } from './Dialog';
import { Select } from './Select';
import { DataTable, OVERSCAN, toggle_pick, fitting_columns, type Column } from './DataTable';
import { OptionList, filter_options } from './OptionList';
import { Avatar, Flag, avatar_initial } from './small';
import { place_popover } from './Popover';
import { WorkButton } from './Button';
import { useBusy } from './busy';

describe('toasts', () => {
  it('shows at most three: a fourth pushes out the oldest', () => {
    toast_store.setState({ toasts: [] });
    render(<Toasts />);
    act(() => {
      for (const t of ['one', 'two', 'three', 'four']) show_toast({ text: t });
    });
    expect(screen.queryByText('one')).toBeNull();
    expect(screen.getByText('two')).toBeTruthy();
    expect(screen.getByText('four')).toBeTruthy();
  });
  it('disappears after 6 s, or 10 s with an action, and the action dismisses it', () => {
    vi.useFakeTimers();
    toast_store.setState({ toasts: [] });
    const run = vi.fn();
    render(<Toasts />);
    act(() => {
      show_toast({ text: 'plain' });
      show_toast({ text: 'with action', action: { label: 'Undo', run } });
    });
    act(() => {
      vi.advanceTimersByTime(6001);
    });
    expect(screen.queryByText('plain')).toBeNull();
    expect(screen.getByText('with action')).toBeTruthy();
    fireEvent.click(screen.getByText('Undo'));
    expect(run).toHaveBeenCalledOnce();
    expect(screen.queryByText('with action')).toBeNull();
    vi.useRealTimers();
  });
});

const COUNTRIES = [
  { value: 'ci', label: 'Côte d’Ivoire', flag: 'ci' },
  { value: 'de', label: 'Germany', flag: 'de' },
  { value: 'tr', label: 'Türkiye', flag: 'tr' },
];

describe('layers', () => {
  it('Escape with a select list open inside a dialog closes only the list', () => {
    const onClose = vi.fn();
    function Host() {
      const [v, setV] = useState('de');
      return (
        <Dialog open onClose={onClose} title="Pick">
          <Select label="Country" value={v} options={COUNTRIES} onChange={setV} search="Search countries" />
        </Dialog>
      );
    }
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Country: Germany' }));
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
  });
  // A field that focuses itself as the dialog opens does so before the dialog's effects run.
  it('gives the focus back to the opener, also past a field that focuses itself', () => {
    function Host({ field }: { field: boolean }) {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Open</button>
          <Dialog open={open} onClose={() => setOpen(false)} title="Add">
            {field ? <input aria-label="Words" autoFocus /> : <input aria-label="Words" />}
          </Dialog>
        </>
      );
    }
    for (const field of [true, false]) {
      const { unmount } = render(<Host field={field} />);
      const opener = screen.getByRole('button', { name: 'Open' });
      opener.focus();
      fireEvent.click(opener);
      expect(document.activeElement).toBe(screen.getByLabelText('Words'));
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(opener);
      unmount();
    }
  });
  it('a locked dialog ignores Escape', () => {
    const onClose = vi.fn();
    render(<Dialog open locked onClose={onClose} title="Wait" />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
  });
  it('opens a pop-over above when there is more room there, and keeps it within the window', () => {
    const win = { width: 1000, height: 800 };
    expect(place_popover({ left: 10, right: 100, top: 700, bottom: 730 }, 300, 260, win, 'start', 6)).toMatchObject({ top: 394, left: 10 });
    expect(place_popover({ left: 900, right: 990, top: 100, bottom: 130 }, 200, 260, win, 'start', 6)).toMatchObject({ top: 136, left: 732 });
    expect(place_popover({ left: 0, right: 50, top: 790, bottom: 795 }, 50, 260, win, 'start', 6).maxHeight).toBeGreaterThanOrEqual(160);
  });
});

describe('searchable lists', () => {
  it.each([
    ['cote', 'ci'],
    ['turk', 'tr'],
    ['DE', 'de'],
  ])('typing %s finds %s', (text, value) => expect(filter_options(COUNTRIES, text).map((o) => o.value)).toContain(value));
  it('says so when nothing matches', () => {
    render(<OptionList options={COUNTRIES} value="de" onPick={() => {}} search="Search countries" />);
    fireEvent.change(screen.getByLabelText('Search countries'), { target: { value: 'zzz' } });
    expect(screen.getByText('Nothing found')).toBeTruthy();
    expect(screen.getByText('Try another word.')).toBeTruthy();
  });
  it('moves with the arrow keys and picks with Enter', () => {
    const onPick = vi.fn();
    render(<OptionList options={COUNTRIES} value="de" onPick={onPick} />);
    const list = screen.getByRole('listbox');
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith('tr');
  });
});

type Row = { id: string; n: number };
const rows: Row[] = Array.from({ length: 5000 }, (_, i) => ({ id: 'r' + i, n: i }));
const columns: Column<Row>[] = [
  { id: 'n', header: 'Number', width: '100px', cell: (r) => r.n, sortable: true },
  { id: 'x', header: 'Text', width: 'minmax(200px,1fr)', cell: (r) => 'row ' + r.n },
];

describe('DataTable', () => {
  give_table_box(600, 800);
  // A screen reader reads the rows as the grid's own: nothing focusable stands between them, and
  // the count holds the header row (and the row of the empty view when there are none).
  it('holds its rows with nothing focusable between, counted with the header', () => {
    const { rerender } = render(<DataTable rows={rows.slice(0, 3)} rowKey={(r) => r.id} label="Numbers" columns={columns} onSort={() => {}} empty="None" />);
    const grid = screen.getByRole('grid', { name: 'Numbers' });
    expect(grid.getAttribute('aria-rowcount')).toBe('4');
    expect(screen.getAllByRole('row').map((r) => r.getAttribute('aria-rowindex'))).toEqual(['1', '2', '3', '4']);
    for (const row of screen.getAllByRole('row'))
      for (let e = row.parentElement; e && e !== grid; e = e.parentElement) expect(e.hasAttribute('tabindex') || e.getAttribute('role')).toBeFalsy();
    rerender(<DataTable rows={[]} rowKey={(r: Row) => r.id} label="Numbers" columns={columns} onSort={() => {}} empty="None" />);
    expect(screen.getByRole('gridcell', { name: 'None' }).closest('[role="row"]')).toBeTruthy();
    expect(grid.getAttribute('aria-rowcount')).toBe('2');
  });
  it('renders only the rows in view and 12 more', () => {
    render(<DataTable rows={rows} rowKey={(r) => r.id} label="Numbers" columns={columns} />);
    const shown = screen.getAllByRole('row').length - 1;
    const inView = Math.ceil(600 / 45);
    expect(shown).toBeLessThanOrEqual(inView + 2 * OVERSCAN + 1);
    expect(shown).toBeGreaterThan(0);
    expect(screen.queryByText('row 4999')).toBeNull();
  });
  // The first frame does not read the box's size (that would lay the page out mid-commit): it
  // draws the rows that fill the window, which the box never exceeds.
  it('draws the rows that fill the window first, and the rows kept for scrolling once that frame is drawn', async () => {
    const read = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get');
    render(<DataTable rows={rows} rowKey={(r) => r.id} label="Numbers" columns={columns} />);
    expect(read).not.toHaveBeenCalled();
    const drawn = () => screen.getAllByRole('row').length - 1;
    const inView = Math.ceil(600 / 45);
    expect(drawn()).toBeLessThanOrEqual(Math.ceil(window.innerHeight / 45) + 1);
    await waitFor(() => expect(drawn()).toBeGreaterThanOrEqual(inView + OVERSCAN));
    expect(read).toHaveBeenCalled();
    read.mockRestore();
  });
  it('Shift-click after a Control-click picks every row between them', () => {
    function Host() {
      const [picked, setPicked] = useState(new Set<string>());
      return <DataTable rows={rows.slice(0, 20)} rowKey={(r) => r.id} label="Numbers" columns={columns} picked={picked} onPick={setPicked} onOpen={() => {}} />;
    }
    render(<Host />);
    fireEvent.click(screen.getByText('row 2'), { ctrlKey: true });
    fireEvent.click(screen.getByText('row 6'), { shiftKey: true });
    const picked = screen.getAllByRole('row').filter((r) => r.getAttribute('aria-selected') === 'true');
    expect(picked.map((r) => Number(r.getAttribute('aria-rowindex')) - 2)).toEqual([2, 3, 4, 5, 6]);
  });
  it('a Shift range takes the state the clicked row did not have', () => {
    const keys = ['a', 'b', 'c', 'd'];
    expect([...toggle_pick(keys, new Set(['a', 'b', 'c', 'd']), 'd', 'a', true)]).toEqual([]);
    expect([...toggle_pick(keys, new Set(['b']), 'c', null, true)].sort()).toEqual(['b', 'c']);
  });
  it('sorts ascending first, then descending', () => {
    const onSort = vi.fn();
    const { rerender } = render(<DataTable rows={rows.slice(0, 3)} rowKey={(r) => r.id} label="N" columns={columns} onSort={onSort} />);
    fireEvent.click(screen.getByRole('button', { name: 'Number' }));
    expect(onSort).toHaveBeenLastCalledWith({ id: 'n', dir: 'asc' });
    rerender(<DataTable rows={rows.slice(0, 3)} rowKey={(r) => r.id} label="N" columns={columns} onSort={onSort} sort={{ id: 'n', dir: 'asc' }} />);
    fireEvent.click(screen.getByRole('button', { name: /Number/ }));
    expect(onSort).toHaveBeenLastCalledWith({ id: 'n', dir: 'desc' });
  });
  it('drops columns in the given order until they fit', () => {
    const cols: Column<Row>[] = ['a', 'b', 'c'].map((id) => ({ id, header: id, width: '100px', cell: () => null }));
    expect(fitting_columns(cols, ['b', 'a'], 250, false).map((c) => c.id)).toEqual(['a', 'c']);
    expect(fitting_columns(cols, ['b', 'a'], 1000, false).map((c) => c.id)).toEqual(['a', 'b', 'c']);
  });
  it('shows its empty view without rows', () => {
    render(<DataTable rows={[]} rowKey={(r: Row) => r.id} label="N" columns={columns} empty={<p>No keywords yet</p>} />);
    expect(screen.getByText('No keywords yet')).toBeTruthy();
  });
});

describe('small views', () => {
  it('an avatar without picture shows the first letter in upper case, even after blanks and with an accent', () => {
    expect(avatar_initial('   élan')).toBe('É');
    expect(avatar_initial('')).toBe('?');
    render(<Avatar name="  ölçü" size={40} />);
    expect(screen.getByText('Ö')).toBeTruthy();
  });
  it('an avatar whose picture does not load shows the initial instead', () => {
    const { container } = render(<Avatar src="picture://localhost/?u=gone" name="Calmly" size={40} />);
    fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('img')).toBeNull();
    expect(screen.getByText('C')).toBeTruthy();
  });
  it('a flag for an unknown code keeps its size and shows nothing', () => {
    const { container } = render(<Flag code="zz" height={20} />);
    const el = container.firstElementChild as HTMLElement;
    expect(el.tagName).toBe('SPAN');
    expect(el.style.width).toBe('28px');
    expect(el.style.height).toBe('20px');
  });
});

describe('work button', () => {
  // Work that ends when the test says so; `fail` makes it end in an error.
  const held = () => {
    let end: (fail: boolean) => void = () => {};
    const work = vi.fn(() => new Promise<number>((resolve, reject) => (end = (fail) => (fail ? reject(new Error('refused')) : resolve(7)))));
    return { work, end: (fail: boolean) => end(fail) };
  };
  it('is busy while its work runs and ready again once the work is done', async () => {
    const { work, end } = held();
    render(<WorkButton onClick={work}>Back up now</WorkButton>);
    const button = screen.getByRole<HTMLButtonElement>('button', { name: /Back up now/ });
    fireEvent.click(button);
    expect(work).toHaveBeenCalledTimes(1);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.disabled).toBe(true);
    await act(async () => end(false));
    expect(button.getAttribute('aria-busy')).toBeNull();
    expect(button.disabled).toBe(false);
  });
  it.each([
    ['is done', false, 7],
    ['fails', true, 'Error: refused'],
  ])('the busy flag is off again once the work %s, and the work’s answer or error is passed on', async (_, fail, outcome) => {
    const { work, end } = held();
    let during: ReturnType<typeof useBusy>[1] = (w) => w();
    function Probe() {
      const [busy, d] = useBusy();
      during = d;
      return <span>{busy ? 'busy' : 'ready'}</span>;
    }
    render(<Probe />);
    let got: unknown = null;
    let running: Promise<void> = Promise.resolve();
    act(() => {
      running = during(work).then(
        (v) => void (got = v),
        (e) => void (got = String(e)),
      );
    });
    expect(screen.getByText('busy')).toBeTruthy();
    await act(async () => {
      end(fail);
      await running;
    });
    expect(screen.getByText('ready')).toBeTruthy();
    expect(got).toBe(outcome);
  });
});

describe('motion', () => {
  it('marks the document while it is hidden, and stops following it when asked', () => {
    let state: DocumentVisibilityState = 'visible';
    const spy = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    const stop = pause_when_hidden(document);
    expect(document.documentElement.dataset.hidden).toBeUndefined();
    state = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(document.documentElement.dataset.hidden).toBe('');
    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(document.documentElement.dataset.hidden).toBeUndefined();
    stop();
    state = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(document.documentElement.dataset.hidden).toBeUndefined();
    spy.mockRestore();
  });
});
