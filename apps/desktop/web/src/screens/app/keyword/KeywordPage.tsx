// The whole rank history of one tracked keyword of a product in one country.
import { useEffect, useRef, useState } from 'react';
import { useParams } from '@tanstack/react-router';
import type { Id } from '../../../frame/types';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useCountries, useLibrary, useNavigate, useProductView } from '../../../frame/context';
import { useEngineQuery, run_action, show_error } from '../../../frame/query';
import { call_engine, error_text, shell_api } from '../../../frame/bridge';
import { open_dialog } from '../../../frame/dialog_store';
import { remember_page } from '../../../frame/local';
import { picture_url } from '../../../frame/pictures';
import { PLATFORM_LABELS, popularity_text, short_app_label } from '../../../frame/helpers';
import { Button, IconButton } from '../../../kit/Button';
import { Dialog } from '../../../kit/Dialog';
import { Menu } from '../../../kit/Menu';
import { Segmented, Switch } from '../../../kit/forms';
import { LineChart } from '../../../kit/charts';
import { EmptyState, TagChip } from '../../../kit/small';
import { Icon } from '../../../kit/Icon';
import { fmt, relative_day } from '../../../kit/fmt';
import { Page, LoadError, Metric, Section } from '../../../parts/small';
import { AskAi } from '../../../parts/AskAi';
import { CountryPicker } from '../../../parts/CountryPicker';
import { CountryBars, DifficultyCard, TopApps, day_labels, type KeywordDetail } from '../keywords/KeywordPanel';
import { RemovedAppPage } from '../RemovedAppPage';
import { SPANS, can_add_app, compare_options, empty_chart_text, marker_text, note_keyword, rank_metric, series_name } from './keyword_page_rules';
import { PICTURE_SIZES, draw_rank_picture, picture_blob, picture_file_name, type PictureOptions, type PictureSize } from './rank_picture';
import '../keywords/keywords.css';

type Detail = KeywordDetail;

const short_day = (day: string) => {
  const [y, m, d] = day.split('-').map(Number);
  return fmt.day(new Date(y, m - 1, d, 12));
};

function load_image(url: string | undefined): Promise<HTMLImageElement | null> {
  if (!url) return Promise.resolve(null);
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = url;
  });
}

function ShareDialog({ product, detail, labels, series, country, onClose }: { product: Product; detail: Detail; labels: string[]; series: { label: string; values: (number | null)[] }[]; country: string; onClose: () => void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState<PictureSize>('wide');
  const [opts, setOpts] = useState<PictureOptions>({ keyword: true, country: true, numbers: true, others: true, mark: true });
  const [icon, setIcon] = useState<HTMLImageElement | null>(null);
  const [status, setStatus] = useState('');
  const app = product.ios ?? product.play;
  const app_name = app ? short_app_label(app.name) : product.name;
  useEffect(() => {
    void load_image(picture_url(app?.icon, 100)).then(setIcon);
  }, [app?.icon]);
  useEffect(() => {
    if (canvas.current) draw_rank_picture(canvas.current, { size, options: opts, app: app_name, icon, keyword: detail.text, country, labels, series, site: 'velmora.app' });
  }, [size, opts, icon, detail.text, country, labels, series, app_name]);
  const blob = async () => {
    try {
      return await picture_blob(canvas.current!);
    } catch {
      setStatus('The picture could not be made.');
      return null;
    }
  };
  const failed = (e: unknown) => setStatus(error_text(e) || 'That did not work. Save it as a file instead.');
  const sw = (key: keyof PictureOptions, label: string) => <Switch label={label} checked={opts[key]} onChange={(v) => setOpts({ ...opts, [key]: v })} />;
  return (
    <Dialog open title="Share this chart" width={1080} onClose={onClose}>
      <div className="k-share">
        <canvas ref={canvas} className="k-share__preview" aria-label="Preview of the picture" style={{ aspectRatio: `${PICTURE_SIZES[size][0]} / ${PICTURE_SIZES[size][1]}` }} />
        <div className="k-share__side">
          <Segmented label="Size" value={size} onChange={(v) => setSize(v as PictureSize)} items={(['wide', 'square', 'tall'] as const).map((s) => ({ id: s, label: s[0].toUpperCase() + s.slice(1) }))} />
          <h4>On the picture</h4>
          {sw('keyword', 'Keyword')}
          {sw('country', 'Country')}
          {sw('numbers', 'Rank numbers')}
          {sw('others', 'Other apps')}
          {sw('mark', 'Velmora mark')}
          <small className="a-muted">Hide the keyword if it is your secret. The chart still makes sense.</small>
          <p role="status">{status}</p>
          <Button
            kind="main"
            icon="copy"
            onClick={async () => {
              const b = await blob();
              if (!b) return;
              try {
                await navigator.clipboard.write([new ClipboardItem({ 'image/png': b })]);
                setStatus('Picture copied');
              } catch (e) {
                failed(e);
              }
            }}
          >
            Copy picture
          </Button>
          <Button
            icon="download-simple"
            onClick={async () => {
              const b = await blob();
              if (!b) return;
              try {
                await shell_api.savePicture(picture_file_name(app_name, detail.text, opts.keyword), b);
                setStatus('Picture saved');
              } catch (e) {
                failed(e);
              }
            }}
          >
            Save as PNG
          </Button>
        </div>
      </div>
    </Dialog>
  );
}

function KeywordHistoryPage({ product, query }: { product: Product; query: Id }) {
  const navigate = useNavigate();
  const countries = useCountries();
  const view = useProductView(product);
  const [span, setSpan] = useState('90');
  const [extras, setExtras] = useState<StoreApp[]>([]);
  const [sharing, setSharing] = useState(false);
  const detail = useEngineQuery('keyword.detail', { query, product: product.id });
  const days = SPANS.find((s) => s.id === span)!.days;
  const apps = [...(product.ios ? [product.ios.id] : []), ...extras.map((a) => a.id)];
  const history = useEngineQuery('keyword.history', { query, product: product.id, apps, days }, { keepPrevious: true });
  const d = detail.data;
  // The detail names the tracked row; a note is written on its keyword, which the table's row carries.
  const rows = useEngineQuery('keywords', { product: product.id, country: d?.country, platform: d?.platform }, { enabled: !!d });
  const keyword = note_keyword(rows.data?.rows, d?.trackedId);
  // The page is remembered once its keyword is known, and again only when what it shows changes.
  const title = d?.text;
  const where = d ? `Keyword, ${product.name}, ${countries.name(d.country)}` : undefined;
  useEffect(() => {
    if (title !== undefined) remember_page({ to: `/app/${product.id}/keyword/${query}`, title, detail: where, icon: 'magnifying-glass' });
  }, [title, where, product.id, query]);
  useEffect(() => {
    const on = () => {
      void run_action('export.history', { product: product.id }).then((a) => (a ? shell_api.saveText(a.name, a.text).catch(() => {}) : undefined));
    };
    window.addEventListener('velmora-export', on);
    return () => window.removeEventListener('velmora-export', on);
  }, [product.id]);
  if (detail.error)
    return (
      <Page title="Keyword">
        <LoadError error={detail.error} again={() => void detail.refetch()} />
      </Page>
    );
  if (!d) return <Page title="" />;
  const h = history.data;
  const series = (h?.series ?? []).map((s, i) => ({
    id: String(i),
    label: product.ios ? (i === 0 ? series_name(product) : short_app_label(extras[i - 1]?.name ?? '')) : short_app_label(extras[i]?.name ?? ''),
    main: i === 0,
    values: s.points.map((p) => (p && p > 0 ? p : null)),
  }));
  const has_rank = series.some((s) => s.values.some((v) => v !== null));
  const labels = h ? day_labels(h.from, h.series[0]?.points.length ?? 0) : [];
  const markers = h?.markers ?? [];
  const chart_markers = h
    ? markers
        .filter((m) => m.kind !== 'gap' && m.day >= h.from)
        .map((m) => ({ index: day_index(h.from, m.day), label: m.text, note: m.kind === 'note' }))
    : [];
  const own = d.countries.find((c) => c.country === d.country)?.rank ?? null;
  const rank = rank_metric(d.total, own);
  const pop = d.popularity?.state === 'known' ? { value: String(d.popularity.value), label: 'Popularity' } : { value: '–', label: 'Popularity, ' + popularity_text(d.popularity).toLowerCase() };
  const options = compare_options(product, d.top.map((t) => t.app), extras.map((a) => a.id));
  const picker_countries = d.countries.length ? d.countries.map((c) => c.country) : [d.country];
  const switch_country = async (c: string) => {
    view.setCountry(c);
    try {
      const ans = await call_engine('keywords', { product: product.id, country: c, platform: d.platform });
      const hit = ans.rows.find((r) => r.text.toLowerCase() === d.text.toLowerCase());
      if (hit) navigate(`/app/${product.id}/keyword/${hit.queryId}`, true);
    } catch (e) {
      show_error(e);
    }
  };
  return (
    <Page
      title={d.text}
      sub={`${product.name}, ${countries.name(d.country)}, ${PLATFORM_LABELS[d.platform] ?? d.platform}`}
      back={<IconButton icon="arrow-left" label="Back to the keywords" onClick={() => navigate(`/app/${product.id}/keywords?q=${query}`)} />}
      right={
        <>
          <AskAi product={product} page="history" />
          <CountryPicker value={d.country} onChange={(c) => void switch_country(c)} tracked={picker_countries} only />
          <Button icon="note-pencil" onClick={() => open_dialog({ what: 'note', product: product.id, keyword })} disabled={keyword === null}>
            Add a note
          </Button>
          <Button kind="main" icon="share-network" disabled={!has_rank} onClick={() => setSharing(true)}>
            Share chart
          </Button>
        </>
      }
      aside={
        <div className="k-panel">
          <h2>Today</h2>
          <section>
            <h3>Top apps today</h3>
            <TopApps product={product} detail={d} max={8} counts />
          </section>
          <CountryBars product={product} detail={d} bars={false} />
          <DifficultyCard detail={d} />
        </div>
      }
      asideLabel="Today"
    >
      <div className="k-metrics">
        <Metric value={rank.value} label={rank.label} />
        <Metric value={h?.best ? h.best.rank : '–'} label={h?.best ? `Best rank, ${short_day(h.best.day)}` : 'Best rank'} />
        <Metric value={pop.value} label={pop.label} />
        <Metric value={d.difficulty ? d.difficulty.value : '–'} label="Difficulty" />
        <Segmented label="How far back" value={span} onChange={setSpan} items={SPANS.map((s) => ({ id: s.id, label: s.label }))} />
      </div>
      {has_rank ? (
        <LineChart label={`Rank for ${d.text}`} invert height={380} area={false} series={series} labels={labels} markers={chart_markers} />
      ) : h ? (
        <EmptyState icon="chart-line-up" title="Nothing to draw yet" text={empty_chart_text(product.name, !!d.checkedAt)} />
      ) : null}
      <div className="k-legend">
        {series.slice(0, 1).map((s) => (
          <span key={s.id}>{s.label}</span>
        ))}
        {extras.map((a) => (
          <TagChip key={String(a.id)} text={short_app_label(a.name)} onRemove={() => setExtras(extras.filter((x) => x.id !== a.id))} />
        ))}
        {can_add_app(extras.length) && options.length ? (
          <Menu trigger={<Button kind="ghost" icon="plus">Compare with</Button>} width={300} label="Compare with" items={options.map((a) => ({ label: a.name, onSelect: () => setExtras([...extras, a]) }))} />
        ) : null}
      </div>
      <Section title="Notes and changes">
        {markers.length ? (
          <ul className="k-markers">
            {markers.map((m, i) => (
              <li key={i}>
                <span className="a-muted">{short_day(m.day)}</span>
                <Icon name={m.kind === 'note' ? 'note-pencil' : m.kind === 'gap' ? 'cloud-slash' : 'storefront'} size={14} />
                <span>{marker_text(m, product.name, short_day)}</span>
                {m.kind === 'note' && m.id !== undefined && m.id !== null ? (
                  <>
                    <IconButton size="sm" icon="pencil-simple" label="Edit the note" onClick={() => open_dialog({ what: 'note', product: product.id, id: m.id!, day: m.day, text: m.text, keyword })} />
                    <IconButton size="sm" icon="trash" label="Delete the note" onClick={() => void run_action('note.delete', { id: m.id }, { refresh: ['keyword.history', 'happenings'], done: 'Note deleted' })} />
                  </>
                ) : null}
              </li>
            ))}
          </ul>
        ) : (
          <p className="a-muted">
            {'New versions, your notes and days without a check come here.'}
            {h?.firstDay ? ` The first check was ${first_day_text(h.firstDay)}.` : ''}
          </p>
        )}
      </Section>
      {sharing ? <ShareDialog product={product} detail={d} labels={labels} series={series} country={countries.name(d.country)} onClose={() => setSharing(false)} /> : null}
    </Page>
  );
}

// Whole days from `from` to `day` (both "%Y-%m-%d").
export function day_index(from: string, day: string): number {
  const utc = (t: string) => {
    const [y, m, d] = t.split('-').map(Number);
    return Date.UTC(y, m - 1, d);
  };
  return Math.round((utc(day) - utc(from)) / 86_400_000);
}

export function first_day_text(day: string): string {
  const [y, m, d] = day.split('-').map(Number);
  const t = relative_day(new Date(y, m - 1, d, 12));
  return /^(Today|Yesterday|Just)/.test(t) ? t[0].toLowerCase() + t.slice(1) : t;
}

export function KeywordPage() {
  const { id, query }: { id: string; query: string } = useParams({ strict: false });
  const product = useLibrary().products.find((p) => String(p.id) === id);
  if (!product) return <RemovedAppPage />;
  // Query ids are numbers to the engine; the route carries them as text.
  const q = /^\d+$/.test(query) ? Number(query) : query;
  return <KeywordHistoryPage key={`${product.id}-${query}`} product={product} query={q} />;
}
