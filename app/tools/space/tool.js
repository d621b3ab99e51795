// The Space tool's face.
import { bindSpace, renderSpace } from './space.js';
import settings from './settings.js';

export default { id: 'space', bind: bindSpace, render: renderSpace, settings };
