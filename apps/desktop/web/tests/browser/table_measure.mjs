// Measures of the kit's table shared by the flows that time it.

// Scroll steps: three rows a step, each rendered at once and laid out; the time of each step.
export const scroll_steps = (page) =>
  page.evaluate(() => {
    const el = document.querySelector('.a-table__scroll');
    const times = [];
    for (let i = 0; i < 200; i++) {
      const t0 = performance.now();
      el.scrollTop += 135;
      el.dispatchEvent(new Event('scroll'));
      void el.querySelector('.a-table__body').offsetHeight;
      times.push(performance.now() - t0);
    }
    return times;
  });

export const stats = (times) => {
  const t = [...times].sort((a, b) => a - b);
  const at = (q) => t[Math.min(t.length - 1, Math.floor(q * t.length))];
  return { median: at(0.5), p95: at(0.95), max: t[t.length - 1] };
};
