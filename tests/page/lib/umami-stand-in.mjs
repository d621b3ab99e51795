// Setup snippet: a stand-in for the usage-statistics tracker's global `umami`.
//
//   import { umamiStandIn } from './lib/umami-stand-in.mjs';
//   const page = await openPage({ setup: umamiStandIn });
//   const log = await page.eval('return __umamiLog');
//
// Every `umami.track(...)` call is recorded in `window.__umamiLog`:
//   track(fn)          -> { kind: 'fn', payload: fn({ url: '/x', title: 't', website: 'id' }) }
//   track(name, data)  -> { kind: 'event', name, data }
//   track()            -> { kind: 'pageview' }
// `window.__umamiFail = true` makes the next calls throw, to test that failures are swallowed.
export const umamiStandIn = `(() => {
  const log = (window.__umamiLog = []);
  window.umami = {
    track(a, b) {
      if (window.__umamiFail) throw new Error('tracker unavailable');
      if (typeof a === 'function') {
        log.push({ kind: 'fn', payload: a({ url: '/x', title: 't', website: 'id' }) });
      } else if (typeof a === 'string') {
        log.push(b === undefined ? { kind: 'event', name: a } : { kind: 'event', name: a, data: b });
      } else {
        log.push({ kind: 'pageview' });
      }
      return Promise.resolve();
    },
  };
})();`;
