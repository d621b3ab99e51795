// The step players' common life: one interval timer, the playing flag and the step in S.
// Rhythm, Temperament, Overtones and the Harmony progression each make one.
import { S } from './state.js';
import { wakeAudio } from './sound.js';

// playingKey and stepKey name the player's members of S (ePlaying and eStep, say).
export function stepPlayer(playingKey, stepKey) {
  let timer = null;

  function stop() {
    if (timer !== null) clearInterval(timer);
    timer = null;
    S[playingKey] = false;
    S[stepKey] = null;
  }

  // Starts afresh (never two timers) at step `first`: `sound` plays that step at once, then
  // `tick` runs every `ms`. The period is fixed here; a tick reads whatever it needs from S.
  function start({ first, ms, sound, tick }) {
    stop();
    wakeAudio();
    S[playingKey] = true;
    S[stepKey] = first;
    sound();
    timer = setInterval(tick, ms);
  }

  return { start, stop };
}
