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

// Frames while a table scrolls on its own, three rows a frame: the time between frames.
export const scroll_frames = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector('.a-table__scroll');
        el.scrollTop = 0;
        const gaps = [];
        let last = null;
        const frame = (now) => {
          if (last !== null) gaps.push(now - last);
          last = now;
          el.scrollTop += 135;
          if (gaps.length < 180) requestAnimationFrame(frame);
          else resolve(gaps);
        };
        requestAnimationFrame(frame);
      }),
  );

// Frames while the page stands still for `ms`: the time between frames.
export const idle_frames = (page, ms) =>
  page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const gaps = [];
        let first = null;
        let last = null;
        const frame = (now) => {
          if (last !== null) gaps.push(now - last);
          else first = now;
          last = now;
          if (now - first < ms) requestAnimationFrame(frame);
          else resolve(gaps);
        };
        requestAnimationFrame(frame);
      }),
    ms,
  );
