// The shell's notes reach the user through the shell's own page-side bridge: the script the shell
// puts into every page, and the call with which it sends an event, both read from the shell's
// source.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { Toasts, toast_store } from '../kit/Toasts';
import { show_shell_toasts } from './shell_toasts';

const shell_source = readFileSync(resolve(__dirname, '../../../src/shell/main_window.cpp'), 'utf8');

// The event as the shell sends it: the payload's JSON text, handed to its emit call.
function shell_sends(payload: string) {
  const emit = /"(if \(window\.__velmoraEmit\)[^"]*)"/.exec(shell_source)?.[1];
  if (!emit) throw new Error('the shell sends no events');
  void act(() => new Function('name', 'payload', emit)('engine', payload));
}

beforeAll(() => {
  const shim = /R"JS\(([\s\S]*?)\)JS"/.exec(shell_source)?.[1];
  if (!shim) throw new Error('the shell has no page-side bridge');
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { velmora: { postMessage: async () => '{"ok":null}' } } };
  new Function(shim)();
});

let stop = () => {};
afterEach(() => {
  stop();
  toast_store.setState({ toasts: [] });
});

describe('the shell\'s notes', () => {
  it.each([
    ['the window loaded again', '{"kind":"info","text":"The window stopped working and was loaded again. Your data is safe.","type":"toast"}', 'status'],
    ['a failed update check', '{"kind":"info","text":"We could not look for a new version. Try again later.","type":"toast"}', 'status'],
    ['a danger note', '{"kind":"danger","text":"That did not work.","type":"toast"}', 'alert'],
  ])('%s is shown as a toast on any screen', (_name, payload, role) => {
    render(<Toasts />);
    stop = show_shell_toasts();
    shell_sends(payload);
    expect(screen.getByRole(role).textContent).toBe(JSON.parse(payload).text);
  });

  it('shows nothing for other events, nor once stopped', () => {
    render(<Toasts />);
    stop = show_shell_toasts();
    shell_sends('{"type":"library"}');
    shell_sends('{"id":"settings","type":"menu"}');
    stop();
    shell_sends('{"kind":"info","text":"Late.","type":"toast"}');
    expect(toast_store.getState().toasts).toEqual([]);
  });
});
