import { show_toast } from '../kit/Toasts';
import { event_text, listen_engine } from './bridge';

// Shows the shell's notes to the user ({"type":"toast"} events) as toasts, on every screen the UI
// is on: the boot gate, onboarding and the rescue screen too. Set up as the page's script first
// runs, so a note the shell sends once the page has loaded (the window was loaded again after its
// page stopped) is never missed. The function it returns stops it.
export function show_shell_toasts(): () => void {
  return listen_engine((e) => {
    if (e.type !== 'toast') return;
    show_toast({ text: event_text(e.text), tone: e.kind === 'danger' ? 'danger' : undefined });
  });
}
