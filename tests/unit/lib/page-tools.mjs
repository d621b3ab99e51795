// The page's tools as the composition root hands them to the core: each listed tool's face
// (tools/NAME/tool.js), in list order, as the build's `tools:faces` gives them to main.js.
// Importing this sets up the state record as the page does at start.
import { TOOL_LIST } from '../../../app/tools/list.js';
import { setUpState } from '../../../app/core/state.js';

export const faces = await Promise.all(
  TOOL_LIST.map(async (t) => (await import(`../../../app/tools/${t.id}/tool.js`)).default),
);

setUpState(faces);
