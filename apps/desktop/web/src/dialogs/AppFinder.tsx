import { useSettled } from '../frame/settled';
import type { Answer } from '../frame/answer_schemas';
import { useEngineQuery } from '../frame/query';
import { error_text } from '../frame/bridge';
import { picture_url } from '../frame/pictures';
import { fmt } from '../kit/fmt';
import { Avatar, Skeleton } from '../kit/small';
import { SearchInput } from '../kit/forms';
import { Button } from '../kit/Button';
import { Icon } from '../kit/Icon';

export type Hit = Answer<'find'>[number];

const PLAY_HOST = 'play.google.com';

// The text the finder searches for: a package name typed for Google Play becomes its details page.
export function finder_query(typed: string, store?: 'ios' | 'play'): string {
  const t = typed.trim();
  if (store === 'play' && !t.includes('://') && /^[A-Za-z]\w*(\.\w+)+$/.test(t)) return `https://${PLAY_HOST}/store/apps/details?id=${t}`;
  return t;
}

export function finder_searches(query: string, store?: 'ios' | 'play'): boolean {
  return query.length > 1 && (store !== 'play' || query.includes(PLAY_HOST));
}

// A pick in the add-app dialog and the onboarding replaces a picked app of the same store; picking a
// picked app again removes it.
export function pick_one_per_store(picked: Hit[], hit: Hit): Hit[] {
  if (picked.some((p) => p.app.id === hit.app.id)) return picked.filter((p) => p.app.id !== hit.app.id);
  return [...picked.filter((p) => p.app.store !== hit.app.store), hit];
}

const SKELETON_WIDTHS = ['62%', '48%', '70%', '54%', '44%'];

export function AppFinder({
  value,
  onChange,
  country,
  product,
  picked,
  onPick,
  note,
  placeholder = 'Search by name or paste a store link',
  filter,
  store,
}: {
  value: string;
  onChange: (v: string) => void;
  country: string;
  product?: number | string;
  picked: Hit[];
  onPick: (h: Hit) => void;
  note?: (h: Hit) => string | null | undefined;
  placeholder?: string;
  filter?: (h: Hit) => boolean;
  store?: 'ios' | 'play';
}) {
  const typed = value.trim();
  const settled = useSettled(typed, 450);
  const query = finder_query(settled, store);
  const searching = finder_searches(query, store);
  const find = useEngineQuery('find', { text: query, country, product }, { enabled: searching, keepPrevious: true });
  const short = typed.length < 2;
  const pending = typed !== settled || find.isFetching;
  const results = (find.data ?? []).filter((h) => (filter ? filter(h) : true));
  // The list holds the options alone; what is said in their place (a hint, the placeholders while
  // the store answers, its error) stands outside it, as does the line under the options.
  let body: React.ReactNode;
  let options: React.ReactNode = null;
  let closing: string | null = null;
  if (store === 'play' && short && picked.length === 0)
    body = (
      <p className="d-finder__hint">
        Google Play cannot be searched by name. Paste the app's link, such as https://{PLAY_HOST}/store/apps/details?id=com.example.app, or just its package name.
      </p>
    );
  else if (short && picked.length === 0) body = <p className="d-finder__hint">The App Store answers in a second or two. A link from the App Store or Google Play works too.</p>;
  else if (!short && pending && (find.isPlaceholderData || !find.data))
    body = (
      <div role="status" aria-label="Asking the store" className="d-finder__skeletons">
        {SKELETON_WIDTHS.map((w) => (
          <div key={w} className="d-finder__skeleton">
            <Skeleton width={40} height={40} radius={9} />
            <Skeleton width={w} />
          </div>
        ))}
      </div>
    );
  else if (!short && find.isError)
    body = (
      <div className="d-finder__error" role="alert">
        {error_text(find.error)}{' '}
        <Button size="sm" onClick={() => void find.refetch()}>
          Try again
        </Button>
      </div>
    );
  else {
    const list = short ? picked : results;
    if (!short && list.length === 0)
      body = (
        <p className="d-finder__hint">
          {store === 'play' ? `Google Play has no app at “${typed}”. Check the link.` : `Nothing found for “${typed}”. Apple's search can take a few days to list a new app: paste its store link and it is found at once.`}
        </p>
      );
    else {
      options = list.map((h) => {
        const n = note?.(h);
        const on = picked.some((p) => p.app.id === h.app.id);
        return (
          <div
            key={String(h.app.id)}
            role="option"
            aria-selected={on}
            aria-disabled={n ? true : undefined}
            tabIndex={n ? -1 : 0}
            className={'d-finder__hit' + (on ? ' d-finder__hit--on' : '') + (n ? ' d-finder__hit--off' : '')}
            onClick={() => !n && onPick(h)}
            onKeyDown={(e) => {
              if ((e.key === 'Enter' || e.key === ' ') && !n) {
                e.preventDefault();
                onPick(h);
              }
            }}
          >
            <Avatar src={picture_url(h.app.icon, 40)} name={h.app.name} size={40} />
            <div className="d-finder__names">
              <div className="d-finder__name">{h.app.name}</div>
              <div className="d-muted">
                {h.app.developer}
                {h.info?.ratings ? (
                  <>
                    {' '}
                    · <Icon name="star-fill" size={11} /> {fmt.short(h.info.ratings)}
                  </>
                ) : null}
              </div>
            </div>
            {n ? <span className="d-muted">{n}</span> : on ? <Icon name="check" size={16} label="Picked" /> : null}
          </div>
        );
      });
      closing = short ? 'Picked so far. Search again to add more.' : store === 'play' ? null : "Not in the list? Apple's search can take a few days to list a new app. Its store link always works.";
    }
  }
  return (
    <div className="d-finder">
      <SearchInput value={value} onChange={onChange} placeholder={placeholder} label="Search for an app" autoFocus size="lg" />
      <div className="d-finder__list">
        {options ? (
          <div className="d-finder__options" role="listbox" aria-label="Apps" aria-multiselectable="true">
            {options}
          </div>
        ) : (
          body
        )}
        {closing ? <p className="d-finder__closing d-muted">{closing}</p> : null}
      </div>
    </div>
  );
}
