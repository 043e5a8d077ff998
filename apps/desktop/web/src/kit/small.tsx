import { useCallback, useState, type ReactNode } from 'react';
import { Icon, type IconName } from './Icon';

const MARK_CELLS: [number, number][] = [
  [0, 2],
  [1, 2],
  [1, 1],
  [2, 1],
  [2, 0],
];

export function LogoMark({ size = 24 }: { size?: number }) {
  const side = 86 / 3;
  const step = 35.67;
  return (
    <svg className="a-logo-mark" width={size} height={size} viewBox="0 0 100 100" aria-hidden="true">
      {MARK_CELLS.map(([c, r], i) => (
        <rect key={i} x={c * step} y={r * step} width={side} height={side} rx={side * 0.24} fill={i === 4 ? 'var(--brand)' : 'var(--inverse)'} />
      ))}
    </svg>
  );
}

export function Logo({ size = 26 }: { size?: number }) {
  return (
    <span className="a-logo">
      <LogoMark size={size} />
      <span className="t-wordmark">Velmora</span>
    </span>
  );
}

const LOADER_ORDER = [4, 0, 7, 2, 5, 3, 8, 1, 6];

export function Loader({ size = 16, label = 'Loading' }: { size?: number; label?: string }) {
  const gap = size * 0.07;
  const tile = (size - 2 * gap) / 3;
  return (
    <span className="a-loader" role="status" aria-label={label} style={{ width: size, height: size }}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        {Array.from({ length: 9 }, (_, i) => (
          <rect
            key={i}
            className="a-loader__tile"
            x={(i % 3) * (tile + gap)}
            y={Math.floor(i / 3) * (tile + gap)}
            width={tile}
            height={tile}
            rx={tile * 0.2}
            style={{ animationDelay: `${LOADER_ORDER.indexOf(i) * 0.2}s` }}
          />
        ))}
      </svg>
    </span>
  );
}

export function Badge({ children, tone }: { children: ReactNode; tone?: 'brand' | 'danger' | 'success' }) {
  return <span className={'a-badge' + (tone ? ` a-badge--${tone}` : '')}>{children}</span>;
}

export function TagChip({ text, onRemove }: { text: string; onRemove?: () => void }) {
  return (
    <span className="a-tag">
      {text}
      {onRemove ? (
        <button type="button" className="a-tag__remove" aria-label={`Remove ${text}`} title={`Remove ${text}`} onClick={onRemove}>
          <Icon name="x" size={11} />
        </button>
      ) : null}
    </span>
  );
}

// The head of a plain table: one column header a cell.
export function ColumnHeads({ columns }: { columns: ReactNode[] }) {
  return (
    <thead>
      <tr>
        {columns.map((c, i) => (
          <th key={i} scope="col">
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
}

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="a-kbd">{children}</kbd>;
}

export function ChangeBadge({ value }: { value?: number | null }) {
  if (!value) return <span className="a-change">–</span>;
  const up = value > 0;
  return (
    <span className={'a-change ' + (up ? 'a-change--up' : 'a-change--down')}>
      <Icon name={up ? 'arrow-up' : 'arrow-down'} size={11} />
      <span className="a-visually-hidden">{up ? 'Up' : 'Down'}</span>
      {Math.abs(value)}
    </span>
  );
}

export function Bar({ value, width = '100%', height = 4, brand, label }: { value: number; width?: number | string; height?: number; brand?: boolean; label?: string }) {
  const v = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <span className="a-bar" style={{ width, height }} role={label ? 'img' : undefined} aria-label={label}>
      <span className={'a-bar__fill' + (brand ? ' a-bar__fill--brand' : '')} style={{ width: `${v * 100}%` }} />
    </span>
  );
}

export function Meter({ value, width = 52 }: { value: number; width?: number }) {
  return (
    <span className="a-meter">
      <span className="a-meter__value">{Math.round(value)}</span>
      <Bar value={value / 100} width={width} />
    </span>
  );
}

// `since` (on performance.now()'s clock) joins the placeholder to those shown from that moment:
// it breathes in step with them and, once they have come to rest, starts at rest. A long list
// gives all its placeholders one start, so rows scrolled into view later do not breathe anew.
// Its delay counts from the render that first showed it, so its animation is started at that
// moment too: left to start with the next frame, it would lag by however long the page then
// takes to draw (a long while on a busy machine). Its start is set in the callbacks of the frame
// that first draws it, before it is painted: asked for while the page is still being built, the
// animations would have the page's style worked out there and then, and again for the frame.
export function Skeleton({ width = '100%', height = 10, radius = 4, since }: { width?: number | string; height?: number; radius?: number; since?: number }) {
  const [shown] = useState(() => performance.now());
  const delay = since === undefined ? undefined : Math.min(0, since - shown);
  const start = useCallback(
    (el: HTMLSpanElement | null) => {
      if (!el || delay === undefined) return;
      // A paused one (a hidden window) is left to the style, which starts it when shown.
      requestAnimationFrame(() => {
        for (const a of el.getAnimations?.() ?? []) if (a.playState === 'running') a.startTime = shown;
      });
    },
    [delay, shown],
  );
  return <span ref={start} className="a-skeleton" style={{ width, height, borderRadius: radius, animationDelay: delay === undefined ? undefined : `${delay}ms` }} />;
}

export function avatar_initial(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toLocaleUpperCase() : '?';
}

// The picture, or the name's initial when there is none or it did not load.
export function Avatar({ src, name, size = 24 }: { src?: string | null; name: string; size?: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  const style = { width: size, height: size, borderRadius: size * 0.23, fontSize: size * 0.46 };
  if (src && failed !== src) return <img className="a-avatar" src={src} alt="" loading="lazy" decoding="async" style={style} onError={() => setFailed(src)} />;
  return (
    <span className="a-avatar a-avatar--initial" style={style} aria-hidden="true">
      {avatar_initial(name)}
    </span>
  );
}

// In a file of its own: the flags' pictures go into the build only with the screens that show them.
export { Flag } from './Flag';

export function EmptyState({ icon, title, text, actions }: { icon?: IconName; title: string; text?: ReactNode; actions?: ReactNode }) {
  return (
    <div className="a-empty">
      {icon ? <Icon name={icon} size={28} /> : null}
      <h2 className="t-h4">{title}</h2>
      {text ? <p className="a-empty__text">{text}</p> : null}
      {actions ? <div className="a-empty__actions">{actions}</div> : null}
    </div>
  );
}

export function Callout({ icon = 'info', tone = 'plain', title, text, actions }: { icon?: IconName; tone?: 'plain' | 'brand' | 'danger'; title?: ReactNode; text?: ReactNode; actions?: ReactNode }) {
  return (
    <div className={`a-callout a-callout--${tone}`} role="status">
      <Icon name={icon} size={18} />
      <div className="a-callout__body">
        {title ? <div className="a-callout__title">{title}</div> : null}
        {text ? <div className="a-callout__text">{text}</div> : null}
      </div>
      {actions ? <div className="a-callout__actions">{actions}</div> : null}
    </div>
  );
}

export function Tip({ text, below, end, children }: { text: string; below?: boolean; end?: boolean; children: ReactNode }) {
  return (
    <span className={'a-tip' + (below ? ' a-tip--below' : '') + (end ? ' a-tip--end' : '')} data-tip={text}>
      {children}
      <span className="a-tip__text" role="tooltip">
        {text}
      </span>
    </span>
  );
}
