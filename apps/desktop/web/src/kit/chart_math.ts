// The measures of the line chart and sparkline, kept apart from the drawing so they can be tested.
export type Series = { id: string; values: (number | null)[]; label: string; main?: boolean; colour?: string; dashed?: boolean };
export type Marker = { index: number; label: string; icon?: string; note?: boolean };

export function value_range(series: Series[], invert: boolean, min?: number, max?: number): [number, number] {
  const values = series.flatMap((s) => s.values.filter((v): v is number => v !== null && v !== undefined));
  let low = min ?? (values.length ? Math.min(...values) : 0);
  let high = max ?? (values.length ? Math.max(...values) : 1);
  if (invert) {
    low = Math.max(1, low);
    if (high - low < 3) high = low + 3;
  } else if (high === low) {
    high = low + 1;
    if (low > 0) low = low - 1;
  }
  return [low, high];
}

export function grid_levels(low: number, high: number, invert: boolean): number[] {
  const levels: number[] = [];
  for (let k = 0; k <= 3; k++) {
    const v = invert ? Math.round(low + ((high - low) * k) / 3) : high - ((high - low) * k) / 3;
    if (!levels.includes(v)) levels.push(v);
  }
  return levels;
}

export function marker_lanes(markers: Marker[], x: (i: number) => number): { lanes: number; placed: { marker: Marker; lane: number }[] } {
  const sorted = [...markers].sort((a, b) => a.index - b.index);
  const laneEnds: number[] = [];
  const placed: { marker: Marker; lane: number }[] = [];
  for (const m of sorted) {
    const px = x(m.index);
    const room = Math.min(110, 3 * m.label.length + 18);
    let lane = laneEnds.findIndex((end) => end < px - room);
    if (lane < 0) {
      if (laneEnds.length < 3) {
        lane = laneEnds.length;
        laneEnds.push(px);
      } else lane = 2;
    }
    laneEnds[lane] = px;
    placed.push({ marker: m, lane });
  }
  return { lanes: laneEnds.length, placed };
}

export function label_step(n: number, plotWidth: number): number {
  return Math.max(1, Math.ceil(n / Math.max(2, Math.floor(plotWidth / 110))));
}

export function shown_labels(n: number, plotWidth: number): number[] {
  const step = label_step(n, plotWidth);
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    if (i === n - 1 || (i % step === 0 && (i === 0 || i < n - step / 2))) out.push(i);
  }
  return out;
}

export type Point = { x: number; y: number };

// Smooth curves through the points, broken at missing values: each segment is a cubic curve with both
// control points at the horizontal middle.
export function curve_paths(points: (Point | null)[]): { runs: string[]; dots: Point[] } {
  const runs: string[] = [];
  const dots: Point[] = [];
  let run: Point[] = [];
  const flush = () => {
    if (run.length === 1) dots.push(run[0]);
    else if (run.length > 1) {
      let d = `M${run[0].x.toFixed(2)},${run[0].y.toFixed(2)}`;
      for (let i = 1; i < run.length; i++) {
        const p = run[i - 1];
        const q = run[i];
        const mx = ((p.x + q.x) / 2).toFixed(2);
        d += ` C${mx},${p.y.toFixed(2)} ${mx},${q.y.toFixed(2)} ${q.x.toFixed(2)},${q.y.toFixed(2)}`;
      }
      runs.push(d);
    }
    run = [];
  };
  for (const p of points) {
    if (p) run.push(p);
    else flush();
  }
  flush();
  return { runs, dots };
}

// A value that is not a finite number (a day without a rank) leaves a gap in the line.
export function sparkline_points(values: (number | null)[], width: number, height: number, invert: boolean): (Point | null)[] {
  if (values.length < 2) return [];
  const known = values.filter((v): v is number => Number.isFinite(v));
  if (known.length === 0) return [];
  const low = Math.min(...known);
  const high = Math.max(Math.max(...known), low + 1);
  return values.map((v, i) =>
    v !== null && Number.isFinite(v)
      ? {
          x: (i / (values.length - 1)) * width,
          y: 1 + ((invert ? v - low : high - v) / (high - low)) * (height - 2),
        }
      : null,
  );
}
