// The checking page's choices and the texts and decisions it derives from the settings and status.
import type { Option } from '../../kit/OptionList';
import type { Status } from '../../frame/answer_schemas';
import { duration_text } from '../../frame/helpers';
import { fmt, plural } from '../../kit/fmt';

export const CHECK_INTERVALS: Option[] = [
  { value: '1', label: 'Every day' },
  { value: '2', label: 'Every 2 days' },
  { value: '7', label: 'Once a week' },
];

export const CHECK_TIMES: Option[] = Array.from({ length: 24 }, (_, h) => {
  const t = `${String(h).padStart(2, '0')}:00`;
  return { value: t, label: t };
});

export type PlayRoute = 'off' | 'proxy' | 'proxy_then_own' | 'own';
export type ConsentKind = 'notice' | 'own';

export const PLAY_ROUTES: { value: PlayRoute; label: string }[] = [
  { value: 'off', label: 'Off' },
  { value: 'proxy', label: 'Only through my proxy' },
  { value: 'proxy_then_own', label: 'My proxy, then my own address' },
  { value: 'own', label: 'From my own address' },
];

export const CONSENT_PHRASES: Record<string, string> = {
  en: 'I give permission',
  tr: 'İzin veriyorum',
  de: 'Ich stimme zu',
  fr: 'J’accepte',
  es: 'Doy mi permiso',
  it: 'Acconsento',
  pt: 'Dou permissão',
  nl: 'Ik geef toestemming',
  sv: 'Jag godkänner',
  da: 'Jeg giver tilladelse',
  nb: 'Jeg gir tillatelse',
  fi: 'Annan luvan',
  pl: 'Wyrażam zgodę',
  cs: 'Souhlasím',
  ru: 'Я разрешаю',
  uk: 'Я дозволяю',
  ja: '許可します',
  ko: '허용합니다',
  zh: '我同意',
  ar: 'أوافق',
  he: 'אני מאשר',
  hi: 'मैं अनुमति देता हूँ',
  id: 'Saya mengizinkan',
  vi: 'Tôi cho phép',
  th: 'ฉันอนุญาต',
};

// The consent button's words in the browser's language ("pt-BR" → Portuguese), English otherwise.
export function consent_phrase(language: string | undefined): string {
  const lang = (language ?? '').slice(0, 2).toLowerCase();
  return Object.hasOwn(CONSENT_PHRASES, lang) ? CONSENT_PHRASES[lang] : CONSENT_PHRASES.en;
}

// The kind of consent a route needs: none for "off".
export function consent_needed(route: PlayRoute): ConsentKind | null {
  if (route === 'off') return null;
  return route === 'proxy' ? 'notice' : 'own';
}

// A stored "own" consent covers both kinds; a stored "notice" only "notice".
export function consent_covers(stored: { kind?: string } | null | undefined, need: ConsentKind | null): boolean {
  if (!need) return true;
  if (!stored) return false;
  return stored.kind === 'own' || (stored.kind === 'notice' && need === 'notice');
}

export type RouteStep = { save: PlayRoute } | { proxy: PlayRoute } | { consent: PlayRoute; kind: ConsentKind };

// What choosing a Google Play route does: save it, ask for a proxy first, or ask for consent first.
export function choose_play_route(route: PlayRoute, hasProxy: boolean, consent: { kind?: string } | null | undefined): RouteStep {
  if (route === 'off') return { save: 'off' };
  if (route !== 'own' && !hasProxy) return { proxy: route };
  const need = consent_needed(route)!;
  if (!consent_covers(consent, need)) return { consent: route, kind: need };
  return { save: route };
}

export function route_label(route: string): string | undefined {
  return PLAY_ROUTES.find((r) => r.value === route)?.label;
}

export function route_text(route: string): string {
  if (route === 'off' || !route_label(route)) return 'Off. Android apps show ratings, installs and store text, without keyword ranks.';
  return `${route_label(route)}. About six searches a minute, the first 30 results.`;
}

// "http://user@proxy.example:8080" → "user@proxy.example:8080".
export function without_scheme(address: string): string {
  return address.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
}

export const PROXY_FORM = 'http://user@host:port';

// A proxy address typed with its password ("http://ann:secret@host:8080") split into the address
// without it ("http://ann@host:8080") and the password, so the password goes only to the keychain.
export function split_proxy_password(typed: string): { address: string; password: string | null } {
  const text = typed.trim();
  const scheme = /^[a-z][a-z0-9+.-]*:\/\//i.exec(text);
  if (!scheme) return { address: text, password: null };
  const rest = text.slice(scheme[0].length);
  const authority = rest.split(/[/?#]/, 1)[0];
  // As URL parsers read it: the user-info ends at the authority's last "@".
  const at = authority.lastIndexOf('@');
  const colon = at < 0 ? -1 : authority.indexOf(':');
  if (colon < 0 || colon > at) return { address: text, password: null };
  const user = authority.slice(0, colon);
  const raw = authority.slice(colon + 1, at);
  let password = raw;
  try {
    password = decodeURIComponent(raw);
  } catch {
    /* not percent-encoded: kept as typed */
  }
  const address = scheme[0] + (user ? `${user}@` : '') + rest.slice(at + 1);
  return { address, password: password || null };
}

// A square stands for `per` searches; `full` squares are done and `current` is the one in progress.
// The last square may stand for fewer searches: once everything is done it is full too.
export function progress_squares(total: number, done: number): { per: number; count: number; full: number; current: number | null } {
  const per = Math.max(1, Math.ceil(total / 280));
  const count = Math.ceil(total / per);
  const full = done >= total ? count : Math.min(count, Math.floor(done / per));
  return { per, count, full, current: total > done && full < count ? full : null };
}

export function squares_hint(per: number): string {
  return per === 1 ? 'One square is one keyword in one country.' : `One square is ${fmt.n(per)} searches.`;
}

export type TodayStatus = Pick<Status, 'paused' | 'online' | 'left' | 'progress'>;

export function today_hint(s: TodayStatus): string {
  if (s.paused) return 'Paused';
  if (!s.online) return 'Waiting for internet';
  if (s.progress.total > s.progress.done) {
    const d = duration_text(s.left ?? 0);
    return `${d.charAt(0).toUpperCase()}${d.slice(1)} left`;
  }
  if (s.progress.finished) return `Finished at ${fmt.time(s.progress.finished)}`;
  // The keywords are done while the round's other readings (store pages, suggestions) go on.
  if (s.progress.running) return s.progress.waitingPages ? `Keywords done, ${plural(s.progress.waitingPages, 'store page')} to read` : 'Keywords done, finishing the round';
  return 'Nothing to check yet';
}

export function coverage_hint(c: { searches: number; perMinute: number } | undefined): string | null {
  if (!c || !(c.searches > 0)) return null;
  const seconds = c.perMinute > 0 ? (c.searches / c.perMinute) * 60 : 0;
  return `A full round is ${plural(c.searches, 'search', 'searches')}, ${duration_text(seconds)} if none of them is shared.`;
}

export function retry_label(n: number): string {
  return n === 1 ? 'Try it again' : 'Try them again';
}
