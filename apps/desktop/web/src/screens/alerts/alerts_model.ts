// The alert rules, the channels and the choices the alerts screen offers.
import type { IconName } from '../../kit/Icon';
import type { AlertRule, Channel } from '../../frame/answer_schemas';

export type RuleId = 'top' | 'move' | 'chart' | 'left' | 'rating' | 'review' | 'suggest' | 'passed' | 'rival';
export type ChannelId = 'computer' | 'email' | 'telegram';
export type Rule = AlertRule;
export type AlertRuleDef = { id: RuleId; title: string; text: string; pick?: { value: number; label: string }[]; rival?: boolean };
export type RemoteChannel = Channel;

const picks = (values: number[], label: (n: number) => string) => values.map((value) => ({ value, label: label(value) }));

export const ALERT_RULES: AlertRuleDef[] = [
  { id: 'top', title: 'A keyword reaches the top', text: 'Or falls out of it again', pick: picks([1, 3, 5, 10, 20, 50], (n) => (n === 1 ? 'First place' : `Top ${n}`)) },
  { id: 'move', title: 'A sharp move', text: 'Up or down since the last check', pick: picks([3, 5, 10, 20, 50], (n) => `${n} places or more`) },
  { id: 'chart', title: 'Enters a chart in a new country', text: 'First time in the top 100 of its category' },
  { id: 'left', title: 'A keyword leaves the results', text: 'Apple no longer returns your app for it' },
  { id: 'rating', title: 'Your average rating drops', text: 'In any country you track', pick: picks([0.05, 0.1, 0.2, 0.5], (n) => `By ${n} or more`) },
  { id: 'review', title: 'A new 1 or 2 star review', text: 'For your own apps, in any country you track' },
  { id: 'suggest', title: 'Apple suggests a keyword sooner', text: 'Or starts suggesting it, or no longer does' },
  { id: 'passed', title: 'A competitor passes you', text: 'On a keyword you both rank for', rival: true },
  { id: 'rival', title: 'A competitor changes its page', text: 'New version, name or screenshots', rival: true },
];

export const ALERT_CHANNELS: { id: ChannelId; label: string; icon: IconName }[] = [
  { id: 'computer', label: 'Computer', icon: 'laptop' },
  { id: 'email', label: 'Email', icon: 'envelope-simple' },
  { id: 'telegram', label: 'Telegram', icon: 'telegram-logo' },
];

export const WHEN_CHOICES = [
  { value: 'now', label: 'As it happens', hint: 'Grouped, so one check never sends more than one message' },
  { value: 'day', label: 'Once a day', hint: 'Everything together, at 09:00' },
  { value: 'week', label: 'Once a week', hint: 'Every Monday, at 09:00' },
] as const;

export function stored_rule(rules: Record<string, Partial<Rule>> | undefined, id: RuleId): Rule {
  const r = rules?.[id];
  return { value: Number(r?.value ?? 0), computer: !!r?.computer, email: !!r?.email, telegram: !!r?.telegram };
}

// The choices of a rule's select; a stored value that is not among them is added at the end.
export function rule_options(def: AlertRuleDef, value: number): { value: string; label: string }[] {
  const list = (def.pick ?? []).map((p) => ({ value: String(p.value), label: p.label }));
  return list.some((o) => o.value === String(value)) ? list : [...list, { value: String(value), label: String(value) }];
}

// The channels answer may be a list or an object holding it.
export function channel_available(kind: ChannelId, channels: RemoteChannel[]): boolean {
  return kind === 'computer' || channels.some((c) => c.kind === kind && c.confirmed);
}

// The digits of a typed code; the code counts once it has exactly six.
export function code_digits(typed: string): string {
  return typed.replace(/\D/g, '');
}

export function code_ready(typed: string): boolean {
  return code_digits(typed).length === 6;
}
