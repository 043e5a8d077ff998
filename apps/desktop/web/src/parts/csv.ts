// CSV files the UI writes itself. A cell that a spreadsheet would read as a formula gets a leading
// apostrophe; a cell with a quote, comma or line break is quoted, inner quotes doubled.
const FORMULA_START = /^[=+\-@\t\r]/;

export function csv_cell(value: string | number | null | undefined): string {
  let text = value === null || value === undefined ? '' : String(value);
  if (FORMULA_START.test(text)) text = "'" + text;
  if (/["\n\r,]/.test(text)) text = '"' + text.replace(/"/g, '""') + '"';
  return text;
}

export function csv_text(lines: (string | number | null | undefined)[][]): string {
  return lines.map((cells) => cells.map(csv_cell).join(',')).join('\r\n');
}

// A file name from a name the user or a store gave: no slashes, backslashes or colons.
export function file_safe(name: string): string {
  return name.replace(/[/\\:]/g, '-');
}
