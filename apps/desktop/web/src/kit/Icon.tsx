import { ICONS, BRAND_PATHS } from 'virtual:velmora-icons';
import type { IconName } from './icon_names';

export type { IconName };

export function Icon({ name, size = 16, className, label }: { name: IconName; size?: number; className?: string; label?: string }) {
  const d = ICONS[name];
  return (
    <svg
      className={'a-icon' + (className ? ' ' + className : '')}
      width={size}
      height={size}
      viewBox="0 0 256 256"
      fill="currentColor"
      {...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true })}
      data-icon={name}
    >
      {d ? <path d={d} /> : null}
    </svg>
  );
}

export type BrandName =
  | 'app-store' | 'apple' | 'claude-code' | 'claude' | 'codex' | 'cursor' | 'gemini' | 'google-play' | 'mcp'
  | 'meta' | 'openai' | 'sensor-tower' | 'tiktok' | 'windows';

type Drawn = { viewBox: string; paths: { d: string; fill?: string }[] };

// Logos drawn here: simple faithful marks in their own boxes.
const DRAWN: Record<string, Drawn> = {
  claude: {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M12 2l1.6 6.1L19.1 4.9l-3.2 5.5L22 12l-6.1 1.6 3.2 5.5-5.5-3.2L12 22l-1.6-6.1-5.5 3.2 3.2-5.5L2 12l6.1-1.6L4.9 4.9l5.5 3.2z', fill: '#D97757' }],
  },
  'claude-code': {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M3 5h18v14H3zM5 7v10h14V7zm2 2l3 3-3 3-1-1 2-2-2-2zm5 5h5v1.5h-5z', fill: '#D97757' }],
  },
  gemini: {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M12 1c.6 5.8 5.2 10.4 11 11-5.8.6-10.4 5.2-11 11-.6-5.8-5.2-10.4-11-11C6.8 11.4 11.4 6.8 12 1z', fill: '#3186FF' }],
  },
  openai: {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M12 2.5a5 5 0 0 1 4.6 3 5 5 0 0 1 4 7.4 5 5 0 0 1-5.2 7.6A5 5 0 0 1 7.4 18.5a5 5 0 0 1-4-7.4A5 5 0 0 1 8.6 3.5 5 5 0 0 1 12 2.5zm0 2a3 3 0 0 0-3 3v5.3l3 1.7 3-1.7V7.5a3 3 0 0 0-3-3zm0 6.3l-1.7 1 1.7 1 1.7-1z' }],
  },
  codex: {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M4 4h16v16H4zm2 2v12h12V6zm1.5 3.5L10 12l-2.5 2.5 1 1L12 12 8.5 8.5zm4.5 5h4.5V16H12z' }],
  },
  mcp: {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M3.5 11.5l8-8a3 3 0 0 1 4.2 4.2l-6 6 1 1 6-6a3 3 0 0 1 4.3 4.2l-7 7 1.5 1.5-1 1-2.5-2.5 8-8a1.5 1.5 0 0 0-2.2-2.1l-7 7-3-3 7-7a1.5 1.5 0 0 0-2.1-2.1l-8 8z' }],
  },
  'sensor-tower': {
    viewBox: '0 0 24 24',
    paths: [{ d: 'M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2a8 8 0 1 0 0 16 8 8 0 0 0 0-16zm0 3a5 5 0 1 1 0 10 5 5 0 0 1 0-10zm0 2a3 3 0 1 0 0 6 3 3 0 0 0 0-6z' }],
  },
};

export function BrandIcon({ name, size = 16, className, label }: { name: BrandName; size?: number; className?: string; label?: string }) {
  const drawn = DRAWN[name];
  const common = {
    className: 'a-brand' + (className ? ' ' + className : ''),
    width: size,
    height: size,
    'data-brand': name,
    ...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true as const }),
  };
  if (drawn) {
    return (
      <svg {...common} viewBox={drawn.viewBox} fill="currentColor" fillRule="evenodd">
        {drawn.paths.map((p, i) => (
          <path key={i} d={p.d} fill={p.fill} />
        ))}
      </svg>
    );
  }
  return (
    <svg {...common} viewBox="0 0 256 256" fill="currentColor" fillRule="evenodd">
      <path d={BRAND_PATHS[name] ?? ''} />
    </svg>
  );
}
