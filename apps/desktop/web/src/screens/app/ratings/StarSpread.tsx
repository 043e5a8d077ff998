// Five lines, 5 stars down to 1: each count with a bar against the largest count.
import { Icon } from '../../../kit/Icon';
import { fmt } from '../../../kit/fmt';
import './ratings.css';

export function star_bars(stars: number[]): { stars: number; count: number; share: number }[] {
  const largest = Math.max(1, ...stars.map((c) => c ?? 0));
  return [0, 1, 2, 3, 4].map((i) => ({ stars: 5 - i, count: stars[i] ?? 0, share: (stars[i] ?? 0) / largest }));
}

export function StarSpread({ stars }: { stars: number[] }) {
  return (
    <ul className="r-spread" aria-label="Stars">
      {star_bars(stars).map((b) => (
        <li key={b.stars}>
          <span className="r-spread__stars">
            {b.stars}
            <Icon name="star-fill" size={11} />
          </span>
          <span className="r-spread__bar" role="img" aria-label={`${b.stars} stars: ${fmt.n(b.count)}`}>
            <span style={{ width: `${b.share * 100}%` }} />
          </span>
          <span className="r-spread__count">{fmt.n(b.count)}</span>
        </li>
      ))}
    </ul>
  );
}
