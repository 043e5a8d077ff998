import { useState } from 'react';
import { useEngineQuery } from '../../frame/query';
import { useSettled } from '../../frame/settled';
import { Section } from '../../parts/small';
import { SearchInput } from '../../kit/forms';
import { Icon } from '../../kit/Icon';

export const HINT_DELAY_MS = 350;

const SIGNS: [string, string, string][] = [
  ['–', 'Apple has no number for this keyword', 'Popularity'],
  ['Not in 192 results', 'Your app is not among the apps Apple returned', 'Rank'],
  ['Could not check', 'The search failed. The last good number stays, with its date', 'Any number'],
  ['Waiting', 'The keyword is in the queue', 'New keywords'],
  ['History starts today', 'There is nothing to draw yet', '30 days'],
];

export function StartPanel({ country, ask }: { country: string; ask: (t: string) => void }) {
  const [letters, setLetters] = useState('');
  const settled = useSettled(letters.trim(), HINT_DELAY_MS);
  const hints = useEngineQuery('hints', { text: settled, country }, { enabled: settled.length >= 2 });
  return (
    <div className="s-start">
      <Section title="Start with a few letters">
        <p className="s-soft">The App Store’s own suggestions, in the order it gives them.</p>
        <SearchInput label="First letters" placeholder="hab" value={letters} onChange={setLetters} />
        {settled.length >= 2 && hints.data ? (
          hints.data.length === 0 ? (
            <p className="s-soft">{`The store suggests nothing for “${settled}”.`}</p>
          ) : (
            <ul className="s-hints">
              {hints.data.map((h) => (
                <li key={h}>
                  <button type="button" className="s-link" onClick={() => ask(h)}>
                    <Icon name="magnifying-glass" size={14} /> {h}
                  </button>
                </li>
              ))}
            </ul>
          )
        ) : null}
      </Section>
      <Section title="How a missing number is written">
        <table className="s-table">
          <tbody>
            {SIGNS.map(([sign, meaning, where]) => (
              <tr key={sign}>
                <td>
                  <b>{sign}</b>
                </td>
                <td>{meaning}</td>
                <td className="s-soft">{where}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
    </div>
  );
}
