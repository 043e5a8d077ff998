import { notifyManager, QueryClient, keepPreviousData, useMutation, useQuery, type Query, type QueryKey } from '@tanstack/react-query';
import { call_engine, CommandError, error_text } from './bridge';
import { show_toast } from '../kit/Toasts';
import { make_refresh_scheduler } from './refresh_map';
import type { Answer, Method } from './answer_schemas';

export function make_query_client(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        gcTime: 600_000,
        retry: (count, error) => !(error instanceof CommandError) && count < 1,
        refetchOnWindowFocus: false,
        networkMode: 'always',
      },
      mutations: { networkMode: 'always', retry: false },
    },
  });
}

// A query's new answer reaches the screens showing it in a microtask of the task it arrived in:
// behind a timer (the library's own way) it waited for whatever else the page had queued by then,
// 10 ms and more after the Keywords tab's answer of thousands of rows.
notifyManager.setScheduler((flush) => queueMicrotask(flush));

export const query_client = make_query_client();

export function engine_key(method: Method, args: Record<string, unknown> = {}): QueryKey {
  return [method, args];
}

// Marks every cached query whose method is listed as stale; those on screen fetch again.
export function refresh_now(methods: string[], client: QueryClient = query_client): void {
  const set = new Set(methods);
  void client.invalidateQueries({ predicate: (q) => set.has(q.queryKey[0] as string) });
}

export function refresh_all(client: QueryClient = query_client): void {
  void client.invalidateQueries();
}

export const schedule_refresh = make_refresh_scheduler((methods) => refresh_now(methods));

export type EngineQueryOptions<T> = {
  initialData?: T;
  staleTime?: number;
  refetchInterval?: number | false | ((q: Query<T, Error, T, QueryKey>) => number | false);
  enabled?: boolean;
  keepPrevious?: boolean;
  retry?: boolean | number;
};

export function useEngineQuery<M extends Method>(method: M, args: Record<string, unknown> = {}, options: EngineQueryOptions<Answer<M>> = {}) {
  return useQuery<Answer<M>, Error>({
    queryKey: engine_key(method, args),
    queryFn: () => call_engine(method, args),
    initialData: options.initialData,
    staleTime: options.staleTime,
    refetchInterval: options.refetchInterval,
    enabled: options.enabled,
    placeholderData: options.keepPrevious ? keepPreviousData : undefined,
    ...(options.retry !== undefined ? { retry: options.retry } : {}),
  });
}

export type ActionOptions<A, R> = {
  refresh?: string[];
  done?: string | ((answer: R, args: A) => string | null | undefined);
  noUndo?: boolean;
  quiet?: boolean;
  onDone?: (answer: R, args: A) => void;
};

export function undo_id(answer: unknown, noUndo?: boolean): string | number | null {
  if (noUndo || !answer || typeof answer !== 'object') return null;
  const u = (answer as { undo?: unknown }).undo;
  return u === undefined || u === null ? null : (u as string | number);
}

// A failure the user should see, as a danger toast with its message.
export function show_error(e: unknown): void {
  show_toast({ text: error_text(e), tone: 'danger', icon: 'warning-circle' });
}

export async function run_undo(id: string | number): Promise<void> {
  try {
    await call_engine('undo', { id });
    refresh_all();
  } catch (e) {
    show_error(e);
  }
}

// What a successful change does after the engine answered.
export function after_change<A, R>(answer: R, args: A, options: ActionOptions<A, R>): void {
  if (options.refresh?.length) refresh_now(options.refresh);
  const undo = undo_id(answer, options.noUndo);
  const text = typeof options.done === 'function' ? options.done(answer, args) : options.done;
  if (text) show_toast({ text, action: undo !== null ? { label: 'Undo', run: () => void run_undo(undo) } : undefined });
  options.onDone?.(answer, args);
}

export function useEngineAction<M extends Method, A extends Record<string, unknown> = Record<string, unknown>>(method: M, options: ActionOptions<A, Answer<M>> = {}) {
  return useMutation<Answer<M>, Error, A>({
    mutationFn: (args: A) => call_engine(method, args),
    onSuccess: (answer, args) => after_change(answer, args, options),
    onError: (e) => {
      if (!options.quiet) show_error(e);
    },
  });
}

// Runs one change outside a component, with the same after-steps.
export async function run_action<M extends Method>(method: M, args: Record<string, unknown>, options: ActionOptions<Record<string, unknown>, Answer<M>> = {}): Promise<Answer<M> | undefined> {
  try {
    const answer = await call_engine(method, args);
    after_change(answer, args, options);
    return answer;
  } catch (e) {
    if (!options.quiet) show_error(e);
    return undefined;
  }
}

let crashSent = false;
export function report_crash(error: unknown): void {
  if (crashSent) return;
  crashSent = true;
  const message = error_text(error);
  const stack = error instanceof Error && error.stack ? error.stack : '';
  call_engine('crash.note', { message, stack }).catch(() => {});
}
export function reset_crash_for_tests() {
  crashSent = false;
}
