// The one way the page asks the desktop host for something (save this text, these rows left the
// crate): a fixed set of requests the host checks before it acts. The page never names a path.
// Resolves with the host's answer, null when there is no host (the page in a plain browser),
// and rejects with the host's reason when it refuses.
export function askHost(request, fields = {}) {
  const channel = globalThis.webkit?.messageHandlers?.tovanel;
  if (!channel) return Promise.resolve(null);
  try {
    return Promise.resolve(channel.postMessage({ ...fields, request }));
  } catch (err) {
    return Promise.reject(err);
  }
}
