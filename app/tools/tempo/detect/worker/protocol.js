// The messages between the page and the analysis worker, each named by its kind. The page sends
// a ping (the worker is alive when it answers), the parts of a signal and then its end, or a
// whole signal at once; the worker answers every message exactly once, in order. Shared by the
// page, the worker and the tests, so that neither side guesses a message's kind from its keys.

export const KIND = Object.freeze({
  ping: 'ping', // → pong
  part: 'part', // → taken (a failure waits for the end)
  end: 'end', // → result or failure
  whole: 'whole', // → result or failure
  pong: 'pong',
  taken: 'taken',
  result: 'result',
  failure: 'failure',
});

export const pingMessage = () => ({ kind: KIND.ping });

// One part of the mono mix; `first` starts the signal that { sampleRate, count, range } describe.
export const partMessage = ({ sampleRate, count, range }, part, first) => ({
  kind: KIND.part,
  sampleRate,
  count,
  range,
  part,
  first,
});

// The end of the signal handed over in parts: analyse it.
export const endMessage = (duration) => ({ kind: KIND.end, duration });

// A whole signal in one message.
export const wholeMessage = ({ samples, sampleRate, duration, range }) => ({
  kind: KIND.whole,
  samples,
  sampleRate,
  duration,
  range,
});

export const pongReply = () => ({ kind: KIND.pong, ok: true });
// `taken`: how many samples of the signal the engine has taken in, the page's progress.
export const takenReply = (taken = 0) => ({ kind: KIND.taken, ok: true, taken });
export const resultReply = (result) => ({ kind: KIND.result, ok: true, result });
// A failure: the engine's code for it, where it has one, and its text.
export const failureReply = (code, error) =>
  code ? { kind: KIND.failure, ok: false, code, error } : { kind: KIND.failure, ok: false, error };

// The buffer a message hands over (its samples), for the transfer list: the page keeps no copy.
export function transferOf(message) {
  const samples = message?.kind === KIND.part ? message.part : message?.samples;
  return samples?.buffer ? [samples.buffer] : [];
}
