import { flag_url } from './flags';

export function Flag({ code, height = 14 }: { code?: string | null; height?: number }) {
  const width = Math.round(1.4 * height);
  const url = code ? flag_url(code) : undefined;
  const style = { width, height, borderRadius: Math.max(2, 0.2 * height) };
  if (!url) return <span className="a-flag a-flag--none" style={style} aria-hidden="true" />;
  return <img className="a-flag" src={url} alt="" style={style} />;
}
