import { useEffect, useRef, useState, type ReactNode } from 'react';
import { curve_paths, grid_levels, label_step, marker_lanes, shown_labels, sparkline_points, value_range, type Marker, type Series } from './chart_math';

export type { Series, Marker };

function useWidth(): [React.RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(600);
  useEffect(() => {
    if (!ref.current || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(([e]) => setWidth(e.contentRect.width || 600));
    ro.observe(ref.current);
    return () => ro.disconnect();
  }, []);
  return [ref, width];
}

export function LineChart({
  series,
  labels,
  height = 220,
  invert,
  format = (v: number) => String(v),
  area = true,
  markers = [],
  gaps = [],
  gapLabel = 'Not checked',
  label,
  axis = 'right',
  tip,
  max,
  min,
}: {
  series: Series[];
  labels: string[];
  height?: number;
  invert?: boolean;
  format?: (v: number) => string;
  area?: boolean;
  markers?: Marker[];
  gaps?: { from: number; to: number }[];
  gapLabel?: string;
  label: string;
  axis?: 'left' | 'right';
  tip?: (i: number) => ReactNode;
  max?: number;
  min?: number;
}) {
  const [ref, width] = useWidth();
  const [hover, setHover] = useState<number | null>(null);
  const padR = axis === 'right' ? 36 : 8;
  const padL = axis === 'left' ? 44 : 0;
  const plotW = Math.max(10, width - padL - padR);
  const n = labels.length;
  const x = (i: number) => padL + (n <= 1 ? plotW / 2 : (i / (n - 1)) * plotW);
  const { lanes, placed } = marker_lanes(markers, x);
  const top = markers.length ? 18 + 26 * Math.max(1, lanes) : 10;
  const plotH = height - top - 26;
  const [low, high] = value_range(series, !!invert, min, max);
  const y = (v: number) => top + ((invert ? v - low : high - v) / (high - low)) * plotH;
  const levels = grid_levels(low, high, !!invert);
  const shown = new Set(shown_labels(n, plotW));
  const step = label_step(n, plotW);
  void step;
  const main = series.find((s) => s.main);
  return (
    <div ref={ref} className="a-chart" role="img" aria-label={label}>
      <svg
        width={width}
        height={height}
        onPointerMove={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          const px = e.clientX - r.left;
          setHover(n <= 1 ? 0 : Math.max(0, Math.min(n - 1, Math.round(((px - padL) / plotW) * (n - 1)))));
        }}
        onPointerLeave={() => setHover(null)}
      >
        <defs>
          <linearGradient id="a-chart-fade" x1="0" x2="0" y1="0" y2="1">
            <stop offset="0" stopColor="var(--brand)" stopOpacity="0.2" />
            <stop offset="1" stopColor="var(--brand)" stopOpacity="0" />
          </linearGradient>
        </defs>
        {gaps.map((g, i) => {
          const x0 = Math.max(padL, x(g.from - 0.5));
          const x1 = Math.min(padL + plotW, x(g.to + 0.5));
          const w = Math.max(3, x1 - x0);
          return (
            <g key={i} className="a-chart__gap">
              <rect x={x0} y={top} width={w} height={plotH} />
              {w > 14 && n > 14 ? (
                <text x={x0 + w / 2} y={top + plotH - 4} textAnchor="middle">
                  {gapLabel}
                </text>
              ) : null}
            </g>
          );
        })}
        {levels.map((v) => (
          <g key={v} className="a-chart__grid">
            <line x1={padL} x2={padL + plotW} y1={y(v)} y2={y(v)} />
            <text x={axis === 'right' ? padL + plotW + 6 : padL - 6} y={y(v) + 4} textAnchor={axis === 'right' ? 'start' : 'end'}>
              {format(v)}
            </text>
          </g>
        ))}
        {labels.map((l, i) =>
          shown.has(i) ? (
            <text key={i} className="a-chart__label" x={x(i)} y={height - 8} textAnchor={i === 0 ? 'start' : i === n - 1 ? 'end' : 'middle'}>
              {l}
            </text>
          ) : null,
        )}
        {series.map((s) => {
          const pts = s.values.map((v, i) => (v === null || v === undefined ? null : { x: x(i), y: y(v) }));
          const { runs, dots } = curve_paths(pts);
          const isMain = s === main;
          const alone = series.length === 1;
          return (
            <g key={s.id}>
              {isMain && area
                ? runs.map((d, i) => {
                    const m = d.match(/^M([\d.-]+),/);
                    const end = d.match(/([\d.-]+),[\d.-]+$/);
                    return m && end ? <path key={i} d={`${d} L${end[1]},${top + plotH} L${m[1]},${top + plotH} Z`} fill="url(#a-chart-fade)" /> : null;
                  })
                : null}
              {runs.map((d, i) => (
                <path
                  key={i}
                  d={d}
                  fill="none"
                  stroke={isMain ? 'var(--brand)' : s.colour ?? 'var(--text-tertiary)'}
                  strokeWidth={isMain ? 2 : 1.5}
                  strokeOpacity={isMain || alone ? 1 : 0.85}
                  strokeDasharray={s.dashed ? '4 4' : undefined}
                />
              ))}
              {dots.map((p, i) => (
                <circle key={i} cx={p.x} cy={p.y} r={2.5} fill={isMain ? 'var(--brand)' : s.colour ?? 'var(--text-tertiary)'} />
              ))}
              {isMain
                ? (() => {
                    const last = [...pts].reverse().find((p) => p);
                    return last ? <circle cx={last.x} cy={last.y} r={5} fill="var(--brand)" stroke="var(--surface)" strokeWidth={2} /> : null;
                  })()
                : null}
            </g>
          );
        })}
        {placed.map(({ marker, lane }, i) => {
          const mx = x(marker.index);
          const ly = 10 + lane * 26;
          const anchor = mx < 40 ? 'start' : mx > width - 40 ? 'end' : 'middle';
          return (
            <g key={i} className={'a-chart__marker' + (marker.note ? ' a-chart__marker--note' : '')}>
              <title>{marker.label}</title>
              <line x1={mx} x2={mx} y1={ly + 16} y2={top + plotH} />
              <text x={mx} y={ly + 12} textAnchor={anchor}>
                {marker.label}
              </text>
            </g>
          );
        })}
        {hover !== null ? (
          <g className="a-chart__cursor">
            <line x1={x(hover)} x2={x(hover)} y1={top} y2={top + plotH} />
            {series.map((s) => {
              const v = s.values[hover];
              return v === null || v === undefined ? null : <circle key={s.id} cx={x(hover)} cy={y(v)} r={4} />;
            })}
          </g>
        ) : null}
      </svg>
      {hover !== null ? (
        <div className="a-chart__tip" style={{ left: Math.min(x(hover) + 12, width - 212), top: top }}>
          <div className="a-chart__tip-label">{labels[hover]}</div>
          {series.map((s) => (
            <div key={s.id}>
              {s.label}: {s.values[hover] === null || s.values[hover] === undefined ? '–' : format(s.values[hover])}
            </div>
          ))}
          {tip?.(hover)}
        </div>
      ) : null}
    </div>
  );
}

export function Sparkline({ values, width = 150, height = 18, brand, invert = true, label }: { values: (number | null)[]; width?: number; height?: number; brand?: boolean; invert?: boolean; label?: string }) {
  const pts = sparkline_points(values, width, height, invert);
  const { runs } = curve_paths(pts);
  return (
    // Drawn at `width` × `height`; a page that sets another width stretches it (the line keeps its
    // thickness).
    <svg className="a-sparkline" width={width} height={height} viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" role={label ? 'img' : undefined} aria-label={label} aria-hidden={label ? undefined : true}>
      {runs.map((d, i) => (
        <path key={i} d={d} fill="none" strokeWidth={1.5} vectorEffect="non-scaling-stroke" stroke={brand ? 'var(--brand)' : 'var(--text-tertiary)'} />
      ))}
    </svg>
  );
}

export function BarChart({
  values,
  labels,
  height = 160,
  format = (v: number) => String(v),
  label,
  highlight,
}: {
  values: (number | null)[];
  labels: string[];
  height?: number;
  format?: (v: number) => string;
  label: string;
  highlight?: number;
}) {
  const top = Math.max(1, ...values.map((v) => v ?? 0));
  return (
    <div className="a-barchart" role="img" aria-label={label} style={{ height }}>
      {values.map((v, i) => {
        const pct = v === null ? 0 : v === 0 ? 0 : Math.max(2, (v / top) * 100);
        return (
          <div key={i} className={'a-barchart__bar' + (i === highlight ? ' a-barchart__bar--on' : '')} title={v === null ? `${labels[i]}: no data` : `${labels[i]}: ${format(v)}`}>
            <span style={{ height: `${pct}%` }} />
          </div>
        );
      })}
    </div>
  );
}
