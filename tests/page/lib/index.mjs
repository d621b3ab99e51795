// All setup snippets in one import; combine them by joining their texts:
//   openPage({ setup: [fakeClock, audioRecorder].join('\n') })
export { fakeClock } from './fake-clock.mjs';
export { audioRecorder } from './audio-recorder.mjs';
export { umamiStandIn } from './umami-stand-in.mjs';
export { doNotTrack } from './do-not-track.mjs';
