import '@testing-library/react';
import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';
import { take_answer_faults } from '../frame/answer_check';

// The machines running the tests are shared: a screen may take longer than a second to answer.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  // An engine answer a test gave in a shape the engine does not answer fails the test, also
  // when the screen swallowed the error.
  const faults = take_answer_faults();
  if (faults.length) throw new Error(faults.join('\n'));
});

// jsdom lacks these; the kit only needs them to exist.
class RO {
  observe() {}
  unobserve() {}
  disconnect() {}
}
(globalThis as unknown as { ResizeObserver: unknown }).ResizeObserver ??= RO;
Element.prototype.scrollIntoView ??= function () {};
