// The Tessary tab: the product's key numbers as a table of elements, one tile per country, and
// Apple's suggestion changes of the week.
import { useMemo } from 'react';
import type { Product } from '../../../frame/answer_schemas';
import { useCountries, useNavigate, useProductView } from '../../../frame/context';
import { useEngineQuery } from '../../../frame/query';
import { Flag } from '../../../kit/small';
import { fmt, plural } from '../../../kit/fmt';
import { ProductPage } from '../../../parts/ProductPage';
import { SuggestionTrends, useStorePage } from '../store_page/StoreParts';
import { country_tiles, is_word, tessary_families } from './tessary_rules';
import './tessary.css';

const TILE_HEIGHT = 112;

export function TessaryTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const countries = useCountries();
  const navigate = useNavigate();
  const app = product.ios ?? product.play;
  const keywords = useEngineQuery('keywords', { product: product.id });
  const page = useStorePage(app, view.country);
  const ratings = useEngineQuery('app.ratings', { app: app?.id ?? null, countries: product.countries, days: 30 }, { enabled: !!app });
  const topics = useEngineQuery('topics', { apps: app ? [app.id] : [], filter: { stars: [1, 2], offset: 0, limit: 0 } }, { enabled: !!app });
  const charts = useEngineQuery('app.charts', { app: product.ios?.id ?? null, countries: product.countries, country: view.country, days: 30 }, { enabled: !!product.ios });
  const sides = useEngineQuery('sides', { product: product.id, country: view.country }, { enabled: product.rivals.length > 0 });
  const rows = useMemo(() => keywords.data?.rows ?? [], [keywords.data]);
  const countryName = countries.name(view.country);
  const families = useMemo(
    () =>
      tessary_families({
        countryName,
        countries: product.countries,
        country: view.country,
        rows,
        info: page.data?.info,
        ratings: ratings.data,
        charts: charts.data,
        rivals: product.rivals,
        sides: sides.data,
        topics: topics.data,
        now: new Date(),
      }),
    [countryName, product, view.country, rows, page.data, ratings.data, charts.data, sides.data, topics.data],
  );
  let number = 0;
  const open = (to: string) => navigate(`/app/${product.id}/${to}`);
  return (
    <ProductPage product={product} tab="tessary">
      <div className="te-tab">
        {families.length === 0 ? (
          <p className="te-empty">The table fills in as Velmora reads the store and checks your keywords.</p>
        ) : (
          <div className="te-table" role="list" aria-label="Key numbers">
            {families.map((f) => (
              <div key={f.name} className={`te-family te-family--${f.tint}`} style={{ marginTop: f.row * (TILE_HEIGHT + 8) }} role="listitem">
                <h2 className="te-family__name">{f.name}</h2>
                {f.items.map((e) => {
                  number += 1;
                  return (
                    <button
                      key={e.sym}
                      type="button"
                      className={'te-tile' + (e.lit ? ' te-tile--lit' : '')}
                      style={{ height: TILE_HEIGHT }}
                      title={`${e.label}. From: ${e.from}`}
                      onClick={() => open(e.to)}
                    >
                      {/* The tile's name is its visible text, the parts apart: "3 Tt 12 In the top 10". */}
                      <span className="te-tile__number">{number}</span>{' '}
                      <span className="te-tile__sym">{e.sym}</span>{' '}
                      <span className={'te-tile__value' + (is_word(e.value) ? ' te-tile__value--word' : '')}>{e.value}</span>{' '}
                      <span className="te-tile__label">{e.label}</span>
                    </button>
                  );
                })}
              </div>
            ))}
          </div>
        )}
        {rows.length ? (
          <section className="te-section" aria-label="Tessarys: the same app in each country">
            <h2 className="t-h5">
              Tessarys <span className="te-hint">The same app in each country: its best keyword rank there</span>
            </h2>
            <div className="te-countries">
              {country_tiles(product.countries, rows).map((c) => (
                <button
                  key={c.country}
                  type="button"
                  className={'te-country' + (c.country === view.country ? ' te-country--on' : '')}
                  aria-current={c.country === view.country ? 'true' : undefined}
                  title={`${countries.name(c.country)}: ${plural(c.count, 'keyword')}`}
                  onClick={() => {
                    view.setCountry(c.country);
                    open('keywords');
                  }}
                >
                  <span className="te-country__code">
                    <Flag code={c.country} />
                    {c.country.toUpperCase()}
                  </span>
                  <b>{c.best === null ? '–' : fmt.n(c.best)}</b>
                  <span className="te-hint">{c.count ? `${fmt.n(c.top)} in the top 10` : 'No keywords yet'}</span>
                </button>
              ))}
            </div>
          </section>
        ) : null}
        {rows.length ? (
          <section className="te-section" aria-label="Apple's suggestions this week">
            <h2 className="t-h5">
              Suggestions this week <span className="te-hint">{`What Apple suggests after your keywords and names in ${countryName}`}</span>
            </h2>
            <SuggestionTrends product={product} country={view.country} />
          </section>
        ) : null}
      </div>
    </ProductPage>
  );
}
