import { host } from './host';

const SIZES = [64, 128, 200, 300, 460, 900, 1290];

export function picked_size(size: number, ratio: number | undefined): number {
  const r = Math.min(2, ratio && ratio > 0 ? ratio : 1);
  return SIZES.find((s) => s >= size * r) ?? 1290;
}

// Asks the stores' image hosts for a picture near the size it is shown at.
export function sized_image_url(url: string, size: number, ratio: number | undefined = typeof window !== 'undefined' ? window.devicePixelRatio : 1): string {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return url;
  }
  const p = picked_size(size, ratio);
  if (/(^|\.)mzstatic\.com$/.test(u.hostname)) {
    const slash = u.pathname.lastIndexOf('/');
    const last = u.pathname.slice(slash + 1);
    const m = last.match(/^(\d+)x(\d+)([a-z]*)(-\d+)?\.([A-Za-z0-9]+)$/);
    if (!m) return url;
    const w = Number(m[1]);
    const h = Number(m[2]);
    const height = Math.round((p * h) / w) || p;
    u.pathname = u.pathname.slice(0, slash + 1) + `${p}x${height}${m[3] || 'bb'}${m[4] ?? ''}.${m[5]}`;
    return u.toString();
  }
  if (/(^|\.)googleusercontent\.com$/.test(u.hostname) || u.hostname === 'play-lh.googleusercontent.com') {
    const eq = url.lastIndexOf('=');
    const lastSlash = url.lastIndexOf('/');
    const base = eq > lastSlash ? url.slice(0, eq) : url;
    return `${base}=w${p}`;
  }
  return url;
}

export function picture_url(url: string | null | undefined, size?: number): string | undefined {
  if (!url) return undefined;
  const target = size ? sized_image_url(url, size) : url;
  const query = '?u=' + encodeURIComponent(target);
  const h = host();
  if (!h) return '/engine/picture' + query;
  // The desktop shell registers the scheme itself; a host may point pictures elsewhere.
  return (h.pictureBase ?? 'picture://localhost/') + query;
}
