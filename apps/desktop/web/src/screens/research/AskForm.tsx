import { useEffect, useState, type ReactNode } from 'react';
import { SearchInput } from '../../kit/forms';

// The keyword field of every research tab; Enter asks the trimmed text.
export function AskForm({ keyword, ask, children }: { keyword: string; ask: (text: string) => void; children?: ReactNode }) {
  const [text, setText] = useState(keyword);
  useEffect(() => setText(keyword), [keyword]);
  return (
    <form
      className="s-ask"
      onSubmit={(e) => {
        e.preventDefault();
        if (text.trim()) ask(text);
      }}
    >
      <SearchInput size="lg" label="Keyword" placeholder="Type a keyword and press Enter" value={text} onChange={setText} autoFocus={!keyword} />
      {children ? <div className="s-ask__hint">{children}</div> : null}
    </form>
  );
}
