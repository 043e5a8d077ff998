import { useMemo, useState } from 'react';
import type { Answer, Product } from '../frame/answer_schemas';
import { useCountries, useLibrary, useProductView } from '../frame/context';
import { call_engine, error_text, shell_api } from '../frame/bridge';
import { refresh_now, run_action, useEngineQuery, show_error } from '../frame/query';
import { useBusy } from '../kit/busy';
import { close_dialog, open_dialog, type DialogRequest } from '../frame/dialog_store';
import { searches_time, today, product_view_of } from '../frame/helpers_view';
import { ui_store } from '../frame/ui_store';
import { Dialog } from '../kit/Dialog';
import { Button } from '../kit/Button';
import { Checkbox, TextArea, TextInput } from '../kit/forms';
import { Select } from '../kit/Select';
import { Flag, Skeleton } from '../kit/small';
import { plural } from '../kit/fmt';
import { show_toast } from '../kit/Toasts';
import { Icon } from '../kit/Icon';
import { WordsInput, add_words, Chip } from './WordsInput';

export function searches_line(n: number): string {
  return `${plural(n, 'search', 'searches')}, ${searches_time(n)}`;
}

export function added_toast(tracked: unknown[], already: unknown[]): string {
  if (tracked.length === 0) return 'Those keywords are already in your list';
  let t = `${plural(tracked.length, 'keyword')} added`;
  if (already.length === 1) t += ', 1 was already there';
  else if (already.length > 1) t += `, ${already.length} were already there`;
  return t;
}


const PLACEHOLDER_WIDTHS = [92, 120, 76, 140, 104, 84, 130, 96];

export function AddKeywordsDialog({ product, start }: { product: Product; start: DialogRequest }) {
  const view = useProductView(product);
  const countries = useCountries();
  const [words, setWords] = useState<string[]>(() => add_words([], start.text ?? ''));
  const [chosen, setChosen] = useState<string[]>(start.countries?.length ? start.countries : [view.country]);
  const [tag, setTag] = useState('none');
  const [newTag, setNewTag] = useState('');
  const [busy, during] = useBusy();
  const tags = useEngineQuery('tags', { product: product.id });
  const starters = useEngineQuery('starters', { product: product.id });
  const last = words[words.length - 1];
  const hints = useEngineQuery('hints', { text: last ?? '', country: chosen[0] ?? view.country }, { enabled: !!last });
  const suggestions = useMemo(() => {
    const out: string[] = [];
    const lower = new Set(words.map((w) => w.toLocaleLowerCase()));
    for (const s of [...(last ? hints.data ?? [] : []), ...(starters.data ?? []).map((x) => x.text)]) {
      if (out.length >= 12) break;
      const l = s.toLocaleLowerCase();
      if (lower.has(l) || out.some((o) => o.toLocaleLowerCase() === l)) continue;
      out.push(s);
    }
    return out;
  }, [hints.data, starters.data, words, last]);
  const loading = suggestions.length === 0 && (starters.isPending || (!!last && hints.isPending));
  const n = words.length * chosen.length;
  const lacking = countries.all.filter((c) => !product.countries.includes(c.code)).map((c) => ({ value: c.code, label: c.name, flag: c.code }));
  const submit = () =>
    during(async () => {
      try {
        const ans = await call_engine('keywords.add', {
          product: product.id,
          text: words.join(','),
          countries: chosen,
          platform: view.platform,
        });
        show_toast({ text: added_toast(ans.tracked ?? [], ans.already ?? []) });
        refresh_now(['keywords', 'library', 'tags']);
        close_dialog();
        if (tag !== 'none' && ans.tracked?.length) {
          let id: number | string = tag;
          if (tag === 'new') id = (await call_engine('tag.add', { product: product.id, name: newTag.trim() })).id;
          await call_engine('tag.set', { tag: id, ids: ans.tracked, on: true });
          refresh_now(['keywords', 'tags']);
        }
      } catch (e) {
        show_error(e);
      }
    });
  const toggle = (c: string) => setChosen((x) => (x.includes(c) ? x.filter((y) => y !== c) : [...x, c]));
  return (
    <Dialog
      open
      onClose={close_dialog}
      title="Add keywords"
      description={product.name}
      width={720}
      footer={
        <>
          <span className="d-foot-hint">
            {plural(words.length, 'keyword')} in {plural(chosen.length, 'country', 'countries')}
            <br />
            {n === 0 ? 'Each keyword is one search in each country' : searches_line(n)}
          </span>
          <Button kind="ghost" icon="file-csv" onClick={() => open_dialog({ what: 'import', product: product.id })}>
            From a file
          </Button>
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" disabled={n === 0 || (tag === 'new' && !newTag.trim())} loading={busy} onClick={() => void submit()}>
            Add keywords
          </Button>
        </>
      }
    >
      <WordsInput words={words} onChange={setWords} label="Keywords" placeholder="Type or paste, separated by commas" autoFocus />
      <div className="d-dialog-section">
        <div className="t-label-sm">Suggestions</div>
        <div className="d-chips">
          {loading ? (
            <div role="status" aria-label="Looking for suggestions" className="d-chips">
              {PLACEHOLDER_WIDTHS.map((w, i) => (
                <Skeleton key={i} width={w} height={30} radius={15} />
              ))}
            </div>
          ) : (
            suggestions.map((s) => (
              <Chip key={s} on={false} onClick={() => setWords((w) => add_words(w, s))}>
                {s}
              </Chip>
            ))
          )}
        </div>
      </div>
      <div className="d-dialog-section">
        <div className="d-dialog-section__head">
          <span className="t-label-sm">Countries</span>
          {product.countries.length > 1 ? (
            <button type="button" className="d-link" onClick={() => setChosen(chosen.length === product.countries.length ? [view.country] : [...product.countries])}>
              {chosen.length === product.countries.length ? `Only ${countries.name(view.country)}` : `Choose all ${product.countries.length}`}
            </button>
          ) : null}
        </div>
        <div className="d-chips">
          {product.countries.map((c) => (
            <Chip key={c} on={chosen.includes(c)} icon={false} onClick={() => toggle(c)}>
              <Flag code={c} /> {countries.name(c)}
            </Chip>
          ))}
          <Select
            label="Add a country"
            placeholder="Another country"
            value={null}
            options={lacking}
            search="Search countries"
            width={260}
            size="sm"
            onChange={(code) =>
              void run_action('product.countries', { id: product.id, add: [code] }, { refresh: ['library'], onDone: () => setChosen((x) => [...x, code]) })
            }
          />
        </div>
      </div>
      <div className="d-dialog-section">
        <div className="t-label-sm">Tag</div>
        <Select
          label="Tag"
          icon="tag"
          value={tag}
          onChange={setTag}
          options={[{ value: 'none', label: 'No tag' }, ...(tags.data ?? []).map((t) => ({ value: String(t.id), label: t.name })), { value: 'new', label: 'New tag', add: true }]}
        />
        {tag === 'new' ? <TextInput label="Name of the tag" value={newTag} onChange={(e) => setNewTag(e.target.value)} /> : null}
      </div>
    </Dialog>
  );
}

export type Columns = Answer<'import.preview'>['columns'];
export const ROLES = [
  { value: 'skip', label: 'Skip' },
  { value: 'keyword', label: 'Keyword' },
  { value: 'country', label: 'Country' },
  { value: 'tags', label: 'Tags' },
  { value: 'note', label: 'Note' },
] as const;

// Giving a column a role takes that role from any other column; "skip" clears the column.
export function assign_role(cols: Columns, column: number, role: string): Columns {
  const next: Columns = { ...cols };
  for (const k of Object.keys(next) as (keyof Columns)[]) if (next[k] === column) next[k] = null;
  if (role !== 'skip') next[role as keyof Columns] = column;
  return next;
}

export function role_of(cols: Columns, column: number): string {
  for (const k of Object.keys(cols) as (keyof Columns)[]) if (cols[k] === column) return k;
  return 'skip';
}

export function ImportDialog({ product: first }: { product: Product }) {
  const lib = useLibrary();
  const [productId, setProductId] = useState(first.id);
  const product = lib.products.find((p) => p.id === productId) ?? first;
  const stored = ui_store((s) => s.country[String(product.id)]);
  const platform = ui_store((s) => s.platform);
  const country = product_view_of(product, { country: stored }).country;
  const [file, setFile] = useState<{ name: string; text: string } | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [columns, setColumns] = useState<Columns | null>(null);
  const [busy, during] = useBusy();
  const preview = useEngineQuery('import.preview', { product: product.id, text: file?.text ?? '', columns, country }, { enabled: !!file, keepPrevious: true, staleTime: 0 });
  const cols = columns ?? preview.data?.columns ?? null;
  const choose = async () => {
    setFileError(null);
    try {
      const f = await shell_api.openCsv();
      if (f) {
        setFile(f);
        setColumns(null);
      }
    } catch (e) {
      setFileError(error_text(e));
    }
  };
  const p = preview.data;
  const ncols = p ? Math.max(p.header.length, ...p.sample.map((r) => r.length), 0) : 0;
  const submit = () =>
    during(async () => {
      await run_action('import.run', { product: product.id, text: file!.text, columns: cols, country, platform }, {
        refresh: ['keywords', 'library', 'tags'],
        done: (a) => (a.added ? `${plural(a.added, 'keyword')} added` : 'Everything in the file was already in your list'),
        onDone: () => close_dialog(),
      });
    });
  const good = p?.good ?? 0;
  return (
    <Dialog
      open
      onClose={close_dialog}
      title="Bring keywords in"
      width={720}
      footer={
        <>
          <span className="d-foot-hint">{good > 0 ? searches_line(good) : 'A CSV file from Astro or any other tool'}</span>
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" icon="plus" disabled={!(good > 0 && cols && cols.keyword !== null)} loading={busy} onClick={() => void submit()}>
            {good > 0 ? `Add ${plural(good, 'keyword')}` : 'Add keywords'}
          </Button>
        </>
      }
    >
      {!file ? (
        <div className="d-import__start">
          <Button size="xl" icon="file-csv" onClick={() => void choose()}>
            Choose a CSV file
          </Button>
          <p className="d-muted">Only keywords, countries, tags and notes are read. Numbers are asked from the stores again.</p>
          {fileError ? (
            <p className="d-danger" role="alert">
              {fileError}
            </p>
          ) : null}
        </div>
      ) : (
        <>
          <div className="d-import__file">
            <Icon name="file-csv" size={18} />
            <span className="t-label-md-strong">{file.name}</span>
            <span className="d-muted">{p ? plural(p.rows, 'row') : 'Reading'}</span>
            <Button size="sm" kind="ghost" onClick={() => void choose()}>
              Other file
            </Button>
          </div>
          {preview.isError ? (
            <p className="d-danger" role="alert">
              {error_text(preview.error)}
            </p>
          ) : null}
          {p && cols ? (
            <>
              <table className="d-import__table" aria-label="Match the columns">
                <caption className="t-label-sm">Match the columns</caption>
                <thead>
                  <tr>
                    <th>In the file</th>
                    <th>First row</th>
                    <th>In Velmora</th>
                  </tr>
                </thead>
                <tbody>
                  {Array.from({ length: ncols }, (_, i) => {
                    const title = p.header[i] || `Column ${i + 1}`;
                    const numbers = /popul|diffic|rank/i.test(title);
                    return (
                      <tr key={i}>
                        <td>{title}</td>
                        <td className="d-muted">{p.sample[0]?.[i] ?? ''}</td>
                        <td>
                          <Select
                            label={`What ${title} is`}
                            size="sm"
                            width={220}
                            value={role_of(cols, i)}
                            options={ROLES.map((r) => ({ value: r.value, label: r.value === 'skip' && numbers ? 'Skip, we ask the store' : r.label }))}
                            onChange={(role) => setColumns(assign_role(cols, i, role))}
                          />
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              <div className="d-import__to">
                <span className="t-label-sm">Add them to</span>
                <Select label="Add them to" value={String(product.id)} options={lib.products.map((x) => ({ value: String(x.id), label: x.name }))} onChange={(v) => setProductId(lib.products.find((x) => String(x.id) === v)!.id)} />
              </div>
              <div className="d-import__sums">
                <div>
                  <div className="t-metric-lg">{p.good}</div>
                  <div className="d-muted">new keywords</div>
                </div>
                <div>
                  <div className="t-metric-lg">{p.repeated}</div>
                  <div className="d-muted">already here, skipped</div>
                </div>
              </div>
              <p className="d-muted">
                {cols.keyword === null
                  ? 'Choose which column has the keywords.'
                  : cols.country === null
                    ? `The file has no country, so they go to ${country.toUpperCase()}. History starts today.`
                    : 'Files from other tools have no rank history, so yours starts today.'}
              </p>
              {p.bad.length ? (
                <details className="d-import__bad">
                  <summary>{plural(p.bad.length, 'row')} can not be used</summary>
                  <ul>
                    {p.bad.slice(0, 50).map((b) => (
                      <li key={b.line}>
                        Row {b.line}: {b.text || 'empty'} — {b.why}
                      </li>
                    ))}
                  </ul>
                </details>
              ) : null}
            </>
          ) : null}
        </>
      )}
    </Dialog>
  );
}

export function NoteDialog({ product, start }: { product: Product; start: DialogRequest }) {
  const [text, setText] = useState(start.text ?? '');
  const [day, setDay] = useState(start.day ?? today());
  const [all, setAll] = useState(false);
  const [busy, during] = useBusy();
  const edit = start.id !== undefined && start.id !== null;
  const keyword = start.keyword ?? null;
  const submit = () =>
    during(async () => {
      const opts = { refresh: ['keyword.history', 'happenings'], onDone: () => close_dialog() };
      if (edit) await run_action('note.edit', { id: start.id, day, text }, { ...opts, done: 'Note saved' });
      else await run_action('note.add', { product: product.id, keyword: all ? null : keyword, day, text }, { ...opts, done: 'Note added' });
    });
  return (
    <Dialog
      open
      onClose={close_dialog}
      width={520}
      title={edit ? 'Edit the note' : 'Add a note'}
      description="It shows on the chart on its day, so you can see what changed after it."
      footer={
        <>
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" disabled={!text.trim() || !day} loading={busy} onClick={() => void submit()}>
            Save note
          </Button>
        </>
      }
    >
      <div className="d-form">
        <TextArea label="What did you change?" maxLength={300} data-autofocus placeholder="Moved “habit” into the subtitle" value={text} onChange={(e) => setText(e.target.value)} />
        <TextInput label="Day" type="date" max={today()} value={day} onChange={(e) => setDay(e.target.value)} />
        {!edit && keyword !== null ? <Checkbox checked={all} onChange={setAll} label={`Show it on every keyword of ${product.name}`} /> : null}
      </div>
    </Dialog>
  );
}
