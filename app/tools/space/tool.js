// The Space tool's face.
import { bindSpace, renderSpace } from './space.js';

export default { id: 'space', bind: bindSpace, render: renderSpace };
