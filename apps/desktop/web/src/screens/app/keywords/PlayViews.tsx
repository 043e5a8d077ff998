// The keywords in Google Play: how the Google Play texts use them and their Google Play ranks,
// alone or beside the App Store ranks.
import { useMemo } from 'react';
import { useQueries } from '@tanstack/react-query';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { call_engine } from '../../../frame/bridge';
import { engine_key, useEngineQuery } from '../../../frame/query';
import { open_dialog } from '../../../frame/dialog_store';
import { compare_by, rank_value } from '../../../frame/helpers';
import { DataTable, type Column } from '../../../kit/DataTable';
import { Sparkline } from '../../../kit/charts';
import { ChangeBadge, EmptyState } from '../../../kit/small';
import { Button } from '../../../kit/Button';
import { BrandIcon, Icon } from '../../../kit/Icon';
import { AppIcon } from '../../../parts/small';
import { AppHoverCard } from '../../../parts/AppHoverCard';
import type { KeywordRow } from './keyword_rules';
import { PopularityCell, RankCell } from './KeywordCells';
import { app_store_ranked, full_text, keyword_coverage, play_change, play_rank_cell, play_stats, ranks_on, used, type Coverage, type PlayRankRow } from './play_rules';

type Row = KeywordRow & { cover: Coverage; play?: PlayRankRow };

// The Google Play pages of the product and its competitors, and the Google Play ranks.
function usePlayCoverage(product: Product, list: KeywordRow[], country: string) {
  const apps: { app: StoreApp; own: boolean }[] = [
    ...(product.play ? [{ app: product.play, own: true }] : []),
    ...product.rivals.filter((r) => r.play).map((r) => ({ app: r.play!, own: false })),
  ];
  const pages = useQueries({
    queries: apps.map((a) => ({
      queryKey: engine_key('page', { app: a.app.id, country }),
      queryFn: () => call_engine('page', { app: a.app.id, country }),
    })),
  });
  const ranks = useEngineQuery('play.ranks', { product: product.id, country }, { enabled: !!product.play, keepPrevious: true });
  const wait = pages.some((p) => p.isPending);
  const own = pages[0]?.data?.info;
  const rivals = apps.map((a, i) => ({ a, page: pages[i] })).filter((x) => !x.a.own).map((x) => ({ app: x.a.app, texts: x.page.data?.info }));
  const key = pages.map((p) => p.dataUpdatedAt).join(',');
  const rows: Row[] = useMemo(
    () =>
      list.map((r) => ({
        ...r,
        cover: keyword_coverage(r.text, product.play ? own : null, rivals),
        play: ranks.data?.rows.find((p) => String(p.queryId) === String(r.queryId)),
      })),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `own` and `rivals` are read from the pages' answers, whose times `key` joins: it changes exactly when one of them does
    [list, key, ranks.data, product.play],
  );
  const on = ranks_on(ranks.data);
  const usedCount = rows.filter((r) => used(r.cover)).length;
  const rankedPlay = rows.filter((r) => r.play?.at && typeof r.play.rank === 'number' && r.play.rank > 0).length;
  return { rows, on, wait, stats: play_stats(on, rankedPlay, rows.length, usedCount) };
}

function Yes({ on }: { on: boolean }) {
  return on ? (
    <span className="k-yes">
      <Icon name="check" size={13} />
      Yes
    </span>
  ) : (
    <span className="k-muted">–</span>
  );
}

function play_columns(product: Product, on: boolean, nameWidth: string): Column<Row>[] {
  const out: Column<Row>[] = [];
  if (on)
    out.push(
      {
        id: 'playRank',
        header: 'Rank',
        width: '96px',
        cell: (r) => {
          const c = play_rank_cell(r.play);
          return <span title={c.title}>{c.text}</span>;
        },
      },
      { id: 'playChange', header: 'Change', width: '76px', cell: (r) => (play_change(r.play) !== null ? <ChangeBadge value={play_change(r.play)} /> : null) },
    );
  out.push(
    { id: 'name', header: 'Name', width: nameWidth, cell: (r) => <Yes on={r.cover.name} /> },
    { id: 'short', header: 'Short description', width: '140px', cell: (r) => <Yes on={r.cover.short} /> },
    { id: 'full', header: 'Full description', width: '160px', cell: (r) => full_text(r.cover.full) },
    {
      id: 'rivals',
      header: 'Competitors who write it',
      width: 'minmax(180px,1fr)',
      cell: (r) =>
        r.cover.rivals.length ? (
          <span className="k-top">
            {r.cover.rivals.map((a) => (
              <AppHoverCard key={String(a.id)} app={a} product={product}>
                <AppIcon app={a} size={22} />
              </AppHoverCard>
            ))}
          </span>
        ) : (
          '–'
        ),
    },
  );
  return out;
}

const keyword_column: Column<Row> = { id: 'text', header: 'Keyword', width: 'minmax(200px,1.2fr)', cell: (r) => <span className="k-text">{r.text}</span> };
const popularity_column: Column<Row> = { id: 'popularity', header: 'Popularity', width: '116px', cell: (r) => <PopularityCell popularity={r.popularity} /> };

export function PlayTextView({ product, list, country }: { product: Product; list: KeywordRow[]; country: string }) {
  const cover = usePlayCoverage(product, list, country);
  if (!product.play) return <PlayNotLinked product={product} />;
  return (
    <div className="k-tab">
      <p className="k-sentence">{cover.stats}</p>
      <DataTable<Row>
        label="Keywords in Google Play texts"
        rows={cover.rows}
        rowKey={(r) => String(r.id)}
        minWidth={940}
        columns={[keyword_column, popularity_column, ...play_columns(product, cover.on, '100px')]}
      />
    </div>
  );
}

export function BothStoresView({ product, list, country, apps }: { product: Product; list: KeywordRow[]; country: string; apps: Record<string, StoreApp> }) {
  const sorted = useMemo(() => [...list].sort(compare_by((r: KeywordRow) => rank_value(r.rank))), [list]);
  const cover = usePlayCoverage(product, sorted, country);
  const ranked = list.filter((r) => rank_value(r.rank) !== undefined).length;
  const ios: Column<Row>[] = [
    { id: 'rank', header: 'Rank', width: '96px', cell: (r) => <RankCell rank={r.rank} /> },
    { id: 'change', header: 'Change', width: '76px', cell: (r) => (r.change ? <ChangeBadge value={r.change} /> : null) },
    {
      id: 'trend',
      header: '30 days',
      width: '172px',
      cell: (r) => {
        const values = (r.trend ?? []).filter((v): v is number => typeof v === 'number' && v > 0);
        return values.length >= 2 ? <Sparkline values={values} width={140} label={`${r.text}, 30 days`} /> : null;
      },
    },
    {
      id: 'top',
      header: 'Top apps',
      width: '140px',
      cell: (r) => (
        <span className="k-top">
          {(r.top ?? [])
            .slice(0, 5)
            .map((id) => apps[String(id)])
            .filter(Boolean)
            .map((a) => (
              <AppHoverCard key={String(a.id)} app={a} product={product}>
                <AppIcon app={a} size={22} />
              </AppHoverCard>
            ))}
        </span>
      ),
    },
  ];
  const play = play_columns(product, cover.on, '118px');
  const mark = (c: Column<Row>): Column<Row> => ({ ...c, header: <span className="k-group-start">{c.header}</span> });
  return (
    <div className="k-tab">
      <div className="k-groups">
        <span className="k-group">
          <BrandIcon name="app-store" size={15} />
          <b>App Store</b>
          {app_store_ranked(ranked, list.length)}
        </span>
        <span className="k-group">
          <BrandIcon name="google-play" size={15} />
          <b>Google Play</b> {cover.stats}
        </span>
      </div>
      <DataTable<Row>
        label="Keywords in both stores"
        rows={cover.rows}
        rowKey={(r) => String(r.id)}
        rowHeight={44}
        minWidth={cover.on ? 1450 : 1280}
        columns={[keyword_column, popularity_column, mark(ios[0]), ...ios.slice(1), mark(play[0]), ...play.slice(1)]}
      />
    </div>
  );
}

// Google Play chosen alone for a product without its Google Play page.
function PlayNotLinked({ product }: { product: Product }) {
  return (
    <EmptyState
      icon="storefront"
      title="Google Play is not linked"
      text="Paste its link once and the texts, ratings and reviews come here."
      actions={
        <Button kind="main" icon="link" onClick={() => open_dialog({ what: 'link-app', product: product.id, store: 'play' })}>
          Link the Google Play page
        </Button>
      }
    />
  );
}
