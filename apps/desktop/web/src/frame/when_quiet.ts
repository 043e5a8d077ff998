import type { QueryClient } from '@tanstack/react-query';

// How often a page that is still fetching is looked at again, and the longest it is waited for.
export const QUIET_LOOK_MS = 200;
export const QUIET_LONGEST_MS = 5000;

// Runs `work` once, in a task of its own, when the page is quiet: the frame now being drawn is
// drawn and no query of `client` is fetching (or `longest` ms have passed). The function it
// returns calls the work off, if it has not run yet.
export function when_quiet(work: () => void, client: QueryClient, longest = QUIET_LONGEST_MS): () => void {
  const start = performance.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const look = () => {
    if (client.isFetching() > 0 && performance.now() - start < longest) {
      timer = setTimeout(look, QUIET_LOOK_MS);
      return;
    }
    timer = undefined;
    work();
  };
  const frame = requestAnimationFrame(() => (timer = setTimeout(look, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
