// The competitors' view of the Reviews tab: review topics against the product's and its
// competitors' apps, own topics, and a reader for the reviews behind each number.
import { useMemo, useState, type ReactNode } from 'react';
import type { Product } from '../../../frame/answer_schemas';
import { call_engine, shell_api } from '../../../frame/bridge';
import { run_action, useEngineQuery, show_error } from '../../../frame/query';
import { useCountries, useNavigate, useProductView } from '../../../frame/context';
import { Button, IconButton } from '../../../kit/Button';
import { useBusy } from '../../../kit/busy';
import { Select } from '../../../kit/Select';
import { Dialog } from '../../../kit/Dialog';
import { Menu } from '../../../kit/Menu';
import { Checkbox, TextInput } from '../../../kit/forms';
import { Bar, Callout, EmptyState } from '../../../kit/small';
import { fmt } from '../../../kit/fmt';
import { show_toast } from '../../../kit/Toasts';
import { AI_SITES } from '../../../parts/ai';
import { useExportRequest } from '../../../layout/commands';
import { AppIcon, LoadError, TableSkeleton } from '../../../parts/small';
import { ProductPage } from '../../../parts/ProductPage';
import { ReviewCard } from './ReviewList';
import {
  MATRIX_HOW_MANY,
  MATRIX_STARS,
  language_name,
  largest_shares,
  low_text,
  matrix_apps,
  matrix_csv,
  own_topic_number,
  reader_description,
  reader_prompt,
  reader_share,
  review_csv,
  reviews_count,
  share_text,
  topic_file,
  topic_rows,
  topic_share,
  type MatrixApp,
  type TopicTable,
} from './review_rules';
import { file_safe } from '../../../parts/csv';

const READ_AGAIN_MS = 4000;
const READ_FOR_MS = 90_000;

export type MatrixFilter = { stars: number[]; lang: string; newest: number | null; country: string | null };

function AddTopicDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [name, setName] = useState('');
  const [words, setWords] = useState('');
  const [busy, during] = useBusy();
  const ready = name.trim() !== '' && words.trim() !== '';
  const add = async () => {
    const done = await during(() => run_action('topic.add', { name: name.trim(), words }, { refresh: ['topics', 'app.reviews'], done: 'Topic added' }));
    if (done !== undefined) {
      setName('');
      setWords('');
      onClose();
    }
  };
  return (
    <Dialog
      open={open}
      onClose={onClose}
      width={520}
      title="Add a topic"
      description="Reviews with any of the words are counted under it."
      footer={
        <>
          <Button kind="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button kind="main" disabled={!ready} loading={busy} onClick={() => void add()}>
            Add topic
          </Button>
        </>
      }
    >
      <TextInput label="Name" value={name} maxLength={60} placeholder="Apple Watch" onChange={(e) => setName(e.target.value)} />
      <TextInput
        label="Words"
        value={words}
        maxLength={600}
        placeholder="apple watch, complication, wrist"
        hint="Separate them with commas. A word also finds its endings: “widget” finds “widgets”."
        onChange={(e) => setWords(e.target.value)}
      />
    </Dialog>
  );
}

type Reading = { app: MatrixApp; topic: TopicTable['topics'][number]; count: number; low: number };

function TopicReader({ reading, filter, onClose }: { reading: Reading; filter: MatrixFilter; onClose: () => void }) {
  const [allowed, setAllowed] = useState(false);
  const { app, topic, count, low } = reading;
  const args = { app: app.app.id, filter: { ...filter, topic: topic.id, sort: 'new', offset: 0, limit: 200 } };
  const answer = useEngineQuery('app.reviews', args);
  const rows = answer.data?.rows ?? [];
  const ask = async (site: (typeof AI_SITES)[number]) => {
    const { copied, linked } = reader_prompt(app.name, topic.name, rows);
    try {
      await navigator.clipboard?.writeText(copied);
    } catch {
      /* the link carries the text too */
    }
    await shell_api.open(`${site.url}?q=${encodeURIComponent(linked)}`).catch(() => {});
    show_toast({ text: 'The reviews are copied too', icon: 'copy' });
  };
  const save = async () => {
    try {
      await shell_api.saveText(topic_file(app.name, topic.name), review_csv(app.name, rows));
    } catch (e) {
      show_error(e);
    }
  };
  let body: ReactNode;
  if (answer.error) body = <LoadError error={answer.error} again={() => void answer.refetch()} />;
  else if (!answer.data) body = <TableSkeleton rows={4} label="Loading reviews" />;
  else if (rows.length === 0) body = <p className="rv-reader__none">Nothing to read.</p>;
  else body = rows.map((r) => <ReviewCard key={String(r.id)} row={r} short />);
  return (
    <Dialog
      open
      side
      width={560}
      onClose={onClose}
      title={topic.name}
      description={reader_description(app.name, filter.stars, filter.lang)}
      footer={
        <div className="rv-reader__foot">
          <Checkbox checked={allowed} onChange={setAllowed} label="Public reviews may go to that website" />
          <Menu
            label="Ask your AI"
            items={AI_SITES.map((s) => ({ label: s.name, brand: s.brand, onSelect: () => void ask(s) }))}
            trigger={
              <Button icon="sparkle" iconRight="caret-down" disabled={!allowed || rows.length === 0}>
                {`Ask your AI about these ${fmt.n(rows.length)}`}
              </Button>
            }
          />
          <Button icon="export" onClick={() => void save()} disabled={rows.length === 0}>
            Export
          </Button>
        </div>
      }
    >
      <div className="rv-reader">
        <p className="rv-reader__share">
          <b>{reader_share(count, low)}</b> {`${fmt.n(count)} of ${fmt.n(low)} reviews`}
        </p>
        {body}
      </div>
    </Dialog>
  );
}

export function TopicMatrix({ product, whose }: { product: Product; whose: ReactNode }) {
  const view = useProductView(product);
  const countries = useCountries();
  const navigate = useNavigate();
  const apps = useMemo(() => matrix_apps(product, view.stores), [product, view.stores]);
  const [country, setCountry] = useState('all');
  const [stars, setStars] = useState('12');
  const [lang, setLang] = useState('en');
  const [howMany, setHowMany] = useState('1000');
  const [readUntil, setReadUntil] = useState(0);
  const [adding, setAdding] = useState(false);
  const [reading, setReading] = useState<Reading | null>(null);
  const langs = useEngineQuery('topics.langs', {});
  const langList = langs.data?.length ? langs.data : ['en'];
  const chosenStars = MATRIX_STARS.find((s) => s.value === stars)!.stars;
  const filter: MatrixFilter = {
    stars: chosenStars,
    lang,
    newest: MATRIX_HOW_MANY.find((h) => h.value === howMany)!.newest,
    country: country === 'all' ? null : country,
  };
  const table = useEngineQuery(
    'topics',
    { apps: apps.map((a) => a.app.id), filter },
    { keepPrevious: true, enabled: apps.length > 0, refetchInterval: () => (Date.now() < readUntil ? READ_AGAIN_MS : false) },
  );
  const good = chosenStars[0] === 4;
  const chooseCountry = async (code: string) => {
    setCountry(code);
    if (code === 'all') return;
    const ios = apps.filter((a) => a.app.store === 'ios');
    await Promise.all(ios.map((a) => call_engine('app.readReviews', { app: a.app.id, country: code }).catch(() => null)));
    setReadUntil(Date.now() + READ_FOR_MS);
    void table.refetch();
  };
  const exportTable = async () => {
    if (!table.data) return;
    try {
      await shell_api.saveText(file_safe(`${product.name} complaints`) + '.csv', matrix_csv(table.data, apps.map((a) => a.name)));
    } catch (e) {
      show_error(e);
    }
  };
  useExportRequest(() => void exportTable());
  const countryOptions = [
    { value: 'all', label: 'All countries' },
    ...product.countries.map((c) => ({ value: c, label: countries.name(c), flag: c, group: 'Tracking' })),
    ...countries.all.filter((c) => !product.countries.includes(c.code)).map((c) => ({ value: c.code, label: c.name, flag: c.code, group: 'Read once' })),
  ];
  const right = (
    <>
      <Button kind="ghost" icon="export" onClick={() => void exportTable()} disabled={!table.data}>
        Export
      </Button>
      <Button kind="main" icon="plus" onClick={() => setAdding(true)}>
        Add a topic
      </Button>
    </>
  );
  const data = table.data;
  let body: ReactNode;
  if (table.error && !data) body = <LoadError error={table.error} again={() => void table.refetch()} />;
  else if (!data) body = <TableSkeleton label="Loading topics" />;
  else {
    const rows = topic_rows(data);
    const lows = data.apps.map((a) => a.low);
    body = (
      <>
        <div className="rv-matrix__scroll">
          <table className="rv-matrix">
            <thead>
              <tr>
                <th scope="col" className="rv-matrix__corner">
                  {good ? 'What people write about' : 'What people complain about'}
                </th>
                {data.apps.map((a, i) => {
                  const m = apps[i];
                  const to = m?.rivalId !== null && m?.rivalId !== undefined ? `/app/${product.id}/rival/${m.rivalId}?tab=reviews` : `/app/${product.id}/summary`;
                  return (
                    <th scope="col" key={i} className="rv-matrix__app">
                      <AppIcon app={a.app} size={30} />
                      <button type="button" className="rv-link" onClick={() => navigate(to)}>
                        {m?.name ?? a.app.name}
                      </button>
                      <span className="rv-matrix__low">{low_text(a.low, a.read, good)}</span>
                    </th>
                  );
                })}
              </tr>
            </thead>
            <tbody>
              {rows.map(({ topic, index }) => {
                const counts = data.apps.map((a) => a.counts[index] ?? 0);
                const top = largest_shares(counts, lows);
                const own = own_topic_number(topic.id);
                return (
                  <tr key={topic.id}>
                    <th scope="row" className="rv-matrix__topic">
                      <span className="rv-matrix__name">{topic.name}</span>
                      <span className="rv-matrix__count">{reviews_count(topic.count)}</span>
                      {topic.own && own !== null ? (
                        <IconButton
                          size="sm"
                          icon="trash"
                          label={`Delete the topic ${topic.name}`}
                          onClick={() => void run_action('topic.delete', { id: own }, { refresh: ['topics', 'app.reviews'], done: 'Topic deleted' })}
                        />
                      ) : null}
                    </th>
                    {counts.map((count, i) => {
                      const low = data.apps[i].low;
                      const m = apps[i] ?? { app: data.apps[i].app, name: data.apps[i].app.name, rivalId: null };
                      return (
                        <td key={i} className={top.includes(i) ? 'rv-matrix__cell rv-matrix__cell--top' : 'rv-matrix__cell'}>
                          <button
                            type="button"
                            disabled={count === 0}
                            aria-label={`${topic.name}, ${m.name}: ${count ? share_text(count, low) + ', ' : ''}${fmt.n(count)} of ${fmt.n(low)}`}
                            onClick={() => setReading({ app: m, topic, count, low })}
                          >
                            <b>{share_text(count, low)}</b>
                            <span>{`${fmt.n(count)} of ${fmt.n(low)}`}</span>
                            <Bar value={topic_share(count, low)} brand={top.includes(i)} />
                          </button>
                        </td>
                      );
                    })}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <p className="rv-foot">
          Counted by words, not guessed. Click a number to read its reviews. One review can be about more than one thing. The stores share only reviews with text, country by country, so a new
          app often has few or none.
        </p>
      </>
    );
  }
  return (
    <ProductPage product={product} tab="reviews" noCountry right={right}>
      <div className="rv-tab">
        <div className="rv-toolbar">
          {whose}
          <Select label="Country" size="sm" value={country} search="Search countries" width={280} options={countryOptions} onChange={(c) => void chooseCountry(c)} />
          <Select label="Stars" size="sm" value={stars} options={MATRIX_STARS.map((s) => ({ value: s.value, label: s.label }))} onChange={setStars} width={200} />
          <Select
            label="Language"
            size="sm"
            value={lang}
            options={langList.map((l) => ({ value: l, label: `${language_name(l)} reviews` }))}
            onChange={setLang}
            width={220}
          />
          <Select label="How many" size="sm" value={howMany} options={MATRIX_HOW_MANY.map((h) => ({ value: h.value, label: h.label }))} onChange={setHowMany} width={200} />
        </div>
        {product.rivals.length === 0 ? <Callout icon="users-three" title="Add competitors to compare" text="Their reviews are read once a day, the same as yours." /> : null}
        {data && !data.hasTopics ? (
          <Callout icon="info" title={`No ready topics in ${language_name(lang)}`} text="Add your own with words in that language." />
        ) : null}
        {apps.length === 0 ? <EmptyState icon="chat-circle-text" title="No store page" text="Link a store page to read its reviews." /> : body}
      </div>
      <AddTopicDialog open={adding} onClose={() => setAdding(false)} />
      {reading ? <TopicReader reading={reading} filter={filter} onClose={() => setReading(null)} /> : null}
    </ProductPage>
  );
}
