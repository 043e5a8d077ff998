// The list of one app's written reviews with its filters, cards and numbers; the Reviews tab and
// the competitor page show it.
import { useEffect, useState } from 'react';
import type { StoreApp } from '../../../frame/answer_schemas';
import { call_engine, shell_api } from '../../../frame/bridge';
import { refresh_now, run_action, useEngineQuery, show_error } from '../../../frame/query';
import { useCountries } from '../../../frame/context';
import { useExportRequest } from '../../../layout/commands';
import { Button } from '../../../kit/Button';
import { Select } from '../../../kit/Select';
import { SearchInput } from '../../../kit/forms';
import { Badge, ColumnHeads, EmptyState } from '../../../kit/small';
import { BrandIcon } from '../../../kit/Icon';
import { fmt } from '../../../kit/fmt';
import { LoadError, Stars, TableSkeleton } from '../../../parts/small';
import { StarSpread } from '../ratings/StarSpread';
import {
  EXPORT_LIMIT,
  FIRST_LIMIT,
  MORE_STEP,
  ORDER_CHOICES,
  SEARCH_PAUSE_MS,
  STAR_CHOICES,
  empty_reviews,
  highlight_parts,
  list_start,
  review_csv,
  review_filter,
  reviews_count,
  reviews_file,
  topic_names,
  type ListState,
  type ReviewRow,
} from './review_rules';

export type ReviewListModel = {
  app: StoreApp;
  state: ListState;
  set: (patch: Partial<ListState>) => void;
  // The search text as sent, 250 ms after typing stopped.
  sent: string;
  answer: ReturnType<typeof useEngineQuery<'app.reviews'>>;
  waiting: number;
};

// `enabled` false asks nothing (a page that shows the list on one of its tabs only).
export function useReviewList(app: StoreApp, q?: string, enabled = true): ReviewListModel {
  const [state, setState] = useState<ListState>(() => list_start(q));
  const [sent, setSent] = useState(state.text);
  useEffect(() => {
    if (state.text === sent) return;
    const t = setTimeout(() => setSent(state.text), SEARCH_PAUSE_MS);
    return () => clearTimeout(t);
  }, [state.text, sent]);
  const filter = review_filter({ ...state, text: sent });
  const answer = useEngineQuery('app.reviews', { app: app.id, filter }, { keepPrevious: true, enabled });
  const waiting = useEngineQuery('app.reviewsWaiting', { app: app.id }, { enabled, refetchInterval: (query) => ((query.state.data ?? 0) > 0 ? 5000 : false) });
  return {
    app,
    state,
    // A changed filter starts again from the first rows.
    set: (patch) => setState((s) => ({ ...s, ...patch, limit: patch.limit ?? FIRST_LIMIT })),
    sent,
    answer,
    waiting: Number(waiting.data ?? 0),
  };
}

export async function export_reviews(list: ReviewListModel): Promise<void> {
  try {
    const filter = { ...review_filter({ ...list.state, text: list.sent }), offset: 0, limit: EXPORT_LIMIT };
    const page = await call_engine('app.reviews', { app: list.app.id, filter });
    await shell_api.saveText(reviews_file(list.app.name), review_csv(list.app.name, page.rows));
  } catch (e) {
    show_error(e);
  }
}

export function Highlighted({ text, search }: { text: string; search: string }) {
  return (
    <>
      {highlight_parts(text, search).map((p, i) => (p.hit ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

export function ReviewCard({ row, search = '', short, topics = [] }: { row: ReviewRow; search?: string; short?: boolean; topics?: { id: string; name: string }[] }) {
  const countries = useCountries();
  const names = topic_names(row.topics ?? [], topics);
  return (
    <article className={'rv-card' + (short ? ' rv-card--short' : '')}>
      <header className="rv-card__head">
        <Stars value={row.stars} />
        <h3 className="rv-card__title">
          <Highlighted text={row.title} search={search} />
        </h3>
        {row.isNew ? <Badge tone="brand">New</Badge> : null}
        <span className="rv-card__day">{fmt.day(row.at)}</span>
      </header>
      <p className="rv-card__body" lang={row.lang || undefined}>
        <Highlighted text={row.body} search={search} />
      </p>
      <footer className="rv-card__foot">
        <span>{countries.name(row.country)}</span>
        {row.version ? <span>Version {row.version}</span> : null}
        {!short && names.length ? <span>{names.join(', ')}</span> : null}
      </footer>
    </article>
  );
}

export function ReviewFilterBar({ list }: { list: ReviewListModel }) {
  const { state, set } = list;
  const data = list.answer.data;
  const versions = data?.versions ?? [];
  const topics = data?.topics ?? [];
  return (
    <div className="rv-filters">
      <div className="rv-filters__search">
        <SearchInput value={state.text} onChange={(text) => set({ text })} placeholder="Word in a review" label="Word in a review" />
      </div>
      <Select label="Stars" size="sm" value={state.stars} options={STAR_CHOICES.map((c) => ({ value: c.value, label: c.label }))} onChange={(stars) => set({ stars })} width={200} />
      {versions.length ? (
        <Select
          label="Version"
          size="sm"
          value={state.version}
          options={[{ value: 'all', label: 'All versions' }, ...versions.map((v) => ({ value: v.version, label: v.version }))]}
          onChange={(version) => set({ version })}
          width={200}
        />
      ) : null}
      {topics.length ? (
        <Select
          label="Topic"
          size="sm"
          value={state.topic}
          options={[{ value: 'all', label: 'All topics' }, ...topics.map((t) => ({ value: t.id, label: t.name, hint: fmt.n(t.count) }))]}
          onChange={(topic) => set({ topic })}
          width={240}
        />
      ) : null}
      <Select label="Order" size="sm" value={state.order} options={ORDER_CHOICES.map((c) => ({ value: c.value, label: c.label }))} onChange={(order) => set({ order: order as ListState['order'] })} width={180} />
      {data ? <span className="rv-filters__count">{reviews_count(data.total)}</span> : null}
    </div>
  );
}

export function ReviewCards({ list }: { list: ReviewListModel }) {
  const { answer, state } = list;
  if (answer.error && !answer.data) return <LoadError error={answer.error} again={() => void answer.refetch()} />;
  if (!answer.data) return <TableSkeleton label="Loading reviews" rows={5} />;
  const page = answer.data;
  if (page.rows.length === 0) {
    const empty = empty_reviews({ ...state, text: list.sent }, list.waiting);
    return (
      <EmptyState
        icon="chat-circle-text"
        title={empty.title}
        text={empty.text}
        actions={
          empty.readNow ? (
            <Button
              icon="arrows-clockwise"
              onClick={() =>
                void run_action('app.readReviews', { app: list.app.id, country: state.country }, { refresh: ['app.reviews', 'app.reviewsWaiting'], done: 'Reading them now' })
              }
            >
              Read them now
            </Button>
          ) : undefined
        }
      />
    );
  }
  return (
    <div className="rv-list">
      {page.rows.map((r) => (
        <ReviewCard key={String(r.id)} row={r} search={list.sent} topics={page.topics} />
      ))}
      {page.rows.length < page.total ? (
        <Button kind="ghost" className="rv-more" onClick={() => list.set({ limit: state.limit + MORE_STEP })} loading={answer.isFetching}>
          Show more
        </Button>
      ) : null}
    </div>
  );
}

export function ReviewNumbers({ list, place, notes = true }: { list: ReviewListModel; place: string; notes?: boolean }) {
  const page = list.answer.data;
  if (!page || page.total === 0) return null;
  return (
    <div className="rv-numbers">
      <h2 className="t-h5">Numbers</h2>
      <p className="rv-numbers__total">
        <b>{fmt.n(page.total)}</b> in {place}
      </p>
      {page.average !== null && page.average !== undefined ? (
        <p className="rv-numbers__average">
          <b>{page.average.toFixed(2)}</b> average{page.since ? `, since ${fmt.day(page.since)}` : ''}
        </p>
      ) : null}
      {page.stars ? <StarSpread stars={page.stars} /> : null}
      {page.versions.length ? (
        <table className="rv-versions">
          <caption>By version</caption>
          <ColumnHeads columns={['Version', 'Reviews', 'Average']} />
          <tbody>
            {page.versions.slice(0, 10).map((v) => (
              <tr key={v.version} className={list.state.version === v.version ? 'rv-versions--on' : undefined}>
                <td>
                  <button type="button" onClick={() => list.set({ version: v.version })}>
                    {v.version}
                  </button>
                </td>
                <td>{fmt.n(v.count)}</td>
                <td>{v.average === null || v.average === undefined ? '–' : v.average.toFixed(2)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      {notes ? (
        <ul className="rv-notes">
          <li>
            <BrandIcon name="app-store" size={14} />
            The App Store gives the last 500 written reviews in each country.
          </li>
          <li>
            <BrandIcon name="google-play" size={14} />
            Google Play shows about 20 in each country.
          </li>
          <li>We read them every day and keep every new one, so your list grows.</li>
        </ul>
      ) : null}
    </div>
  );
}

// The whole list in one block, for pages that show a single app's reviews.
export function ReviewList({ list, place }: { list: ReviewListModel; place: string }) {
  return (
    <div className="rv-own">
      <div className="rv-own__main">
        <ReviewFilterBar list={list} />
        <ReviewCards list={list} />
      </div>
      <aside className="rv-own__side" aria-label="Numbers">
        <ReviewNumbers list={list} place={place} />
      </aside>
    </div>
  );
}

// The list's "Country" select (all countries or one of `codes`) and its "Export".
export function ReviewControls({ list, codes }: { list: ReviewListModel; codes: string[] }) {
  const countries = useCountries();
  useExportRequest(() => void export_reviews(list));
  return (
    <>
      <Select
        label="Country"
        value={list.state.country}
        options={[{ value: 'all', label: 'All countries' }, ...codes.map((c) => ({ value: c, label: countries.name(c), flag: c }))]}
        onChange={(country) => list.set({ country })}
        width={240}
      />
      <Button kind="ghost" icon="export" onClick={() => void export_reviews(list)}>
        Export
      </Button>
    </>
  );
}

// Where the list's reviews come from, for its numbers.
export function review_place(list: ReviewListModel, name: (code: string) => string, all = 'all your countries'): string {
  return list.state.country === 'all' ? all : name(list.state.country);
}

export function refresh_reviews(): void {
  refresh_now(['app.reviews', 'app.reviewsWaiting', 'topics']);
}
