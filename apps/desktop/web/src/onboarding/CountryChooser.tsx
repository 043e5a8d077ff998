import { useState } from 'react';
import { useCountries } from '../frame/boot_context';
import { fold_text } from '../kit/fold_text';
import { SearchInput, Checkbox } from '../kit/forms';
import { Flag } from '../kit/small';
import { Icon } from '../kit/Icon';

export function country_matches(c: { code: string; name: string }, text: string): boolean {
  const t = text.trim();
  if (!t) return true;
  return fold_text(c.name).includes(fold_text(t)) || c.code === t.toLowerCase();
}

export function CountryChooser({ value, onChange, suggested }: { value: string[]; onChange: (v: string[]) => void; suggested: string[] }) {
  const countries = useCountries();
  const [text, setText] = useState('');
  const shown = countries.all.filter((c) => country_matches(c, text));
  const sugg = suggested.map((c) => countries.get(c)).filter((c): c is NonNullable<typeof c> => !!c && shown.includes(c));
  const rest = shown.filter((c) => !suggested.includes(c.code));
  const toggle = (code: string, on: boolean) => onChange(on ? [...value.filter((v) => v !== code), code] : value.filter((v) => v !== code));
  const row = (c: { code: string; name: string }) => (
    <li key={c.code} className="d-chooser__row">
      <Checkbox
        checked={value.includes(c.code)}
        onChange={(on) => toggle(c.code, on)}
        label={
          <span className="d-chooser__country">
            <Flag code={c.code} /> {c.name}
          </span>
        }
      />
    </li>
  );
  return (
    <div className="d-chooser">
      <SearchInput size="lg" value={text} onChange={setText} placeholder={`Search ${countries.all.length} countries`} label="Search countries" />
      <div className="d-chooser__chips">
        {value.map((c) => (
          <span key={c} className="a-tag">
            <Flag code={c} /> {countries.name(c)}
            <button type="button" className="a-tag__remove" aria-label={`Remove ${countries.name(c)}`} onClick={() => toggle(c, false)}>
              <Icon name="x" size={11} />
            </button>
          </span>
        ))}
      </div>
      {shown.length === 0 ? (
        <div className="d-chooser__none">
          <div className="t-label-md-strong">No country called “{text.trim()}”</div>
          <div className="d-muted">The App Store is in {countries.all.length} countries. Try its English name.</div>
        </div>
      ) : (
        <div className="d-chooser__list">
          {sugg.length ? (
            <>
              <div className="t-label-sm d-chooser__head">Suggested</div>
              <ul>{sugg.map(row)}</ul>
            </>
          ) : null}
          {rest.length ? (
            <>
              <div className="t-label-sm d-chooser__head">All countries</div>
              <ul>{rest.map(row)}</ul>
            </>
          ) : null}
        </div>
      )}
    </div>
  );
}
