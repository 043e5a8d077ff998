// The cells that the keyword tables of several screens share: where a keyword ranks, how popular
// it is, and after how many letters Apple suggests it.
import { rank_value } from '../../../frame/helpers';
import { ChangeBadge, Meter } from '../../../kit/small';
import { plural, type KeywordRow } from './keyword_rules';

export function RankCell({ rank, change }: { rank: KeywordRow['rank']; change?: number | null }) {
  const v = rank_value(rank);
  if (rank?.state === 'ranked')
    return (
      <span className="k-rank">
        <b>{v ?? '–'}</b> {change ? <ChangeBadge value={change} /> : null}
      </span>
    );
  const small = rank?.state === 'not_in_results' ? 'Not in results' : rank?.state === 'failed' ? 'Could not check' : 'Waiting';
  return (
    <span className="k-rank">
      {rank?.state === 'failed' && v !== undefined ? <b>{v}</b> : null} <small className="a-muted">{small}</small>
    </span>
  );
}

export function PopularityCell({ popularity }: { popularity: KeywordRow['popularity'] }) {
  if (popularity?.state === 'known' && typeof popularity.value === 'number') return <Meter value={popularity.value} />;
  const title =
    popularity?.state === 'waiting' ? "Apple's number is not here yet" : popularity?.state === 'none' ? 'Apple has no number for this keyword' : 'Apple gives no popularity for this country';
  return <span title={title}>–</span>;
}

export function SuggestedAtCell({ s }: { s: KeywordRow['suggested'] }) {
  if (!s) return <span className="a-muted">Not yet</span>;
  if (!s.letters) return <span title="Apple does not suggest it, even typed whole">Not suggested</span>;
  const letters = plural(s.letters, 'letter');
  return (
    <span title={`Apple suggests it after ${letters}, number ${s.place} in the list`}>
      {letters} #{s.place} {s.before && s.before !== s.letters ? <ChangeBadge value={s.before - s.letters} /> : null}
    </span>
  );
}
