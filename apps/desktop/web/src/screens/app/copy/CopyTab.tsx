// The drafts tab: the store texts of a product per store and language, measured as they are
// typed against the store's limits and the tracked keywords, with the versions kept.
import { useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import type { Answer, Product } from '../../../frame/answer_schemas';
import { useNavigate, useProductView } from '../../../frame/context';
import { call_engine } from '../../../frame/bridge';
import { engine_key, run_action, useEngineQuery } from '../../../frame/query';
import { rank_value } from '../../../frame/helpers';
import { useSettled } from '../../../frame/settled';
import { Button } from '../../../kit/Button';
import { BrandIcon, Icon } from '../../../kit/Icon';
import { Select } from '../../../kit/Select';
import { Segmented } from '../../../kit/forms';
import { Meter } from '../../../kit/small';
import { show_toast } from '../../../kit/Toasts';
import { relative_day } from '../../../kit/fmt';
import { store_length } from '../../../kit/text_units';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, LoadError, TableSkeleton } from '../../../parts/small';
import { useStorePage, WordSuggestions } from '../store_page/StoreParts';
import type { StoreKey } from '../store_page/page_rules';
import type { KeywordRow } from '../keywords/keyword_rules';
import {
  COPY_FIELDS,
  DEFAULT_LANGUAGE,
  DRAFT_LANGUAGES,
  PAGE_COUNTERPART,
  STORE_NAMES,
  ai_question,
  check_country,
  code_points,
  copy_all_text,
  fields_from_page,
  missing_words,
  suggestions_for,
  twice_note,
  version_author,
  words_they_use,
  type CopyField,
  type Version,
} from './copy_rules';
import './copy.css';

// The check's answer with the fields it was asked about.
type CheckAnswer = Answer<'copy.check'> & { sent?: Fields };
type Side = Answer<'sides'>[number];
type Fields = Record<string, string>;

const LANGUAGE_OPTIONS = DRAFT_LANGUAGES.map((l) => ({ value: l.code, label: l.label, flag: l.flag }));

export function CopyTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const released = !!(product.ios ?? product.play);
  const [chosenStore, setChosenStore] = useState<StoreKey>('ios');
  const [lang, setLang] = useState(DEFAULT_LANGUAGE);
  const [saveTick, setSaveTick] = useState(0);
  const forms = useRef(new Map<StoreKey, Fields>());
  const stores: StoreKey[] = released ? view.stores : [chosenStore];
  const copyAll = () => {
    const text = copy_all_text(stores.map((s) => ({ store: s, fields: forms.current.get(s) ?? {} })));
    void navigator.clipboard?.writeText(text).catch(() => {});
    show_toast({ text: 'All fields copied', icon: 'copy' });
  };
  return (
    <ProductPage
      product={product}
      tab="copy"
      noCountry
      right={
        <>
          {released ? null : (
            <Select
              label="Store"
              value={chosenStore}
              onChange={(v) => setChosenStore(v as StoreKey)}
              options={[
                { value: 'ios', label: 'App Store' },
                { value: 'play', label: 'Google Play' },
              ]}
              width={200}
            />
          )}
          <Select label="Language" value={lang} onChange={setLang} options={LANGUAGE_OPTIONS} search="Search languages" width={280} />
          <Button icon="copy" onClick={copyAll}>
            Copy all
          </Button>
          <Button kind="main" icon="floppy-disk" onClick={() => setSaveTick((t) => t + 1)}>
            Save
          </Button>
        </>
      }
    >
      <div className={'c-forms' + (stores.length > 1 ? ' c-forms--two' : '')}>
        {stores.map((s) => (
          <DraftForm
            key={`${s}-${lang}`}
            product={product}
            store={s}
            lang={lang}
            two={stores.length > 1}
            saveTick={saveTick}
            onFields={(f) => forms.current.set(s, f)}
          />
        ))}
      </div>
    </ProductPage>
  );
}

function DraftForm({ product, store, lang, two, saveTick, onFields }: { product: Product; store: StoreKey; lang: string; two: boolean; saveTick: number; onFields: (f: Fields) => void }) {
  const app = store === 'ios' ? product.ios : product.play;
  const country = check_country(lang, product.countries);
  const draft = useEngineQuery('draft', { product: product.id, store, lang }, { staleTime: 0 });
  const page = useStorePage(app, country);
  const keywords = useEngineQuery('keywords', { product: product.id, country });
  const [fields, setFields] = useState<Fields | null>(null);
  const [edited, setEdited] = useState(0);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [focused, setFocused] = useState(store === 'ios' ? 'subtitle' : 'short');
  const [help, setHelp] = useState('field');

  // The fields start from the draft, or from the store page while there is no draft yet.
  useEffect(() => {
    if (fields !== null || !draft.data) return;
    const kept = draft.data.draft.fields ?? {};
    if (Object.values(kept).some((t) => t !== '')) setFields(kept);
    else if (!app || page.isError || (page.isFetched && !page.isPlaceholderData)) setFields(fields_from_page(store, page.data?.info));
  }, [fields, draft.data, app, page.isError, page.isFetched, page.isPlaceholderData, page.data, store]);
  useEffect(() => {
    if (fields) onFields(fields);
  }, [fields, onFields]);

  const save = (keep: boolean) => {
    if (!fields) return;
    void run_action(
      'draft.save',
      { product: product.id, store, lang, fields, ...(keep ? { keep: true } : {}) },
      { refresh: keep ? ['draft'] : [], onDone: (a) => setSavedAt(a.savedAt) },
    );
  };
  // The saves follow the edits and the header's button (`saveTick`), not every new field value.
  const save_now = useEffectEvent(save);
  // Typing is kept 800 ms after the last change, without a version.
  useEffect(() => {
    if (!edited) return;
    const t = setTimeout(() => save_now(false), 800);
    return () => clearTimeout(t);
  }, [edited]);
  const firstTick = useRef(saveTick);
  useEffect(() => {
    if (saveTick !== firstTick.current) save_now(true);
  }, [saveTick]);

  const tracked = useMemo(() => {
    const rows = (keywords.data?.rows ?? []).filter((r) => r.country === country);
    const seen = new Map<string, KeywordRow>();
    for (const r of rows) if (!seen.has(r.text)) seen.set(r.text, r);
    return seen;
  }, [keywords.data, country]);
  const checked = useSettled(fields, 200);
  const check = useQuery<CheckAnswer, Error>({
    queryKey: engine_key('copy.check', { store, fields: checked, tracked: [...tracked.keys()] }),
    queryFn: async () => ({ ...(await call_engine('copy.check', { store, fields: checked ?? {}, tracked: [...tracked.keys()] })), sent: checked ?? {} }),
    enabled: checked !== null,
    placeholderData: keepPreviousData,
  });

  if (draft.isError) return <LoadError error={draft.error} again={() => void draft.refetch()} />;
  if (fields === null) return <TableSkeleton rows={6} label="Reading the draft" />;

  const set = (id: string, text: string) => {
    setFields((f) => ({ ...(f ?? {}), [id]: text }));
    setEdited((n) => n + 1);
  };
  const when = savedAt ?? draft.data?.draft.savedAt ?? null;
  const versions = draft.data?.versions ?? [];
  const focusedField = COPY_FIELDS[store].find((f) => f.id === focused) ?? COPY_FIELDS[store][0];
  const form = (
    <section className="c-form" aria-label={`${STORE_NAMES[store]} draft`}>
      <p className="c-form__head">
        {two ? (
          <span className="c-form__store">
            <BrandIcon name={store === 'ios' ? 'app-store' : 'google-play'} size={15} /> {STORE_NAMES[store]}
          </span>
        ) : null}
        <span className="a-muted">
          {when ? `Saved ${relative_day(when, new Date(), true)}. ` : app ? 'Starts with the text in the store. ' : ''}
          Nothing is sent to the store.
        </span>
      </p>
      <div className="c-fields">
        {COPY_FIELDS[store].map((f) => (
          <DraftField
            key={f.id}
            field={f}
            value={fields[f.id] ?? ''}
            length={(check.data?.sent?.[f.id] ?? '') === (fields[f.id] ?? '') ? check.data?.fields.find((x) => x.id === f.id)?.length : undefined}
            note={store === 'ios' ? twice_note(f.id, check.data?.repeats ?? []) : null}
            lang={lang}
            rows={f.lines && two && f.lines > 6 ? 8 : f.lines}
            half={!two && !!f.half}
            onChange={(t) => set(f.id, t)}
            onFocus={() => setFocused(f.id)}
          />
        ))}
      </div>
      {store === 'play' ? <p className="a-muted">Google Play has no keyword field, so your words go into these.</p> : null}
    </section>
  );
  if (two)
    return (
      <div className="c-column">
        {form}
        <CoverageSummary check={check.data} tracked={tracked} />
      </div>
    );
  return (
    <div className="c-one">
      {form}
      <aside className="c-side" aria-label="Help">
        <Segmented
          label="Help"
          value={help}
          onChange={setHelp}
          items={[
            { id: 'field', label: focusedField.label },
            { id: 'covered', label: 'Keywords covered' },
            { id: 'versions', label: 'Versions', count: versions.length },
          ]}
        />
        {help === 'field' ? (
          <FieldHelp product={product} store={store} field={focusedField} fields={fields} versions={versions} country={country} onUse={(id, text) => set(id, text)} />
        ) : help === 'covered' ? (
          <CoveredList store={store} check={check.data} tracked={tracked} fields={fields} />
        ) : (
          <VersionList store={store} versions={versions} onUse={(f) => {
            setFields({ ...f });
            setEdited((n) => n + 1);
          }} />
        )}
      </aside>
    </div>
  );
}

function DraftField({
  field,
  value,
  length,
  note,
  lang,
  rows,
  half,
  onChange,
  onFocus,
}: {
  field: CopyField;
  value: string;
  length: number | undefined;
  note: string | null;
  lang: string;
  rows?: number;
  half: boolean;
  onChange: (t: string) => void;
  onFocus: () => void;
}) {
  const id = `draft-${field.id}`;
  // The engine's length when its check was of this very text, else the UI's own count (UTF-16
  // units, as the engine counts), so a slow check never shows the length of an older text.
  const n = length ?? store_length(value);
  const over = n > field.max;
  const common = {
    id,
    value,
    lang,
    spellCheck: true,
    'aria-invalid': over || undefined,
    'aria-describedby': `${id}-count` + (note ? ` ${id}-note` : ''),
    onChange: (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => onChange(e.target.value),
    onFocus,
  };
  return (
    <div className={'c-field' + (half ? ' c-field--half' : '') + (over ? ' c-field--over' : '')}>
      <div className="c-field__top">
        <label htmlFor={id}>{field.label}</label>
        <span id={`${id}-count`} className={over ? 'c-field__count c-field__count--over' : 'c-field__count'}>
          {n} of {field.max}
        </span>
      </div>
      {rows ? <textarea className="a-textarea" rows={rows} {...common} /> : <div className="a-input a-input--md"><input type="text" {...common} /></div>}
      {note ? (
        <div id={`${id}-note`} className="c-field__note">
          {note}
        </div>
      ) : null}
    </div>
  );
}

function CoverageSummary({ check, tracked }: { check: CheckAnswer | undefined; tracked: Map<string, KeywordRow> }) {
  if (!check) return null;
  const total = check.covered.length + check.missing.length;
  return (
    <section className="c-coverage">
      <h3 className="t-h5">
        {check.covered.length} of {total} keywords covered
      </h3>
      {check.missing.length ? (
        <>
          <p className="a-muted">Not covered yet</p>
          <ul className="c-list">
            {check.missing.map((k) => (
              <li key={k}>
                <span>{k}</span>
                <Popularity row={tracked.get(k)} />
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </section>
  );
}

function Popularity({ row }: { row: KeywordRow | undefined }) {
  const p = row?.popularity;
  return p?.state === 'known' && typeof p.value === 'number' ? <Meter value={p.value} /> : <span>–</span>;
}

const by_popularity = (tracked: Map<string, KeywordRow>) => (a: string, b: string) => {
  const v = (k: string) => {
    const p = tracked.get(k)?.popularity;
    return p?.state === 'known' && typeof p.value === 'number' ? p.value : -1;
  };
  return v(b) - v(a);
};

function CoveredList({ store, check, tracked, fields }: { store: StoreKey; check: CheckAnswer | undefined; tracked: Map<string, KeywordRow>; fields: Fields }) {
  if (tracked.size === 0) return <p className="a-muted">Add keywords to this app and they are compared with your text here.</p>;
  if (!check) return <TableSkeleton rows={4} label="Checking the text" />;
  const order = by_popularity(tracked);
  const lines = [...check.missing.map((k) => [k, false] as const).sort((a, b) => order(a[0], b[0])), ...check.covered.map((k) => [k, true] as const).sort((a, b) => order(a[0], b[0]))];
  return (
    <section className="c-covered">
      <div className="c-covered__head">
        <h3 className="t-h5">
          {check.covered.length} of {check.covered.length + check.missing.length} keywords covered
        </h3>
        <span className="a-muted">Popularity</span>
        <span className="a-muted">Rank now</span>
      </div>
      <p className="a-muted">{store === 'ios' ? 'By the words in your name, subtitle and keyword field' : 'By the words in your three texts'}</p>
      <ul className="c-list">
        {lines.map(([k, covered]) => {
          const row = tracked.get(k);
          const rank = row ? rank_value(row.rank) : undefined;
          return (
            <li key={k} className="c-covered__line">
              <Icon name={covered ? 'check' : 'x'} size={14} label={covered ? 'Covered' : 'Not covered'} />
              <span className="c-covered__text">
                {k}
                {covered ? null : <small className="a-muted"> Missing: {missing_words(k, store, fields)}</small>}
              </span>
              <Popularity row={row} />
              <span>{rank ?? '–'}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function FieldHelp({
  product,
  store,
  field,
  fields,
  versions,
  country,
  onUse,
}: {
  product: Product;
  store: StoreKey;
  field: CopyField;
  fields: Fields;
  versions: Version[];
  country: string;
  onUse: (id: string, text: string) => void;
}) {
  const navigate = useNavigate();
  const sides = useEngineQuery('sides', { product: product.id, country });
  const suggestions = suggestions_for(versions, field.id);
  const rivals = (sides.data ?? []).filter((s) => s.rivalId !== null);
  const pageOf = (s: Side) => (store === 'ios' ? s.page : s.play)?.info;
  const counterpart = PAGE_COUNTERPART[field.id];
  const rivalName = (s: Side) => product.rivals.find((r) => String(r.id) === String(s.rivalId))?.name ?? s.app.name;
  const theirWords = words_they_use(rivals.map(pageOf), fields);
  return (
    <div className="c-help">
      <section>
        <div className="c-help__row">
          <h3 className="t-h5">From your AI</h3>
          <Button
            size="sm"
            icon="copy"
            onClick={() => {
              void navigator.clipboard?.writeText(ai_question(store, product.name, field)).catch(() => {});
              show_toast({ text: 'Question copied. Paste it to your AI.', icon: 'copy' });
            }}
          >
            Copy a question
          </Button>
        </div>
        {suggestions.length === 0 ? (
          <p className="a-muted">
            Velmora writes nothing itself. Connect the AI you already use and its suggestions come here.{' '}
            <button type="button" className="a-link" onClick={() => navigate('/settings/ai')}>
              Connect your AI
            </button>
          </p>
        ) : (
          <ul className="c-list c-suggestions">
            {suggestions.map((v) => {
              const text = v.fields[field.id];
              const used = (fields[field.id] ?? '') === text;
              return (
                <li key={String(v.id)}>
                  <b>{text}</b>
                  {v.reason ? <span>{v.reason}</span> : null}
                  <span className="a-muted">
                    {code_points(text)} of {field.max}, {v.by}
                  </span>
                  <Button
                    size="sm"
                    icon={used ? 'check' : undefined}
                    disabled={used}
                    onClick={() => {
                      onUse(field.id, text);
                      void run_action('draft.mark', { id: v.id, state: 'used' }, { refresh: ['draft'] });
                    }}
                  >
                    {used ? 'Used' : 'Use'}
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </section>
      {store === 'ios' && (field.id === 'name' || field.id === 'subtitle') ? <WordSuggestions text={fields[field.id] ?? ''} country={country} /> : null}
      {counterpart && rivals.length ? (
        <section>
          <h3 className="t-h5">What competitors wrote</h3>
          <ul className="c-list">
            {rivals.map((s) => {
              const text = pageOf(s)?.[counterpart] ?? '';
              return (
                <li key={String(s.rivalId)} className="c-rival-text">
                  <AppIcon app={s.app} size={20} />
                  <span>{rivalName(s)}</span>
                  <span className="c-rival-text__text">{text || '–'}</span>
                  <span className="a-muted">
                    {code_points(text)} of {field.max}
                  </span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
      {theirWords.length ? (
        <section>
          <h3 className="t-h5">Words they use and you do not</h3>
          <ul className="c-chips">
            {theirWords.map(([w, n]) => (
              <li key={w} className="a-tag">
                {w} <small className="a-muted">{n}</small>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}

function VersionList({ store, versions, onUse }: { store: StoreKey; versions: Version[]; onUse: (f: Fields) => void }) {
  if (versions.length === 0)
    return (
      <div className="c-none">
        <h3 className="t-h5">No versions yet</h3>
        <p className="a-muted">Save keeps the text as it is now. Suggestions of your AI show here too.</p>
      </div>
    );
  return (
    <ul className="c-list c-versions">
      {versions.map((v) => (
        <li key={String(v.id)}>
          <div className="c-help__row">
            <span>
              <b>{relative_day(v.at, new Date(), true)}</b> <span className="a-muted">{version_author(v)}</span>
            </span>
            <Button size="sm" kind="ghost" onClick={() => onUse(v.fields)}>
              Use this
            </Button>
          </div>
          {COPY_FIELDS[store]
            .filter((f) => (v.fields[f.id] ?? '') !== '')
            .slice(0, 3)
            .map((f) => (
              <div key={f.id} className="c-version__field">
                <span className="a-muted">{f.label}</span> {v.fields[f.id]}
              </div>
            ))}
        </li>
      ))}
    </ul>
  );
}

