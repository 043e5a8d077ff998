import { useState } from 'react';
import { Icon } from '../kit/Icon';

// Splits typed or pasted text into words: at commas, semicolons, line breaks and tabs; trimmed, inner
// blanks collapsed, empty pieces dropped, and a word equal to an earlier one apart from case dropped.
export function add_words(words: string[], text: string): string[] {
  const out = [...words];
  for (const raw of text.split(/[,;\n\r\t]/)) {
    const w = raw.trim().replace(/\s+/g, ' ');
    if (!w) continue;
    if (out.some((x) => x.toLocaleLowerCase() === w.toLocaleLowerCase())) continue;
    out.push(w);
  }
  return out;
}

export function WordsInput({
  words,
  onChange,
  placeholder,
  label,
  autoFocus,
}: {
  words: string[];
  onChange: (w: string[]) => void;
  placeholder?: string;
  label: string;
  autoFocus?: boolean;
}) {
  const [text, setText] = useState('');
  const commit = (t: string) => {
    const next = add_words(words, t);
    if (next.length !== words.length) onChange(next);
    setText('');
  };
  return (
    <div className="d-words">
      {words.map((w) => (
        <span key={w} className="a-tag">
          {w}
          <button type="button" className="a-tag__remove" aria-label={`Remove ${w}`} title={`Remove ${w}`} onClick={() => onChange(words.filter((x) => x !== w))}>
            <Icon name="x" size={11} />
          </button>
        </span>
      ))}
      <input
        aria-label={label}
        placeholder={words.length ? '' : placeholder}
        autoFocus={autoFocus}
        value={text}
        onChange={(e) => {
          const v = e.target.value;
          if (/[,;\n\r\t]/.test(v)) {
            const cut = Math.max(v.lastIndexOf(','), v.lastIndexOf(';'), v.lastIndexOf('\n'), v.lastIndexOf('\t'), v.lastIndexOf('\r'));
            const done = v.slice(0, cut);
            const rest = v.slice(cut + 1);
            const next = add_words(words, done);
            if (next.length !== words.length) onChange(next);
            setText(rest);
          } else setText(v);
        }}
        onPaste={(e) => {
          const pasted = e.clipboardData.getData('text');
          if (/[,;\n\r\t]/.test(pasted)) {
            e.preventDefault();
            commit(text + pasted);
          }
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            if (text.trim()) {
              e.preventDefault();
              commit(text);
            }
          } else if (e.key === 'Backspace' && text === '' && words.length) {
            onChange(words.slice(0, -1));
          }
        }}
        onBlur={() => text.trim() && commit(text)}
      />
    </div>
  );
}

export function Chip({ on, onClick, icon = true, disabled, children }: { on: boolean; onClick: () => void; icon?: boolean; disabled?: boolean; children: React.ReactNode }) {
  return (
    <button type="button" className={'d-chip' + (on ? ' d-chip--on' : '')} aria-pressed={on} disabled={disabled} onClick={onClick}>
      {icon ? <Icon name={on ? 'check' : 'plus'} size={12} /> : null}
      {children}
    </button>
  );
}
