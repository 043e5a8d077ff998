import { useEffect, useState } from 'react';
import type { Product } from '../frame/answer_schemas';
import { short_app_label } from '../frame/helpers';
import { AppIcon } from '../parts/small';
import { Icon } from '../kit/Icon';

const ROWS = ['.....ooo##*oo', '.....oo*#oo..', '...ooo##ooo..', '...o.##oo....', '...o.#oo.....', '...#*oo......', '.##.o.o......', '##o..........'];

export function TilesArt() {
  return (
    <svg className="d-tiles" viewBox="0 0 572 352" width={572} height={352} role="img" aria-label="Keyword ranks as tiles">
      {ROWS.flatMap((row, r) =>
        [...row].map((ch, c) =>
          ch === '.' ? null : (
            <rect
              key={`${r}-${c}`}
              className={'d-tiles__tile d-tiles__tile--' + (ch === 'o' ? 'pale' : ch === '#' ? 'ink' : 'brand')}
              x={c * 44}
              y={r * 44}
              width={39}
              height={39}
              rx={9}
              style={{ animationDelay: `${((7 * c + 13 * r) % 23) * 180}ms` }}
            />
          ),
        ),
      )}
    </svg>
  );
}

export function StepMark({ n }: { n: number }) {
  const cells: [number, number][] = [
    [0, 2],
    [1, 2],
    [1, 1],
    [2, 1],
    [2, 0],
  ];
  return (
    <svg width={34} height={34} viewBox="0 0 34 34" role="img" aria-label={`Step ${n} of 5`}>
      {cells.map(([c, r], i) => (
        <rect key={i} x={c * 12} y={r * 12} width={10} height={10} rx={2.5} fill={i + 1 > n ? 'var(--track)' : i === 4 ? 'var(--brand)' : 'var(--inverse)'} />
      ))}
    </svg>
  );
}

export function SharingCards({ country, word, ownApp }: { country: string; word?: string; ownApp: boolean }) {
  return (
    <div className="d-sharing">
      <div className="d-sharing__card">
        <div className="t-h4">What is shared</div>
        <div className="d-muted">One result, as an example</div>
        <dl>
          <dt>Store</dt>
          <dd>App Store, iPhone</dd>
          <dt>Country</dt>
          <dd>{country}</dd>
          <dt>Keyword</dt>
          <dd>{word || 'habit tracker'}</dd>
          <dt>Checked</dt>
          <dd>The time, not who asked</dd>
          <dt>Ranking</dt>
          <dd>The public list of apps{ownApp ? ', yours like any other' : ''}</dd>
        </dl>
      </div>
      <div className="d-sharing__card">
        <div className="t-h4">What is never stored with it</div>
        <ul>
          {['Your app list', 'Competitors', 'Notes and tags', 'Drafts', 'Device ID'].map((t) => (
            <li key={t}>
              <Icon name="lock-simple" size={14} /> {t}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}

const BONES = [76, 54, 88, 64, 70, 94, 58, 80, 84, 72, 62, 90, 66, 54, 78, 86, 70, 60];

export function GhostPreview({ product, idea, words }: { product?: Product; idea: boolean; words?: string[] }) {
  const app = product?.ios ?? product?.play;
  const name = product ? short_app_label(product.name) : undefined;
  const [shown, setShown] = useState(false);
  useEffect(() => setShown(true), []);
  return (
    <div className={'d-ghost' + (shown ? ' d-ghost--shown' : '')} aria-hidden="true">
      <div className="d-ghost__side">
        <div className="d-ghost__dots">
          <span />
          <span />
          <span />
        </div>
        <div className="d-ghost__item">Search</div>
        {['Overview', 'Research', 'Charts', 'Ideas', 'Alerts'].map((t) => (
          <div key={t} className="d-ghost__item">
            {t}
          </div>
        ))}
        <div className="d-ghost__heading">{idea ? 'Ideas' : 'My apps'}</div>
        {product ? (
          <div className="d-ghost__item">
            <AppIcon app={app ?? { name: product.name, icon: null }} size={16} /> {name}
          </div>
        ) : (
          <div className="d-ghost__bone" style={{ width: '70%' }} />
        )}
      </div>
      <div className="d-ghost__main">
        <div className="d-ghost__head">
          {product ? <AppIcon app={app ?? { name: product.name, icon: null }} size={38} /> : <div className="d-ghost__bone d-ghost__bone--icon" />}
          <span className="t-h4">{name ?? ''}</span>
        </div>
        <div className="d-ghost__cols">
          <span>Keyword</span>
          <span>Popularity</span>
          <span>Difficulty</span>
          <span>Rank</span>
        </div>
        {BONES.map((w, i) => (
          <div key={i} className="d-ghost__row">
            {words?.[i] ? <span className="d-ghost__word">{words[i]}</span> : <span className="d-ghost__bone" style={{ width: `${w}%` }} />}
            <span className="d-ghost__bone" />
            <span className="d-ghost__bone" />
            <span className="d-ghost__bone" />
          </div>
        ))}
      </div>
    </div>
  );
}
