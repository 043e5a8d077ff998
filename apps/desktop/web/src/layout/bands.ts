import type { BootAnswer, Status } from '../frame/answer_schemas';
import { version_lower } from '../frame/helpers';
import type { IconName } from '../kit/Icon';

export type Band = { id: string; icon: IconName; title: string; text: string; button?: string };

// The first band that applies, or none.
export function pick_band(boot: Pick<BootAnswer, 'version' | 'config'>, status: Status, update: string | null, now: number = Date.now()): Band | null {
  const cfg = boot.config;
  if (cfg?.minVersion && version_lower(boot.version, cfg.minVersion))
    return { id: 'old', icon: 'cloud-arrow-up', title: 'This version of Velmora is too old', text: 'Some things cannot be read any more. Your data moves along by itself.', button: 'Get the new version' };
  if (status.online === false)
    return { id: 'offline', icon: 'wifi-slash', title: 'You are offline', text: 'Everything you already have is here. Checks go on when the connection is back.', button: 'Try now' };
  const slowed = status.slowed?.find((s) => s.source.includes('search') && s.until && s.until * 1000 > now);
  if (slowed) {
    const t = new Date(slowed.until! * 1000);
    const hh = String(t.getHours()).padStart(2, '0');
    const mm = String(t.getMinutes()).padStart(2, '0');
    return { id: 'slowed', icon: 'hourglass', title: 'The App Store asked us to slow down', text: `Next search at ${hh}:${mm}. Nothing is lost, the rest of the list waits its turn.`, button: 'Why this happens' };
  }
  if (status.broken?.length)
    return { id: 'broken', icon: 'warning-circle', title: status.broken.join(' and ') + ' can not be read right now', text: 'The store changed something. Old numbers stay, we will send an update.' };
  if (update)
    return { id: 'update', icon: 'cloud-arrow-up', title: `Velmora ${update} is ready`, text: 'It takes a few seconds. A check that is running goes on afterwards.', button: 'Restart now' };
  if (cfg?.notice) return { id: 'notice', icon: 'info', title: cfg.notice.title, text: cfg.notice.text, button: cfg.notice.url ? 'Read more' : undefined };
  return null;
}
