import '@testing-library/react';
import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// The machines running the tests are shared: a screen may take longer than a second to answer.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
});

// jsdom lacks these; the kit only needs them to exist.
class RO {
  observe() {}
  unobserve() {}
  disconnect() {}
}
(globalThis as unknown as { ResizeObserver: unknown }).ResizeObserver ??= RO;
Element.prototype.scrollIntoView ??= function () {};
