import { afterAll, beforeAll } from 'vitest';

// jsdom lays nothing out: give the kit table's scroll box a window of `height` by `width` pixels
// for the tests of the file (or of the describe block this is called in).
export function give_table_box(height: number, width: number) {
  const box = (size: number) =>
    function (this: HTMLElement) {
      return this.classList.contains('a-table__scroll') ? size : 0;
    };
  beforeAll(() => {
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: box(height) });
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: box(width) });
  });
  afterAll(() => {
    delete (HTMLElement.prototype as unknown as Record<string, unknown>).clientHeight;
    delete (HTMLElement.prototype as unknown as Record<string, unknown>).clientWidth;
  });
}
