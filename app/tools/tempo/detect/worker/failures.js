// Why an analysis fails, as the engine's replies name it ("code") and the card words it: the
// engine's own table (engine/failures.json, which its C++ enum is made from), read when the page
// is built. Shared by the worker, which carries the code, and the page, which shows the text.
import FAILURES from '../../../../../engine/failures.json' with { type: 'json' };

const known = (code) => typeof code === 'string' && Object.hasOwn(FAILURES, code);

// The text of a failure: the table's for its code, else the detail it came with (a tempo range's
// rule, an unexpected error's own words).
export function failureMessage(code, detail) {
  const text = known(code) ? FAILURES[code] : null;
  return text ?? (detail ? String(detail) : 'Analysis failed');
}

// An Error with the failure's text, carrying its code where it has one.
export function failure(code, detail) {
  const err = new Error(failureMessage(code, detail));
  if (known(code)) err.code = code;
  return err;
}
