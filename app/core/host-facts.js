// What the desktop host tells the page in the fragment of its address: how much memory the
// machine has (physical and swap) and, when the page was loaded again after its process ended,
// why it ended. Read once at start; the address is then cleaned so nothing of it lingers.

export const RELOAD_REASONS = ['crashed', 'memory', 'ended'];

// "#reloaded=crashed&memory=8589934592" → { reloaded: 'crashed', memoryBytes: 8589934592 }.
// Anything unknown or malformed reads as absent.
export function parseHostFacts(hash) {
  const params = new URLSearchParams(String(hash ?? '').replace(/^#/, ''));
  const reloaded = params.get('reloaded');
  const memory = Number(params.get('memory'));
  return Object.freeze({
    reloaded: RELOAD_REASONS.includes(reloaded) ? reloaded : null,
    memoryBytes: Number.isSafeInteger(memory) && memory > 0 ? memory : null,
  });
}

function readHostFacts() {
  if (typeof location === 'undefined') return parseHostFacts('');
  const facts = parseHostFacts(location.hash);
  if (location.hash && (facts.reloaded || facts.memoryBytes)) {
    try {
      history.replaceState(history.state, '', location.pathname + location.search);
    } catch {
      // an address that cannot be rewritten only keeps its fragment
    }
  }
  return facts;
}

export const HOST_FACTS = readHostFacts();
