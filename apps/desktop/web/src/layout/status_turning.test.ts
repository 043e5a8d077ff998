import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { TURN_STEP_MS, useTurning } from './StatusBar';

// The status icon turns in steps as a run starts and rests after five turns: the web view draws
// forty changes, not a frame of the whole window at every frame for six seconds.
describe('the status icon turning', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('turns five times in eighth-turn steps while a run goes on, then rests', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ on }) => useTurning(on), { initialProps: { on: true } });
    const seen: (number | null)[] = [result.current];
    for (let i = 0; i < 45; i++) {
      act(() => {
        vi.advanceTimersByTime(TURN_STEP_MS);
      });
      seen.push(result.current);
    }
    expect(seen.slice(0, 10)).toEqual([null, 1, 2, 3, 4, 5, 6, 7, 0, 1]);
    expect(seen.filter((s) => s !== null)).toHaveLength(39);
    expect(seen.slice(40)).toEqual([null, null, null, null, null, null]);
    expect(vi.getTimerCount()).toBe(0);
    // The run ends and a new one starts: it turns again.
    rerender({ on: false });
    rerender({ on: true });
    act(() => {
      vi.advanceTimersByTime(TURN_STEP_MS);
    });
    expect(result.current).toBe(1);
    rerender({ on: false });
    expect(result.current).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does not turn when the system asks for less motion', () => {
    vi.useFakeTimers();
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('reduce'), media: q, addEventListener() {}, removeEventListener() {} }));
    const { result } = renderHook(() => useTurning(true));
    act(() => {
      vi.advanceTimersByTime(TURN_STEP_MS * 10);
    });
    expect(result.current).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
