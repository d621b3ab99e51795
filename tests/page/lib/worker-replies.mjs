// Setup snippet for page tests: the result records the worker hands the page, in order, kept
// in window.__replies (the grid the card shows comes from the last).
export const REPLIES = `
window.__replies = [];
const onmessage = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
Object.defineProperty(Worker.prototype, 'onmessage', {
  configurable: true,
  get() { return onmessage.get.call(this); },
  set(fn) {
    onmessage.set.call(this, typeof fn === 'function' ? function (e) { if (e.data && e.data.result) __replies.push(e.data.result); return fn.call(this, e); } : fn);
  },
});`;
