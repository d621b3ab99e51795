// Reads a NUL-terminated UTF-8 text out of the module's memory (TextDecoder is a browser API).
export function readCString(bytes, ptr) {
  let end = ptr;
  while (end < bytes.length && bytes[end] !== 0) end++;
  let out = '';
  let i = ptr;
  while (i < end) {
    const b = bytes[i];
    let cp;
    let n;
    if (b < 0x80) [cp, n] = [b, 1];
    else if (b >= 0xf0) [cp, n] = [b & 0x07, 4];
    else if (b >= 0xe0) [cp, n] = [b & 0x0f, 3];
    else [cp, n] = [b & 0x1f, 2];
    for (let k = 1; k < n; k++) cp = (cp << 6) | ((bytes[i + k] ?? 0) & 0x3f);
    out += String.fromCodePoint(cp);
    i += n;
  }
  return out;
}
