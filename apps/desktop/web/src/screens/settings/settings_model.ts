// The settings screen's pages, the AI clients and the texts its pages derive.
import type { IconName, BrandName } from '../../kit/Icon';

export const SETTINGS_PAGES: { id: string; label: string; icon: IconName }[] = [
  { id: 'general', label: 'General', icon: 'gear-six' },
  { id: 'checking', label: 'Checking', icon: 'arrows-clockwise' },
  { id: 'ai', label: 'AI connection', icon: 'plugs-connected' },
  { id: 'data', label: 'Data and backup', icon: 'database' },
  { id: 'privacy', label: 'Privacy', icon: 'shield-check' },
];

export function settings_page(id: string | undefined): string {
  return SETTINGS_PAGES.some((p) => p.id === id) ? id! : 'general';
}

export type AiClient = { id: string; name: string; brand: BrandName; how: 'command' | 'file' };

export const AI_CLIENTS: AiClient[] = [
  { id: 'claude-code', name: 'Claude Code', brand: 'claude-code', how: 'command' },
  { id: 'claude-desktop', name: 'Claude Desktop', brand: 'claude', how: 'file' },
  { id: 'cursor', name: 'Cursor', brand: 'cursor', how: 'file' },
  { id: 'codex', name: 'Codex', brand: 'codex', how: 'command' },
  { id: 'gemini', name: 'Gemini CLI', brand: 'gemini', how: 'command' },
];

export const TRY_QUESTIONS = [
  'Which of my keywords dropped this week, and who passed me?',
  'Find words my competitors rank for in Germany and I don’t.',
  'Write three subtitles under 30 characters using my best keywords.',
  'Compare “habit tracker” in all my countries.',
];

// A text as one POSIX shell word: inside single quotes nothing is special ($, `, \ and " stay
// literal); a single quote itself is closed, escaped and reopened.
export function shell_quote(text: string): string {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

// The terminal command that adds this app's MCP server to a command-line AI client.
export function client_command(client: string, program: string): string {
  const p = `${shell_quote(program)} --mcp`;
  if (client === 'codex') return `codex mcp add velmora -- ${p}`;
  if (client === 'gemini') return `gemini mcp add --scope user velmora ${p}`;
  return `claude mcp add --scope user velmora -- ${p}`;
}

// "http://127.0.0.1:4517/mcp" → "127.0.0.1:4517".
export function address_host(address: string): string {
  const rest = address.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
  const slash = rest.indexOf('/');
  return slash >= 0 ? rest.slice(0, slash) : rest;
}

export function connection_line(on: boolean, address: string): string {
  if (!on) return 'No app can ask Velmora anything';
  return address ? `Only apps on this computer can reach it, at ${address_host(address)}` : 'Starting';
}

// What the AI page and the general page say while no keyring keeps the app's secrets (the AI
// connection's secret, the keys of DeepL and of a proxy); nothing while one does.
export function keyring_notice(keyring: string | undefined): { title: string; text: string } | null {
  if (keyring === 'asking')
    return {
      title: 'Your keyring asks for its password',
      text: 'Answer it so Velmora can keep its secrets on this computer. The AI connection starts once you have.',
    };
  if (keyring === 'none')
    return {
      title: 'No keyring keeps Velmora’s secrets',
      text: 'The AI connection gets a new secret each time Velmora starts, so AI clients must be set up again after a restart. Keys you add are not kept either.',
    };
  return null;
}

// The client whose id (before its first hyphen) is named in a last-use line.
export function last_client(name: string): AiClient | undefined {
  const n = name.toLowerCase();
  return AI_CLIENTS.find((c) => n.includes(c.id.split('-')[0]));
}

export const SHORTCUTS: [string, string[]][] = [
  ['Search', ['Mod', 'K']],
  ['Add keywords', ['Mod', 'N']],
  ['Add an app', ['⇧', 'Mod', 'N']],
  ['Check now', ['Mod', 'R']],
  ['Change country', ['Mod', 'L']],
  ['Export this page', ['Mod', 'E']],
  ['Next app', ['Mod', ']']],
  ['Undo', ['Mod', 'Z']],
  ['Settings', ['Mod', ',']],
  ['Larger, smaller', ['Mod', '+', '-']],
];

export function shortcut_keys(keys: string[], mac: boolean): string[] {
  return keys.map((k) => (k === 'Mod' ? (mac ? '⌘' : 'Ctrl') : k));
}
