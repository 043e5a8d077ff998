import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { QUIET_LOOK_MS, when_quiet } from './when_quiet';

describe('when_quiet', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  // A client with one query whose answer comes when `answer` is called.
  function fetching() {
    const client = new QueryClient();
    let answer = () => {};
    void client.fetchQuery({ queryKey: ['slow'], queryFn: () => new Promise<number>((resolve) => (answer = () => resolve(1))) });
    return { client, answer: () => answer() };
  }

  it('runs after the frame, in a task of its own, once nothing is fetching', async () => {
    const { client, answer } = fetching();
    const work = vi.fn();
    when_quiet(work, client);
    expect(work).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3 * QUIET_LOOK_MS);
    expect(work).not.toHaveBeenCalled();
    answer();
    await vi.advanceTimersByTimeAsync(QUIET_LOOK_MS + 20);
    expect(work).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10 * QUIET_LOOK_MS);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('runs at the latest after the longest wait, and not at all once called off', async () => {
    const { client } = fetching();
    const late = vi.fn();
    const off = vi.fn();
    when_quiet(late, client, 1000);
    when_quiet(off, client, 1000)();
    await vi.advanceTimersByTimeAsync(900);
    expect(late).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(400);
    expect(late).toHaveBeenCalledTimes(1);
    expect(off).not.toHaveBeenCalled();
  });
});
