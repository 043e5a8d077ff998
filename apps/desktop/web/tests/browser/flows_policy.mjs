// The UI under the app's own content policy, as velmora-devbridge serves it: the policy arrives
// with the page and refuses what the app's window refuses (other origins, inline scripts, outside
// pictures), while the UI itself runs without a single refusal (every flow checks that).
const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

export const policy_flows = [
  {
    name: 'policy-in-force',
    scenario: 'fresh',
    needs: ['boot'],
    provokes_violations: true,
    body: async (page, shot, bridge) => {
      const answer = await page.goto(bridge.base + '/');
      const policy = answer.headers()['content-security-policy'] ?? '';
      const directives = Object.fromEntries(
        policy
          .split(';')
          .map((d) => d.trim().split(/\s+/))
          .filter((d) => d[0])
          .map(([name, ...values]) => [name, values.join(' ')]),
      );
      const wanted = { 'default-src': "'self'", 'connect-src': "'self'", 'object-src': "'none'", 'frame-src': "'none'", 'base-uri': "'none'", 'form-action': "'none'", 'img-src': "'self' data: blob: picture:" };
      for (const [name, value] of Object.entries(wanted)) expect(directives[name] === value, `the page came with ${name} ${directives[name]}, not ${value} (policy: ${policy})`);
      await text(page, 'Real ranks, straight from the App Store').waitFor();
      // What the policy refuses, tried from inside the page.
      const refused = await page.evaluate(async () => {
        const seen = [];
        document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
        const tries = {};
        tries.fetch = await fetch('http://127.0.0.1:9/other-origin').then(
          () => 'answered',
          () => 'refused',
        );
        const script = document.createElement('script');
        script.textContent = 'window.__inline_ran = true';
        document.body.append(script);
        tries.inline = window.__inline_ran ? 'ran' : 'refused';
        const img = new Image();
        img.src = 'https://example.com/tracker.png';
        await new Promise((r) => setTimeout(r, 300));
        return { tries, seen: [...new Set(seen)].sort() };
      });
      expect(JSON.stringify(refused.tries) === JSON.stringify({ fetch: 'refused', inline: 'refused' }), 'the page was allowed ' + JSON.stringify(refused.tries));
      for (const directive of ['connect-src', 'script-src-elem', 'img-src']) expect(refused.seen.includes(directive), `no ${directive} refusal; refused: ${refused.seen.join(', ')}`);
      // The page's own work still goes through: the engine answers over the bridge on its origin.
      const boot = await page.evaluate(() => window.__velmora.invoke('call', { method: 'boot' }).then((b) => typeof b.version));
      expect(boot === 'string', 'the engine call failed under the policy');
      await shot('1-welcome');
    },
  },
];
