// The Pitch tool's face.
import { bindPitch, renderPitch } from './pitch.js';

export default { id: 'pitch', bind: bindPitch, render: renderPitch };
