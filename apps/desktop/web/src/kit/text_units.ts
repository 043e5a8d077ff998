// Store limits are counted in UTF-16 units, the same count the engine's copy check uses, so the two
// never disagree on emoji and other characters outside the Basic Multilingual Plane.
export function store_length(text: string): number {
  return text.length;
}

// Cuts a text to at most `limit` UTF-16 units without splitting a character.
export function cut_to_units(text: string, limit: number): string {
  let out = '';
  for (const ch of text) {
    if (out.length + ch.length > limit) break;
    out += ch;
  }
  return out;
}
