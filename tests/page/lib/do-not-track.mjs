// Setup snippet: makes the page see a Do Not Track setting (WebKitGTK offers none of its own).
//
//   import { doNotTrack } from './lib/do-not-track.mjs';
//   const page = await openPage({ setup: doNotTrack('1') });
//
// `value` becomes navigator.doNotTrack and window.doNotTrack ('1', '0', null, 'unspecified'...).
export function doNotTrack(value) {
  const v = JSON.stringify(value ?? null);
  return `(() => {
  Object.defineProperty(Navigator.prototype, 'doNotTrack', { configurable: true, get: () => ${v} });
  Object.defineProperty(window, 'doNotTrack', { configurable: true, get: () => ${v} });
})();`;
}
