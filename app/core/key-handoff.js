// Opening a key in the tool that shows keys. That tool says so once when it binds (Harmony: its
// id and how it selects a key); another part (the detection card) hands over a key found
// elsewhere as { tonic, minor } without knowing who takes it. A page without such a tool ignores
// the request.
import { switchTool } from './nav.js';

let shower = null;

// select(key) sets the tool's own members for the key; the switch then stores and draws them.
export function showsKeys(id, select) {
  shower = { id, select };
}

export function openKey(key) {
  if (!shower || !key) return;
  shower.select(key);
  switchTool(shower.id);
}
