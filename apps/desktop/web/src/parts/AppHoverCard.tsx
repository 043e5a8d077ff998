import { Fragment, type ReactNode } from 'react';
import type { Product, StoreApp } from '../frame/answer_schemas';
import { product_view_of, useCurrentProduct, useNavigate } from '../frame/context';
import { ui_store } from '../frame/ui_store';
import { useEngineQuery, run_action, show_error } from '../frame/query';
import { error_text } from '../frame/bridge';
import { short_app_label, store_url } from '../frame/helpers';
import { picture_url } from '../frame/pictures';
import { fmt } from '../kit/fmt';
import { price_text } from '../screens/app/store_page/page_rules';
import { HoverCard } from '../kit/HoverCard';
import { Avatar, Skeleton } from '../kit/small';
import { Button, IconButton } from '../kit/Button';
import { Icon } from '../kit/Icon';
import { shell_api } from '../frame/bridge';


// Opens the app's store page: the page's own address, else (or when the shell refuses that one)
// the address built from the store key; a refusal of that too shows as an error.
async function open_in_store(url: string | null | undefined, app: StoreApp, country: string) {
  const built = store_url(app, country);
  try {
    await shell_api.open(url || built);
  } catch (e) {
    if (!url || url === built) return show_error(e);
    await shell_api.open(built).catch(show_error);
  }
}

function AppCard({ app, product }: { app: StoreApp; product?: Product }) {
  const navigate = useNavigate();
  const storedCountry = ui_store((s) => (product ? s.country[String(product.id)] : undefined));
  const platform = ui_store((s) => s.platform);
  const country = product ? product_view_of(product, { country: storedCountry }).country : 'us';
  const page = useEngineQuery('page', { app: app.id, country });
  const mine = product?.ios;
  const shared = useEngineQuery('shared', { product: product?.id, mine: mine?.id, theirs: app.id, country, platform }, { enabled: !!mine && app.store === 'ios' && mine.id !== app.id });
  const rival = product?.rivals.find((r) => r.ios?.id === app.id || r.play?.id === app.id);
  const own = product && (product.ios?.id === app.id || product.play?.id === app.id);
  const info = page.data?.info;
  const shortName = short_app_label(app.name);
  const inResults = (shared.data ?? []).filter((r) => r.theirs);
  return (
    <div className="d-appcard">
      <div className="d-appcard__head">
        <Avatar src={picture_url(app.icon, 56)} name={app.name} size={56} />
        <div>
          <div className="t-label-lg">{app.name}</div>
          <div className="d-muted">{app.developer}</div>
        </div>
      </div>
      {page.isPending ? (
        <div className="d-appcard__skeletons">
          <Skeleton />
          <Skeleton width="70%" />
          <Skeleton width="50%" />
        </div>
      ) : page.isError || !info ? (
        <p className="d-muted">{page.isError ? error_text(page.error) : "This app is not in this country's store."}</p>
      ) : (
        <>
          <div className="d-appcard__facts">
            <div>
              <div className="t-label-md-strong">
                {info.rating ? (
                  <>
                    <Icon name="star-fill" size={12} /> {fmt.one(info.rating)}
                  </>
                ) : (
                  '–'
                )}
              </div>
              <div className="d-muted">{info.ratings ? `${fmt.n(info.ratings)} ratings` : 'No ratings yet'}</div>
            </div>
            <div>
              <div className="t-label-md-strong">{price_text(info.price)}</div>
              <div className="d-muted">Price</div>
            </div>
            <div>
              <div className="t-label-md-strong">{info.categories?.[0]?.name ?? app.category ?? '–'}</div>
              <div className="d-muted">Category</div>
            </div>
          </div>
          {info.screenshots?.length ? (
            <div className="d-appcard__shots">
              {info.screenshots.slice(0, 4).map((s) => (
                <img key={s} src={picture_url(s, 100)} alt="" loading="lazy" />
              ))}
            </div>
          ) : null}
          {inResults.length && product ? (
            <div className="d-appcard__keywords">
              <div className="t-label-sm">
                Your keywords <span className="d-muted">{shortName} · {product.name}</span>
              </div>
              {inResults.slice(0, 5).map((r) => (
                <div key={r.text} className="d-appcard__kw">
                  <span>{r.text}</span>
                  <span>{r.theirs ?? '–'}</span>
                  <span>{r.mine || '–'}</span>
                </div>
              ))}
              <div className="d-muted">
                In the results for {inResults.length} of your {(shared.data ?? []).length} keywords
              </div>
            </div>
          ) : null}
          <dl className="d-appcard__more">
            {(
              [
                ['Updated', info.updated ? fmt.date(info.updated) : null],
                ['Version', info.version || null],
                ['On the App Store since', info.released ? new Intl.DateTimeFormat('en-GB', { month: 'long', year: 'numeric' }).format(new Date(info.released)) : null],
                ['Installs', info.installs || null],
                ['Languages', info.languages?.length || null],
              ] as [string, ReactNode][]
            )
              .filter(([, value]) => value !== null)
              .map(([label, value]) => (
                <Fragment key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </Fragment>
              ))}
          </dl>
        </>
      )}
      <div className="d-appcard__foot">
        {rival && product ? (
          <Button kind="main" size="sm" icon="chart-line-up" onClick={() => navigate(`/app/${product.id}/rival/${rival.id}`)}>
            Open details
          </Button>
        ) : product && !own ? (
          <Button
            size="sm"
            icon="plus"
            onClick={() => void run_action('rival.add', { product: product.id, app: app.id }, { refresh: ['library', 'sides'], done: `${shortName} is a competitor now` })}
          >
            Add as a competitor
          </Button>
        ) : null}
        <IconButton label="Open in the store" icon="arrow-square-out" size="sm" onClick={() => void open_in_store(info?.url, app, country)} />
      </div>
    </div>
  );
}

// A click on the wrapped element opens the product's or the competitor's page, unless `leads` is
// off (the element does something of its own on a click, and the card opens with it).
export function AppHoverCard({ app, product, leads = true, children }: { app: StoreApp; product?: Product; leads?: boolean; children: ReactNode }) {
  const current = useCurrentProduct();
  const p = product ?? current;
  const navigate = useNavigate();
  return (
    <HoverCard
      width={400}
      card={() => <AppCard app={app} product={p} />}
      onOpen={() => {
        if (!p || !leads) return false;
        if (p.ios?.id === app.id || p.play?.id === app.id) {
          navigate(`/app/${p.id}/summary`);
          return true;
        }
        const r = p.rivals.find((x) => x.ios?.id === app.id || x.play?.id === app.id);
        if (r) {
          navigate(`/app/${p.id}/rival/${r.id}`);
          return true;
        }
        return false;
      }}
    >
      {children}
    </HoverCard>
  );
}
