// Folds a text for searching: lower case, accents removed, dotless i as i.
export function fold_text(text: string): string {
  return text
    .toLocaleLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/ı/g, 'i');
}
