import { useCallback, useEffect, useMemo, useState } from 'react';
import { useParams } from '@tanstack/react-router';
import { useCountries, useLibrary, useNavigate, useProductView } from '../../frame/context';
import { open_dialog } from '../../frame/dialog_store';
import { run_action, useEngineQuery } from '../../frame/query';
import type { Product } from '../../frame/answer_schemas';
import { Page, AppIcon, LoadError, Section } from '../../parts/small';
import { CountryPicker } from '../../parts/CountryPicker';
import { AppHoverCard } from '../../parts/AppHoverCard';
import { PopularityCell } from '../app/keywords/KeywordCells';
import { Button, IconButton, WorkButton } from '../../kit/Button';
import { useBusy } from '../../kit/busy';
import { Menu } from '../../kit/Menu';
import { Icon } from '../../kit/Icon';
import { TextArea, TextInput } from '../../kit/forms';
import { EmptyState, Meter } from '../../kit/small';
import { DataTable, type Column } from '../../kit/DataTable';
import { fmt, plural } from '../../kit/fmt';
import { MEET_SHOWN, TOP_PICTURES, idea_line, ideas_of, rename_args, selected_idea, type IdeaRow } from './ideas_model';
import './ideas.css';

const idea_row_key = (r: IdeaRow) => String(r.trackedId);

function NewIdeaButton() {
  return (
    <Button kind="main" icon="plus" onClick={() => open_dialog({ what: 'add-app', kind: 'idea' })}>
      New idea
    </Button>
  );
}

function IdeaTitle({ product }: { product: Product }) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(product.name);
  const [tagline, setTagline] = useState(product.tagline ?? '');
  const [busy, during] = useBusy();
  if (!editing)
    return (
      <div className="s-idea-title">
        <button type="button" className="s-idea-title__button" onClick={() => setEditing(true)}>
          <h2 className="t-h3 s-cut">{product.name}</h2>
          <Icon name="pencil-simple" size={14} />
        </button>
        {product.tagline ? <p className="s-soft s-cut">{product.tagline}</p> : null}
      </div>
    );
  return (
    <form
      className="s-idea-title s-idea-title--edit"
      onSubmit={async (e) => {
        e.preventDefault();
        const args = rename_args(name, tagline);
        if (!args || busy) return;
        const ok = await during(() => run_action('product.rename', { id: product.id, ...args, note: product.note ?? '' }, { refresh: ['library'] }));
        if (ok !== undefined) setEditing(false);
      }}
    >
      <TextInput label="Name" hideLabel autoFocus maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
      <TextInput label="What is it?" hideLabel placeholder="What is it?" maxLength={120} value={tagline} onChange={(e) => setTagline(e.target.value)} />
      <Button type="submit" kind="main" loading={busy}>
        Save
      </Button>
      <Button onClick={() => setEditing(false)}>Cancel</Button>
    </form>
  );
}

function IdeaNotes({ product }: { product: Product }) {
  const stored = product.note ?? '';
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  return (
    <Section title="Notes">
      <TextArea
        label="Notes"
        hideLabel
        maxLength={4000}
        placeholder="Anything you want to remember about this idea"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (text !== stored) void run_action('product.rename', { id: product.id, name: product.name, tagline: product.tagline ?? '', note: text }, { refresh: ['library'] });
        }}
      />
    </Section>
  );
}

// The idea's keywords in the kit's table, which draws only the rows in view.
function IdeaTable({ product, rows, openResearch }: { product: Product; rows: IdeaRow[]; openResearch: (q: string) => void }) {
  const columns = useMemo<Column<IdeaRow>[]>(
    () => [
      {
        id: 'text',
        header: 'Keyword',
        width: 'minmax(200px, 2fr)',
        cell: (r) => (
          <button type="button" className="s-link" onClick={() => openResearch(r.text)}>
            <b>{r.text}</b>
          </button>
        ),
      },
      { id: 'popularity', header: 'Popularity', width: 'minmax(112px, 1fr)', cell: (r) => <PopularityCell popularity={r.popularity} /> },
      {
        id: 'difficulty',
        header: 'Difficulty',
        width: 'minmax(112px, 1fr)',
        cell: (r) => (r.difficulty === null || r.difficulty === undefined ? <span className="s-soft">{r.checking ? 'Waiting' : '–'}</span> : <Meter value={r.difficulty} />),
      },
      { id: 'total', header: 'Results', width: '74px', align: 'end', cell: (r) => r.total ?? '–' },
      { id: 'median', header: 'Median ratings', width: '116px', align: 'end', cell: (r) => (r.median === null || r.median === undefined ? '–' : fmt.n(r.median)) },
      {
        id: 'top',
        header: 'Top apps',
        width: '136px',
        cell: (r) => (
          <span className="s-idea-top">
            {r.top.slice(0, TOP_PICTURES).map((app) => (
              <AppHoverCard key={String(app.id)} app={app} product={product}>
                <AppIcon app={app} size={22} />
              </AppHoverCard>
            ))}
          </span>
        ),
      },
      { id: 'first', header: 'Number 1', width: 'minmax(120px, 1fr)', cell: (r) => <span className="s-cut s-idea-first">{r.top[0]?.name ?? ''}</span> },
      {
        id: 'delete',
        header: <span className="a-visually-hidden">Actions</span>,
        width: '44px',
        cell: (r) => (
          <IconButton
            size="sm"
            icon="trash"
            label={`Delete ${r.text}`}
            onClick={() => void run_action('keywords.delete', { ids: [r.trackedId] }, { refresh: ['idea', 'library'], done: 'Keyword deleted' })}
          />
        ),
      },
    ],
    [product, openResearch],
  );
  return (
    <div className="s-idea-table">
      <DataTable<IdeaRow> label={`Keywords of ${product.name}`} rows={rows} rowKey={idea_row_key} rowLabel={(r) => r.text} minWidth={880} columns={columns} />
    </div>
  );
}

function IdeaDetail({ product }: { product: Product }) {
  const view = useProductView(product);
  const navigate = useNavigate();
  const q = useEngineQuery('idea', { id: product.id, country: view.country }, { keepPrevious: true });
  const addKeywords = () => open_dialog({ what: 'add-keywords', product: product.id, countries: [view.country] });
  const rows = q.data?.rows ?? [];
  const meet = q.data?.meet ?? [];
  const openResearch = useCallback((text: string) => navigate(`/research?q=${encodeURIComponent(text)}`), [navigate]);
  let body: React.ReactNode = null;
  if (q.isError && !q.data) body = <LoadError error={q.error} again={() => void q.refetch()} />;
  else if (q.data && rows.length === 0)
    body = (
      <EmptyState
        icon="magnifying-glass"
        title="Which words would people search?"
        text="Five to ten are enough to see how crowded it is."
        actions={
          <Button kind="main" icon="plus" onClick={addKeywords}>
            Add keywords
          </Button>
        }
      />
    );
  else if (q.data) body = <IdeaTable product={product} rows={rows} openResearch={openResearch} />;
  return (
    <div className="s-idea">
      <div className="s-idea__head">
        <IdeaTitle product={product} />
        <CountryPicker
          value={view.country}
          tracked={product.countries}
          onChange={view.setCountry}
          onAdd={async (c) => {
            const ok = await run_action('product.countries', { id: product.id, add: [c] }, { refresh: ['library'] });
            if (ok !== undefined) view.setCountry(c);
          }}
        />
        <Button icon="plus" onClick={addKeywords}>
          Add keywords
        </Button>
        <WorkButton
          icon="storefront"
          onClick={async () => {
            const ok = await run_action('idea.toApp', { id: product.id }, { refresh: ['library'], done: `${product.name} is in My apps now` });
            if (ok !== undefined) navigate(`/app/${product.id}/keywords`);
          }}
        >
          Turn into an app
        </WorkButton>
        <Menu
          label="More"
          trigger={<IconButton icon="dots-three" label="More" />}
          items={[
            {
              label: 'Delete idea',
              icon: 'trash',
              danger: true,
              onSelect: async () => {
                const ok = await run_action('product.delete', { id: product.id }, { refresh: ['library'], done: 'Idea deleted' });
                if (ok !== undefined) navigate('/ideas');
              },
            },
          ]}
        />
      </div>
      {body}
      {meet.length > 0 ? (
        <Section title="Apps you would meet">
          <p className="s-soft">The ones that show up most often in the top 10 of these keywords.</p>
          <ul className="s-idea-meet">
            {meet.slice(0, MEET_SHOWN).map((m) => (
              <li key={String(m.app.id)}>
                <AppHoverCard app={m.app} product={product}>
                  <span className="s-idea-meet__app">
                    <AppIcon app={m.app} size={36} />
                    <span className="s-place__words">
                      <b className="s-cut">{m.app.name}</b>
                      <small className="s-soft s-cut">{m.ratings === null || m.ratings === undefined ? m.app.developer ?? '' : `${fmt.n(m.ratings)} ratings`}</small>
                    </span>
                  </span>
                </AppHoverCard>
                <small className="s-soft">
                  {m.keywords} of {plural(rows.length, 'keyword')}
                </small>
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      <IdeaNotes product={product} />
    </div>
  );
}

export function IdeasScreen() {
  const { id }: { id?: string } = useParams({ strict: false });
  const ideas = ideas_of(useLibrary().products);
  const countries = useCountries();
  const navigate = useNavigate();
  const shown = selected_idea(ideas, id);
  return (
    <Page title="Ideas" sub="Check demand before you build" right={<NewIdeaButton />}>
      {shown ? (
        <div className="s-two">
          <nav className="s-nav" aria-label="Ideas">
            {ideas.map((p) => (
              <button key={String(p.id)} type="button" className="s-nav__item" aria-current={p.id === shown.id ? 'page' : undefined} onClick={() => navigate(`/ideas/${p.id}`)}>
                <b className="s-cut">{p.name}</b>
                <small className="s-soft">{idea_line(p, countries.name)}</small>
              </button>
            ))}
          </nav>
          <div className="s-two__main">
            <IdeaDetail key={String(shown.id)} product={shown} />
          </div>
        </div>
      ) : (
        <EmptyState
          icon="lightbulb"
          title="No ideas yet"
          text="Write down what you want to build and the words people might search. You see who is there before you write a line of code."
          actions={<NewIdeaButton />}
        />
      )}
    </Page>
  );
}
