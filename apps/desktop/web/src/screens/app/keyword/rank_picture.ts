// The PNG "share" picture of a keyword's rank line, drawn on a canvas; its measures are kept apart
// from the drawing so they can be tested.
export type PictureSize = 'wide' | 'square' | 'tall';
export const PICTURE_SIZES: Record<PictureSize, [number, number]> = { wide: [1600, 1200], square: [1200, 1200], tall: [1080, 1620] };
export const PICTURE_COLOURS = ['#FF5A1F', '#696C74', '#17181B', '#FF9363', '#A4A7AF', '#7A260A'];

export type PictureOptions = { keyword: boolean; country: boolean; numbers: boolean; others: boolean; mark: boolean };
export type PictureInput = {
  size: PictureSize;
  options: PictureOptions;
  app: string;
  icon: HTMLImageElement | null;
  keyword: string;
  country: string;
  labels: string[];
  series: { label: string; values: (number | null)[] }[];
  site: string;
};

// Rank 'low' sits at the top; the scale always spans at least four ranks.
export function picture_scale(ranks: number[]): [number, number] {
  const r = ranks.filter((v) => v > 0);
  if (!r.length) return [1, 5];
  const small = Math.min(...r);
  const low = Math.max(1, small > 4 ? small - 1 : small);
  return [low, Math.max(low + 4, Math.max(...r))];
}

export function grid_ranks(low: number, high: number): number[] {
  return [0, 1, 2, 3, 4].map((i) => Math.round(low + ((high - low) * i) / 4));
}

export function picture_headline(values: (number | null)[]): string | null {
  const r = values.filter((v): v is number => typeof v === 'number' && v > 0);
  if (!r.length) return null;
  if (r.length === 1) return `Number ${r[0]}`;
  return `${r[0]} to ${r[r.length - 1]}`;
}

export function picture_file_name(app: string, keyword: string, show_keyword: boolean): string {
  const name = show_keyword ? `${app} ${keyword}.png` : `${app} rank.png`;
  return name.replace(/[/\\:]/g, '-');
}

export function label_indexes(count: number): number[] {
  const n = Math.max(2, count);
  return [0, Math.round((n - 1) / 3), Math.round((2 * (n - 1)) / 3), n - 1];
}

export function legend_label(label: string): string {
  return label.length > 22 ? label.slice(0, 21) + '…' : label;
}

export const MARK_CELLS: [number, number][] = [
  [0, 2],
  [1, 2],
  [1, 1],
  [2, 1],
  [2, 0],
];

const FONT = "'Hanken Grotesk Variable', system-ui, sans-serif";

function cut(ctx: CanvasRenderingContext2D, text: string, width: number): string {
  if (ctx.measureText(text).width <= width) return text;
  let t = text;
  while (t.length > 0 && ctx.measureText(t + '…').width > width) t = t.slice(0, -1);
  return t + '…';
}

function round_rect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export function draw_rank_picture(canvas: HTMLCanvasElement, p: PictureInput): void {
  const [width, height] = PICTURE_SIZES[p.size];
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const font = (px: number, w: number) => `${w} ${px}px ${FONT}`;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, width, height);
  // Icon.
  ctx.save();
  round_rect(ctx, 80, 84, 108, 108, 25);
  ctx.clip();
  if (p.icon) ctx.drawImage(p.icon, 80, 84, 108, 108);
  else {
    ctx.fillStyle = '#EFEFF1';
    ctx.fillRect(80, 84, 108, 108);
    ctx.fillStyle = '#696C74';
    ctx.font = font(50, 620);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText((p.app[0] ?? '').toUpperCase(), 134, 156);
  }
  ctx.restore();
  ctx.textBaseline = 'alphabetic';
  const first = p.series[0]?.values ?? [];
  const headline = p.options.numbers ? picture_headline(first) : null;
  const room = width - 296 - (p.options.numbers ? 380 : 0);
  ctx.textAlign = 'left';
  ctx.fillStyle = '#17181B';
  ctx.font = font(42, 620);
  ctx.fillText(cut(ctx, p.app, room), 216, 130);
  ctx.fillStyle = '#696C74';
  ctx.font = font(32, 450);
  const sub = [p.options.keyword ? p.keyword : 'Rank in the App Store', ...(p.options.country ? [p.country] : [])].join(', ');
  ctx.fillText(cut(ctx, sub, room), 216, 176);
  if (headline) {
    ctx.textAlign = 'right';
    ctx.fillStyle = '#17181B';
    ctx.font = font(62, 620);
    ctx.fillText(headline, width - 80, 136);
    ctx.fillStyle = '#696C74';
    ctx.font = font(30, 450);
    ctx.fillText(`in ${p.labels.length} days`, width - 80, 180);
  }
  const drawn = p.options.others ? p.series : p.series.slice(0, 1);
  const legend = drawn.length > 1;
  const left = 80;
  const right = width - 156;
  const top = 274;
  const bottom = height - 80 - (p.options.mark ? 130 : 60) - (legend ? 60 : 0);
  const [low, high] = picture_scale(drawn.flatMap((s) => s.values.filter((v): v is number => typeof v === 'number')));
  const y = (rank: number) => top + ((rank - low) / (high - low)) * (bottom - top);
  const n = Math.max(2, p.labels.length);
  const x = (i: number) => left + (i / (n - 1)) * (right - left);
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#EFEFF1';
  ctx.font = font(26, 530);
  ctx.fillStyle = '#696C74';
  ctx.textAlign = 'right';
  for (const g of grid_ranks(low, high)) {
    ctx.beginPath();
    ctx.moveTo(left, y(g));
    ctx.lineTo(right, y(g));
    ctx.stroke();
    if (p.options.numbers) ctx.fillText(String(g), width - 80, y(g) + 9);
  }
  const aligns: CanvasTextAlign[] = ['left', 'center', 'center', 'right'];
  label_indexes(p.labels.length).forEach((i, k) => {
    ctx.textAlign = aligns[k];
    ctx.fillText(p.labels[i] ?? '', x(i), bottom + 54);
  });
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  for (let s = drawn.length - 1; s >= 0; s--) {
    ctx.strokeStyle = PICTURE_COLOURS[s % PICTURE_COLOURS.length];
    ctx.lineWidth = s === 0 ? 7 : 4;
    ctx.beginPath();
    let pen = false;
    drawn[s].values.forEach((v, i) => {
      if (!v) {
        pen = false;
        return;
      }
      if (pen) ctx.lineTo(x(i), y(v));
      else ctx.moveTo(x(i), y(v));
      pen = true;
    });
    ctx.stroke();
  }
  const lastAt = first.map((v, i) => (v ? i : -1)).filter((i) => i >= 0).pop();
  if (lastAt !== undefined && drawn.length) {
    ctx.beginPath();
    ctx.arc(x(lastAt), y(first[lastAt]!), 14, 0, Math.PI * 2);
    ctx.fillStyle = '#FF5A1F';
    ctx.fill();
    ctx.lineWidth = 5;
    ctx.strokeStyle = '#fff';
    ctx.stroke();
  }
  if (legend) {
    let lx = 80;
    const ly = bottom + 100;
    ctx.font = font(26, 530);
    ctx.textAlign = 'left';
    drawn.forEach((s, i) => {
      ctx.fillStyle = PICTURE_COLOURS[i % PICTURE_COLOURS.length];
      round_rect(ctx, lx, ly - 8, 34, 8, 4);
      ctx.fill();
      const label = legend_label(s.label);
      ctx.fillStyle = '#17181B';
      ctx.fillText(label, lx + 46, ly);
      lx += 46 + ctx.measureText(label).width + 40;
    });
  }
  if (p.options.mark) {
    for (const [c, r] of MARK_CELLS) {
      ctx.fillStyle = r === 0 ? '#FF5A1F' : '#17181B';
      round_rect(ctx, 80 + 16 * c, height - 126 + 16 * r, 13, 13, 4);
      ctx.fill();
    }
    ctx.fillStyle = '#696C74';
    ctx.font = font(28, 450);
    ctx.textAlign = 'left';
    ctx.fillText(p.site, 144, height - 88);
  }
}

export function picture_blob(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('The picture could not be made.'))), 'image/png'));
}
