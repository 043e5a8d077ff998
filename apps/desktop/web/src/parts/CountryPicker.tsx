import type { ReactNode } from 'react';
import { useCountries } from '../frame/context';
import { Select } from '../kit/Select';
import type { Option } from '../kit/OptionList';

export function country_options(all: { code: string; name: string }[], tracked: string[], only: boolean, adding: boolean, name: (c: string) => string): Option[] {
  const first: Option[] = tracked.map((c) => ({ value: c, label: name(c), flag: c, group: only ? undefined : 'Tracking' }));
  if (only) return first;
  const rest: Option[] = all
    .filter((c) => !tracked.includes(c.code))
    .map((c) => ({ value: c.code, label: c.name, flag: c.code, group: tracked.length ? 'Not tracked' : undefined, add: adding }));
  return [...first, ...rest];
}

export function CountryPicker({
  value,
  onChange,
  tracked = [],
  onAdd,
  footer,
  size,
  block,
  only,
}: {
  value: string;
  onChange: (c: string) => void;
  tracked?: string[];
  onAdd?: (c: string) => void;
  footer?: (close: () => void) => ReactNode;
  size?: 'sm' | 'md' | 'lg';
  block?: boolean;
  only?: boolean;
}) {
  const c = useCountries();
  const options = country_options(c.all, tracked, !!only, !!onAdd, c.name);
  return (
    <Select
      label="Country"
      value={value}
      options={options}
      search="Search countries"
      align="end"
      width={300}
      size={size}
      block={block}
      footer={footer}
      emptyHint="Apple has no store there, or it is written differently."
      onChange={(v) => (!tracked.includes(v) && onAdd ? onAdd(v) : onChange(v))}
    />
  );
}
