// Benchmark (not a test): start-up and render figures of the real page in WebKitGTK.
//
//   node scripts/bench-page.mjs [--runs 5]    (the harness starts its own Xvfb)
//
// 1. Cold start: from spawning a fresh window process (the page test runner: the host's own
//    window and scheme code) on an empty data directory to the end of the page's first render
//    pass. The main script runs renderAll synchronously before DOMContentLoaded, so a listener
//    added at document start records the moment it has finished.
// 2. One renderAll: the median time of an 'input' event on the tempo field with a valid value,
//    which runs persist + renderAll; measured in the page, with and without the layout it causes.
// Runner path: env TOVANEL_PAGE_RUNNER (default build/tests/page/tovanel-page-runner).
import { openPage } from '../tests/page/harness.mjs';
import { option } from './lib/options.mjs';

const runs = Number(option('--runs', 5)) || 5;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;

const markRendered = `addEventListener('DOMContentLoaded', () => {
  window.__renderedAt = Date.now();
}, { once: true });`;

const starts = [];
for (let i = 0; i < runs; i++) {
  const spawnedAt = Date.now();
  const page = await openPage({ setup: markRendered });
  const renderedAt = await page.eval('return window.__renderedAt');
  starts.push(renderedAt - spawnedAt);
  if (i < runs - 1) await page.close();
  else {
    const per = await page.eval(
      `const field = document.getElementById('t-bpm');
       if (!field) throw new Error('no tempo field');
       const script = [], withLayout = [];
       for (let i = 0; i < 200; i++) {
         field.value = String(100 + (i % 50));
         const t0 = performance.now();
         field.dispatchEvent(new Event('input', { bubbles: true }));
         const t1 = performance.now();
         document.body.offsetHeight;
         const t2 = performance.now();
         script.push(t1 - t0);
         withLayout.push(t2 - t0);
       }
       return { script, withLayout, bpm: S.bpm };`,
    );
    await page.close();
    console.log(`cold start to first completed render: median ${ms(median(starts))}, ` +
      `min ${ms(Math.min(...starts))}, max ${ms(Math.max(...starts))} (${runs} runs)`);
    // The page's clock is coarse (whole milliseconds), so the mean of many is the finer figure.
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    console.log(`renderAll (input on #t-bpm, persist + render): median ${ms(median(per.script))}, ` +
      `mean ${mean(per.script).toFixed(2)} ms; with the layout it causes: median ` +
      `${ms(median(per.withLayout))}, mean ${mean(per.withLayout).toFixed(2)} ms ` +
      `(200 renders, last tempo ${per.bpm})`);
  }
}
