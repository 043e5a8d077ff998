// Texts of the data and backup page.

export function size_text(bytes: number): string {
  const mb = bytes / 1_000_000;
  return (bytes < 10_000_000 ? mb.toFixed(1) : String(Math.round(mb))) + ' MB';
}

// A path under a user's home folder with "~" in its place (Linux, macOS and Windows homes).
export function home_short(path: string): string {
  return path.replace(/^\/home\/[^/]+(?=\/|$)/, '~').replace(/^\/Users\/[^/]+(?=\/|$)/, '~').replace(/^[A-Za-z]:\\Users\\[^\\]+(?=\\|$)/, '~');
}
