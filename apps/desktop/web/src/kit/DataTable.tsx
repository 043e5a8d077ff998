import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Checkbox } from './forms';
import { Icon } from './Icon';

export type Column<R> = {
  id: string;
  header: ReactNode;
  width?: string;
  cell: (row: R) => ReactNode;
  sortable?: boolean;
  // For a header that holds a control of its own: the sort button is then a caret of its own after
  // the header, with this label, since a button cannot hold another.
  sortLabel?: string;
  align?: 'start' | 'end' | 'center';
};

export const OVERSCAN = 12;

// The table's first frame draws only the rows in view; the rows kept beyond them for scrolling
// follow once it is drawn, so a table of thousands of rows shows sooner. The virtualiser is given
// the scroll box only then too: on taking a box it scrolls it to its place and reads its sizes,
// which in the frame that mounts the table would lay out the whole page in the middle of the
// commit. Until then it holds the window's height (`initialRect`), which the box never exceeds,
// or the height a caller knows the window has below the table (`firstHeight`).
export function useDrawnOnce(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The frame's callbacks run before it is drawn; the timer's task comes after.
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setDrawn(true), 0)));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return drawn;
}

export function track_pixels(width: string | undefined): number {
  const m = width?.match(/(\d+(?:\.\d+)?)px/);
  return m ? Number(m[1]) : 80;
}

// Drops columns in the given order until the sum of their widths fits.
export function fitting_columns<R>(columns: Column<R>[], drop: string[] | undefined, available: number, pickable: boolean): Column<R>[] {
  if (!drop || drop.length === 0) return columns;
  let shown = columns;
  const sum = (cols: Column<R>[]) => cols.reduce((s, c) => s + track_pixels(c.width) + 12, pickable ? 30 : 0);
  for (const id of drop) {
    if (sum(shown) <= available) break;
    shown = shown.filter((c) => c.id !== id);
  }
  return shown;
}

// Toggling with Shift sets every row between the last toggled one and this one to the new state.
export function toggle_pick(keys: string[], picked: Set<string>, key: string, last: string | null, shift: boolean): Set<string> {
  const next = new Set(picked);
  const on = !picked.has(key);
  if (shift && last !== null && keys.includes(last)) {
    const a = keys.indexOf(last);
    const b = keys.indexOf(key);
    const [from, to] = a < b ? [a, b] : [b, a];
    for (let i = from; i <= to; i++) {
      if (on) next.add(keys[i]);
      else next.delete(keys[i]);
    }
  } else if (on) next.add(key);
  else next.delete(key);
  return next;
}

type RowProps<R> = {
  row: R;
  rowKey: string;
  index: number;
  start: number;
  height: number;
  template: string;
  columns: Column<R>[];
  pickable: boolean;
  picked: boolean;
  active: boolean;
  label?: string;
  onClick: (e: React.MouseEvent, row: R, key: string) => void;
  onToggle: (key: string) => void;
};

// One row; a row that stays in view is not drawn again while the table scrolls.
const TableRow = memo(function TableRow<R>({ row, rowKey: key, index, start, height, template, columns, pickable, picked, active, label, onClick, onToggle }: RowProps<R>) {
  return (
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/interactive-supports-focus -- the grid takes the focus and the keys (arrows, Enter, Space); a row answers the pointer
    <div
      role="row"
      aria-rowindex={index + 2}
      aria-label={label}
      aria-selected={pickable ? picked : undefined}
      className={'a-table__row' + (active ? ' a-table__row--active' : '') + (picked ? ' a-table__row--picked' : '')}
      style={{ gridTemplateColumns: template, height, transform: `translateY(${start}px)` }}
      onClick={(e) => onClick(e, row, key)}
    >
      {pickable ? (
        <div role="gridcell" className="a-table__pick">
          <Checkbox checked={picked} hideLabel label="Choose this row" onChange={() => onToggle(key)} />
        </div>
      ) : null}
      {columns.map((c) => (
        <div key={c.id} role="gridcell" className={`a-table__td a-align-${c.align ?? 'start'}`}>
          {c.cell(row)}
        </div>
      ))}
    </div>
  );
}) as <R>(p: RowProps<R>) => ReactNode;

export function DataTable<R>({
  rows,
  rowKey,
  rowHeight = 45,
  sort,
  onSort,
  active,
  onOpen,
  picked,
  onPick,
  label,
  empty,
  className,
  minWidth,
  rowLabel,
  drop,
  columns,
  firstHeight,
}: {
  rows: R[];
  rowKey: (r: R) => string;
  rowHeight?: number;
  sort?: { id: string; dir: 'asc' | 'desc' };
  onSort?: (s: { id: string; dir: 'asc' | 'desc' }) => void;
  active?: string | null;
  onOpen?: (r: R) => void;
  picked?: Set<string>;
  onPick?: (p: Set<string>) => void;
  label: string;
  empty?: ReactNode;
  className?: string;
  minWidth?: number;
  rowLabel?: (r: R) => string;
  drop?: string[];
  columns: Column<R>[];
  // The height of the window below the table's top, where the caller knows it: the first frame
  // draws no more rows than fill it.
  firstHeight?: number;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(Infinity);
  const lastToggled = useRef<string | null>(null);
  const pickable = !!onPick;
  useEffect(() => {
    if (!drop || !scroller.current || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(([e]) => setWidth(e.contentRect.width));
    ro.observe(scroller.current);
    return () => ro.disconnect();
  }, [drop]);
  const shown = useMemo(() => fitting_columns(columns, drop, width, pickable), [columns, drop, width, pickable]);
  const sum = columns.reduce((s, c) => s + track_pixels(c.width) + 12, pickable ? 30 : 0);
  const min = drop ? Math.min(minWidth ?? 0, sum) : minWidth;
  const template = (pickable ? '30px ' : '') + shown.map((c) => c.width ?? '80px').join(' ');
  // The rows' keys, made on the first use: the first frame needs only those of the rows it draws.
  const keys_of = useMemo(() => {
    let made: string[] | null = null;
    return () => (made ??= rows.map(rowKey));
  }, [rows, rowKey]);
  const drawn = useDrawnOnce();
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => (drawn ? scroller.current : null),
    estimateSize: () => rowHeight,
    overscan: drawn ? OVERSCAN : 0,
    // The box is never taller than the window: its first rows cover it before it is measured.
    initialRect: { width: 800, height: firstHeight ?? (typeof window === 'undefined' ? 600 : window.innerHeight) },
  });
  const pick = picked ?? new Set<string>();
  const toggle = (key: string, shift: boolean) => {
    if (!onPick) return;
    onPick(toggle_pick(keys_of(), pick, key, lastToggled.current, shift));
    lastToggled.current = key;
  };
  const latest = useRef({ toggle, onOpen, pickable });
  latest.current = { toggle, onOpen, pickable };
  const onRowClick = useMemo(
    () => (e: React.MouseEvent, r: R, key: string) => {
      if ((e.target as HTMLElement).closest('button, a, input, label')) return;
      if (latest.current.pickable && (e.metaKey || e.ctrlKey || e.shiftKey)) {
        latest.current.toggle(key, e.shiftKey);
        return;
      }
      latest.current.onOpen?.(r);
    },
    [],
  );
  const onRowToggle = useMemo(() => (key: string) => latest.current.toggle(key, false), []);
  const activeIndex = active ? keys_of().indexOf(active) : -1;
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (!onOpen) return;
    const t = e.target as HTMLElement;
    if (t.closest('input, button, textarea')) return;
    if (e.key === 'ArrowDown' || e.key === 'j') {
      e.preventDefault();
      const i = Math.min(rows.length - 1, activeIndex + 1);
      if (i >= 0) {
        onOpen(rows[i]);
        virtual.scrollToIndex(i);
      }
    } else if (e.key === 'ArrowUp' || e.key === 'k') {
      e.preventDefault();
      const i = Math.max(0, activeIndex - 1);
      if (rows.length) {
        onOpen(rows[i]);
        virtual.scrollToIndex(i);
      }
    } else if (e.key === 'x' && activeIndex >= 0) {
      toggle(keys_of()[activeIndex], false);
    }
  };
  // Nothing picked (as when the table opens), no row is: the rows' keys are not gone through.
  const all = pick.size > 0 && rows.length > 0 && keys_of().every((k) => pick.has(k));
  const some = pick.size > 0 && keys_of().some((k) => pick.has(k));
  return (
    <div className={'a-table' + (className ? ' ' + className : '')}>
      {/* The scroll box is the grid itself, so nothing focusable stands between the grid and its rows.
          The count holds the header row, and the row of the empty view when there are no rows. */}
      <div ref={scroller} className="a-table__scroll" role="grid" aria-label={label} aria-rowcount={1 + Math.max(1, rows.length)} tabIndex={0} onKeyDown={onKeyDown}>
        <div style={{ minWidth: min }}>
          <div className="a-table__head" role="row" aria-rowindex={1} style={{ gridTemplateColumns: template }}>
            {pickable ? (
              <div role="columnheader" className="a-table__pick">
                <Checkbox checked={all} some={some} hideLabel label="Choose all" onChange={(on) => onPick(on ? new Set(keys_of()) : new Set())} />
              </div>
            ) : null}
            {shown.map((c) => {
              const sorted = sort?.id === c.id;
              return (
                <div
                  key={c.id}
                  role="columnheader"
                  className={`a-table__th a-align-${c.align ?? 'start'}`}
                  aria-sort={sorted ? (sort.dir === 'asc' ? 'ascending' : 'descending') : undefined}
                >
                  {c.sortable && onSort && c.sortLabel ? (
                    <span className="a-table__own">
                      {c.header}
                      <button
                        type="button"
                        className="a-table__sort a-table__caret"
                        aria-label={c.sortLabel}
                        title={c.sortLabel}
                        onClick={() => onSort({ id: c.id, dir: sorted && sort.dir === 'asc' ? 'desc' : 'asc' })}
                      >
                        <Icon name={sorted ? 'caret-down' : 'caret-up-down'} size={11} className={sorted && sort.dir === 'asc' ? 'a-flip' : ''} />
                      </button>
                    </span>
                  ) : c.sortable && onSort ? (
                    <button type="button" className="a-table__sort" onClick={() => onSort({ id: c.id, dir: sorted && sort.dir === 'asc' ? 'desc' : 'asc' })}>
                      {c.header}
                      {sorted ? <Icon name="caret-down" size={11} className={sort.dir === 'asc' ? 'a-flip' : ''} /> : null}
                    </button>
                  ) : (
                    c.header
                  )}
                </div>
              );
            })}
          </div>
          {rows.length === 0 ? (
            <div role="row" aria-rowindex={2}>
              <div role="gridcell" aria-colspan={shown.length + (pickable ? 1 : 0)} className="a-table__empty">
                {empty}
              </div>
            </div>
          ) : (
            <div className="a-table__body" style={{ height: virtual.getTotalSize(), position: 'relative' }}>
              {virtual.getVirtualItems().map((v) => {
                const key = rowKey(rows[v.index]);
                return (
                  <TableRow
                    key={key}
                    row={rows[v.index]}
                    rowKey={key}
                    index={v.index}
                    start={v.start}
                    height={rowHeight}
                    template={template}
                    columns={shown}
                    pickable={pickable}
                    picked={pick.has(key)}
                    active={key === active}
                    label={rowLabel?.(rows[v.index])}
                    onClick={onRowClick}
                    onToggle={onRowToggle}
                  />
                );
              })}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
