// The side panel of one tracked keyword: its rank, a 30-day line, the top apps, other countries,
// longer searches, why the difficulty is what it is, its tags and its note.
import { useEffect, useState } from 'react';
import type { Id } from '../../../frame/types';
import type { Product, QueryInfo, Tag } from '../../../frame/answer_schemas';
import { useEngineQuery, run_action } from '../../../frame/query';
import { useCountries, useNavigate, useProductView } from '../../../frame/context';
import { PLATFORM_LABELS, rank_value, short_app_label } from '../../../frame/helpers';
import { layer_count, dialog_open } from '../../../kit/layers';
import { Button, IconButton } from '../../../kit/Button';
import { LineChart } from '../../../kit/charts';
import { ChangeBadge, Skeleton, TagChip, Bar, Flag } from '../../../kit/small';
import { POINT_RANKS, country_points, type PointsEntry } from '../../research/research_model';
import { TextArea, TextInput } from '../../../kit/forms';
import { Icon } from '../../../kit/Icon';
import { fmt } from '../../../kit/fmt';
import { AppIcon, CountryLabel } from '../../../parts/small';
import { AppHoverCard } from '../../../parts/AppHoverCard';
import type { KeywordRow, RankRecord } from './keyword_rules';

export type KeywordDetail = QueryInfo;

// The words under the big number.
export function rank_words(row: Pick<KeywordRow, 'rank' | 'total'>): string {
  const total = fmt.n(row.total ?? 0);
  if (row.rank?.state === 'ranked') return `of ${total} results`;
  if (row.rank?.state === 'not_in_results') return `Not in ${total} results`;
  if (row.rank?.state === 'failed') return 'Could not check';
  return 'Waiting for its first check';
}

// The other countries by rank, unranked last; the bar's length for a rank out of 200.
export function other_countries(detail: Pick<KeywordDetail, 'country' | 'countries'>) {
  const key = (r: RankRecord | null) => country_rank(r) ?? Infinity;
  return detail.countries.filter((c) => c.country !== detail.country).sort((a, b) => key(a.rank) - key(b.rank));
}
// A country's rank today, when the last check found the app.
export const country_rank = (r: RankRecord | null | undefined): number | null => (r?.state === 'ranked' && r.rank && r.rank > 0 ? r.rank : null);
export function bar_length(rank: number | null | undefined): number {
  const r = rank && rank > 0 ? rank : 0;
  if (!r) return 0.04;
  return Math.max(0.04, 1 - Math.log(r) / Math.log(200));
}

// Placeholder widths of the top-app rows while there is no detail.
export const placeholder_width = (i: number) => 90 + ((37 * i) % 60);

export function TopApps({ product, detail, max, counts }: { product: Product; detail: KeywordDetail | undefined; max: number; counts?: boolean }) {
  const [all, setAll] = useState(false);
  if (!detail)
    return (
      <ol className="k-topapps" aria-label="Top apps">
        {[0, 1, 2, 3, 4].map((i) => (
          <li key={i}>
            <Skeleton width={22} height={22} /> <Skeleton width={placeholder_width(i)} />
          </li>
        ))}
      </ol>
    );
  if (!detail.top.length) return <p className="a-muted">Nothing yet. The first check fills this.</p>;
  const rivals = new Set(product.rivals.flatMap((r) => [r.ios?.id, r.play?.id].filter(Boolean).map(String)));
  const shown = detail.top.slice(0, all ? 50 : max);
  return (
    <>
      <ol className="k-topapps" aria-label="Top apps">
        {shown.map((t) => {
          const own = product.ios && String(product.ios.id) === String(t.app.id);
          const name = short_app_label(t.app.name);
          return (
            <li key={String(t.app.id)} className={own ? 'k-own' : undefined}>
              <span className="k-place">{t.rank}</span>
              <AppHoverCard app={t.app} product={product}>
                <AppIcon app={t.app} size={counts ? 26 : 22} />
              </AppHoverCard>
              <span className="k-name">{counts ? t.app.name : name}</span>
              {counts && typeof t.ratings === 'number' ? <small className="a-muted">{fmt.n(t.ratings)}</small> : null}
              {own ? null : rivals.has(String(t.app.id)) ? (
                <Icon name="check" size={14} label={`${t.app.name} is a competitor`} />
              ) : (
                <IconButton
                  size="sm"
                  icon="plus"
                  label={`Add ${t.app.name} as a competitor`}
                  onClick={() => void run_action('rival.add', { product: product.id, app: t.app.id }, { refresh: ['library', 'sides'], done: `${name} is a competitor now` })}
                />
              )}
            </li>
          );
        })}
      </ol>
      {detail.top.length > max ? (
        <Button size="sm" kind="ghost" onClick={() => setAll(!all)}>
          {all ? 'Show fewer' : `Show ${Math.min(50, detail.top.length)}`}
        </Button>
      ) : null}
    </>
  );
}

export function CountryBars({ product, detail, bars = true }: { product: Product; detail: KeywordDetail; bars?: boolean }) {
  const view = useProductView(product);
  const countries = useCountries();
  const others = other_countries(detail);
  if (!others.length) return null;
  return (
    <section>
      <h3>Other countries</h3>
      <ul className="k-bars">
        {others.map((c) => (
          <li key={c.country}>
            <button type="button" title={`Show ${countries.name(c.country)}`} onClick={() => view.setCountry(c.country)}>
              <CountryLabel code={c.country} />
            </button>
            {bars ? <Bar value={bar_length(country_rank(c.rank))} width={110} /> : null}
            <span>{country_rank(c.rank) ?? '–'}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

// The apps "Across your countries" lists: the first five by points, then the product's App Store
// app and its competitors' wherever they are.
export function compare_entries(entries: PointsEntry[], product: Pick<Product, 'ios' | 'rivals'>): PointsEntry[] {
  const mine = new Set([product.ios?.id, ...product.rivals.map((r) => r.ios?.id)].filter((x) => x !== null && x !== undefined).map(String));
  return entries.filter((e) => e.place <= 5 || mine.has(String(e.app.id)));
}

export function CountryCompare({ product, text, platform }: { product: Product; text: string; platform: string }) {
  const countries = useCountries();
  const q = useEngineQuery('compare', { text, countries: product.countries, platform }, { keepPrevious: true, refetchInterval: (x) => (x.state.data?.some((r) => r.waiting) ? 3000 : false) });
  const rows = (q.data ?? []).filter((r) => product.countries.includes(r.country));
  const { entries, read, maximum } = country_points(rows);
  if (read < 2) return null;
  const readRows = rows.filter((r) => r.detail?.checkedAt != null);
  const own = product.ios ? entries.find((e) => String(e.app.id) === String(product.ios!.id)) : undefined;
  return (
    <section aria-label="Across your countries">
      <h3>Across your countries</h3>
      <p className="a-muted">
        {`${POINT_RANKS} points for first place, 1 for ${POINT_RANKS}th, added up over ${read} countries: ${maximum} at most.` + (read < rows.length ? ` ${read} of ${rows.length} read so far.` : '')}
      </p>
      <ol className="k-compare">
        {compare_entries(entries, product).map((e) => (
          <li key={String(e.app.id)} className={product.ios && String(product.ios.id) === String(e.app.id) ? 'k-own' : undefined}>
            <span className="k-place">{e.place}</span>
            <AppIcon app={e.app} size={22} />
            <span className="k-name">{short_app_label(e.app.name)}</span>
            <span className="k-compare__ranks">
              {readRows.map((r) => (
                <span key={r.country} title={countries.name(r.country)}>
                  <Flag code={r.country} height={11} /> {e.ranks[r.country] ?? '–'}
                </span>
              ))}
            </span>
            <b title={`${e.points} of ${maximum} points`}>{e.points}</b>
          </li>
        ))}
      </ol>
      {product.ios && !own ? <p className="a-muted">{`${short_app_label(product.ios.name)} is not in the first ${POINT_RANKS} in any of them.`}</p> : null}
    </section>
  );
}

function LongerSearches({ product, text, country }: { product: Product; text: string; country: string }) {
  const tail = useEngineQuery('suggest.tail', { product: product.id, country, text });
  const first = tail.data?.[0];
  if (!first) return null;
  return (
    <section>
      <h3>Longer searches</h3>
      <p className="a-muted">{`What Apple suggests when “${text}” is typed whole.`}</p>
      {!first.at ? (
        <p>Asking Apple…</p>
      ) : !first.searches.length ? (
        <p>Apple suggests nothing after it.</p>
      ) : (
        <ol className="k-tail">
          {first.searches.map((s) => (
            <li key={s.text}>
              <span className="k-place">{s.place}</span> <span>{s.text}</span>{' '}
              {s.tracked ? (
                <small className="a-muted">In the table</small>
              ) : (
                <Button
                  size="sm"
                  kind="ghost"
                  icon="plus"
                  onClick={() =>
                    void run_action('keywords.add', { product: product.id, text: s.text, countries: [country] }, { refresh: ['keywords', 'suggest.tail', 'library'], done: 'Added to your keywords' })
                  }
                >
                  Track
                </Button>
              )}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

export function DifficultyCard({ detail }: { detail: KeywordDetail }) {
  const d = detail.difficulty;
  if (!d) return null;
  return (
    <section>
      <h3>{`Why difficulty is ${d.value}`}</h3>
      <dl className="k-facts">
        <dt>From their ratings</dt>
        <dd>{`${Math.round(d.fromRatings)} of 80`}</dd>
        <dt>From their names</dt>
        <dd>{`${Math.round(d.fromNames)} of 20`}</dd>
      </dl>
    </section>
  );
}

// Submitting a name that matches a tag in any case puts that tag on; another name makes a new tag.
export function tag_for_name<T extends Pick<Tag, 'name'>>(tags: T[], name: string): T | undefined {
  const n = name.trim().toLowerCase();
  return tags.find((t) => t.name.toLowerCase() === n);
}

function KeywordTags({ product, row, tags }: { product: Product; row: KeywordRow; tags: Tag[] }) {
  const [name, setName] = useState('');
  const refresh = ['keywords', 'tags'];
  const on = tags.filter((t) => row.tags.some((x) => String(x) === String(t.id)));
  return (
    <section>
      <h3>Tags</h3>
      <div className="k-chips">
        {on.map((t) => (
          <TagChip key={String(t.id)} text={t.name} onRemove={() => void run_action('tag.set', { tag: t.id, ids: [row.id], on: false }, { refresh })} />
        ))}
      </div>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const n = name.trim();
          if (!n) return;
          setName('');
          void (async () => {
            const found = tag_for_name(tags, n);
            const id = found ? found.id : (await run_action('tag.add', { product: product.id, name: n }))?.id;
            if (id !== undefined) await run_action('tag.set', { tag: id, ids: [row.id], on: true }, { refresh });
          })();
        }}
      >
        <TextInput label="Add a tag" list={`k-tags-${row.id}`} value={name} onChange={(e) => setName(e.target.value)} />
        <datalist id={`k-tags-${row.id}`}>
          {tags
            .filter((t) => !on.includes(t))
            .map((t) => (
              <option key={String(t.id)} value={t.name} />
            ))}
        </datalist>
      </form>
    </section>
  );
}

function KeywordNote({ id, note }: { id: Id; note: string }) {
  const [text, setText] = useState(note);
  useEffect(() => setText(note), [note, id]);
  return (
    <section>
      <TextArea
        label="Note"
        maxLength={1000}
        placeholder="Add a note about this keyword"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (text.trim() !== note.trim()) void run_action('keyword.note', { id, note: text.trim() }, { refresh: ['keywords'] });
        }}
      />
    </section>
  );
}

export function KeywordPanel({ product, row, tags, onClose }: { product: Product; row: KeywordRow; tags: Tag[]; onClose: () => void }) {
  const navigate = useNavigate();
  const detail = useEngineQuery('keyword.detail', { query: row.queryId, product: product.id }, { keepPrevious: true });
  const history = useEngineQuery('keyword.history', { query: row.queryId, product: product.id, apps: product.ios ? [product.ios.id] : [], days: 30 }, { keepPrevious: true });
  useEffect(() => {
    const on = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && layer_count() === 0 && !dialog_open()) onClose();
    };
    window.addEventListener('keydown', on);
    return () => window.removeEventListener('keydown', on);
  }, [onClose]);
  const page = `/app/${product.id}/keyword/${row.queryId}`;
  const open_page = () => {
    const go = () => navigate(page);
    const doc = document as Document & { startViewTransition?: (f: () => void) => void };
    if (doc.startViewTransition) doc.startViewTransition(go);
    else go();
  };
  const points = history.data?.series[0]?.points ?? [];
  const has_rank = points.some((p) => typeof p === 'number' && p > 0);
  const labels = history.data ? day_labels(history.data.from, points.length) : [];
  const v = rank_value(row.rank);
  return (
    <div className="k-panel">
      <header className="k-panel__head">
        <h2 style={{ viewTransitionName: 'keyword-name' }}>{row.text}</h2>
        <CountryLabel code={row.country} after={`, ${PLATFORM_LABELS[row.platform] ?? row.platform}`} />
        <IconButton icon="x" label="Close" onClick={onClose} />
      </header>
      <div className="k-big">
        <b>{row.rank?.state === 'ranked' ? v : '–'}</b> <span>{rank_words(row)}</span> {row.change ? <ChangeBadge value={row.change} /> : null}
      </div>
      {history.isPending ? (
        <Skeleton height={146} />
      ) : has_rank ? (
        <button type="button" className="k-chart" title="Open the whole history" onClick={open_page}>
          <LineChart label={`30 days of ${row.text}`} height={170} invert series={[{ id: 'own', label: product.name, main: true, values: points.map((p) => (p && p > 0 ? p : null)) }]} labels={labels} />
        </button>
      ) : row.rank?.state === 'ranked' ? (
        <p className="a-muted">The line starts with tomorrow's check.</p>
      ) : null}
      <Button icon="chart-line-up" onClick={open_page} className="k-wide">
        Whole history
      </Button>
      <section>
        <h3>Top apps</h3>
        <TopApps product={product} detail={detail.data} max={5} />
      </section>
      {detail.data ? <CountryBars product={product} detail={detail.data} /> : null}
      {product.ios && product.countries.length > 1 ? <CountryCompare product={product} text={row.text} platform={row.platform} /> : null}
      <LongerSearches product={product} text={row.text} country={row.country} />
      {detail.data ? <DifficultyCard detail={detail.data} /> : null}
      <KeywordTags product={product} row={row} tags={tags} />
      <KeywordNote id={row.id} note={row.note ?? ''} />
    </div>
  );
}

// Each day from `from` as a short day, the last one "Today".
export function day_labels(from: string, n: number): string[] {
  const [y, m, d] = from.split('-').map(Number);
  const out: string[] = [];
  for (let i = 0; i < n; i++) out.push(fmt.day(new Date(y, m - 1, d + i, 12)));
  if (out.length) out[out.length - 1] = 'Today';
  return out;
}

