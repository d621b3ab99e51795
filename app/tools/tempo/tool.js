// The Tempo tool's face: the tempo control, metric tiles and matrix, and the detection card
// whose preview is its player.
import { bindTempo, renderTempo } from './tempo.js';
import { bindDetect } from './detect/card.js';
import { stopPreview } from './detect/preview.js';
import { renderDetectRange } from './detect/view.js';
import settings from './settings.js';

export default {
  id: 'tempo',
  bind() {
    bindTempo();
    bindDetect();
  },
  render() {
    renderTempo();
    renderDetectRange();
  },
  stop: stopPreview,
  settings,
};
