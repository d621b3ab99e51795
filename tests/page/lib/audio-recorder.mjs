// Setup snippet: records what the page schedules on the audio graph, while still building the
// real nodes (there is no sound card here, so this is how a test "hears" the page).
//
//   import { audioRecorder } from './lib/audio-recorder.mjs';
//   const page = await openPage({ setup: audioRecorder });
//   const log = await page.eval('return __audioLog');
//
// Wraps AudioContext/webkitAudioContext. Every node made with a context's create* methods gets an
// id (1, 2, ...; the destination is 'destination'), and `window.__audioLog` receives, in call order:
//   { op: 'create', node, kind }                     kind: 'oscillator', 'gain', 'bufferSource', ...
//   { op: 'type', node, value }                      an oscillator's type
//   { op: 'periodicWave', node, real, imag }         setPeriodicWave, with the wave's coefficients
//   { op: 'set', node, param, value }                e.g. param 'frequency', 'gain', 'detune'
//   { op: 'param', node, param, method, args }       setValueAtTime, linearRampToValueAtTime,
//                                                    exponentialRampToValueAtTime, setTargetAtTime,
//                                                    setValueCurveAtTime, cancelScheduledValues
//   { op: 'start', node, args } / { op: 'stop', node, args }
//   { op: 'buffer', node, duration, length, sampleRate, channels }
//   { op: 'connect', node, to } / { op: 'disconnect', node }
//   { op: 'resume' } / { op: 'suspend' } / { op: 'close' }
// Each entry also has `ctx` (index into window.__audioContexts) and `at` (the context's
// currentTime when the call was made). Nodes made with constructors (new OscillatorNode(...))
// are not recorded.
export const audioRecorder = `(() => {
  const log = (window.__audioLog = []);
  const contexts = (window.__audioContexts = window.__audioContexts || []);
  const ids = new WeakMap();
  const waves = new WeakMap();
  let nextId = 1;
  const PARAM_METHODS = ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime',
    'setTargetAtTime', 'setValueCurveAtTime', 'cancelScheduledValues', 'cancelAndHoldAtTime'];

  const record = (ctx, entry) => {
    entry.ctx = contexts.indexOf(ctx);
    entry.at = ctx.currentTime;
    log.push(entry);
  };
  const idOf = (ctx, node) => (node === ctx.destination ? 'destination' : ids.get(node) ?? null);
  const plain = (v) => (v && typeof v.length === 'number' ? Array.from(v) : v);

  // Finds an accessor or method along the prototype chain.
  const lookup = (obj, name) => {
    for (let p = Object.getPrototypeOf(obj); p; p = Object.getPrototypeOf(p)) {
      const d = Object.getOwnPropertyDescriptor(p, name);
      if (d) return d;
    }
    return null;
  };

  const watchParam = (ctx, node, name, param) => {
    const value = lookup(param, 'value');
    if (value && value.set) {
      Object.defineProperty(param, 'value', {
        configurable: true,
        get() { return value.get.call(this); },
        set(v) { record(ctx, { op: 'set', node, param: name, value: v }); value.set.call(this, v); },
      });
    }
    for (const method of PARAM_METHODS) {
      const real = param[method];
      if (typeof real !== 'function') continue;
      param[method] = function (...args) {
        record(ctx, { op: 'param', node, param: name, method, args: args.map(plain) });
        return real.apply(this, args);
      };
    }
  };

  const watchNode = (ctx, node, kind) => {
    const id = nextId++;
    ids.set(node, id);
    record(ctx, { op: 'create', node: id, kind });
    for (let p = Object.getPrototypeOf(node); p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
      for (const name of Object.getOwnPropertyNames(p)) {
        let v;
        try { v = node[name]; } catch { continue; }
        if (v instanceof AudioParam && !Object.prototype.hasOwnProperty.call(v, '__watched')) {
          Object.defineProperty(v, '__watched', { value: true });
          watchParam(ctx, id, name, v);
        }
      }
    }
    for (const op of ['start', 'stop']) {
      const real = node[op];
      if (typeof real !== 'function') continue;
      node[op] = function (...args) {
        record(ctx, { op, node: id, args });
        return real.apply(this, args);
      };
    }
    const connect = node.connect;
    node.connect = function (to, ...rest) {
      record(ctx, { op: 'connect', node: id, to: to instanceof AudioParam ? 'param' : idOf(ctx, to) });
      return connect.call(this, to, ...rest);
    };
    const disconnect = node.disconnect;
    node.disconnect = function (...args) {
      record(ctx, { op: 'disconnect', node: id });
      return disconnect.apply(this, args);
    };
    const type = lookup(node, 'type');
    if (kind === 'oscillator' && type && type.set) {
      Object.defineProperty(node, 'type', {
        configurable: true,
        get() { return type.get.call(this); },
        set(v) { record(ctx, { op: 'type', node: id, value: v }); type.set.call(this, v); },
      });
    }
    if (typeof node.setPeriodicWave === 'function') {
      const real = node.setPeriodicWave;
      node.setPeriodicWave = function (wave) {
        const c = waves.get(wave) || {};
        record(ctx, { op: 'periodicWave', node: id, real: c.real ?? null, imag: c.imag ?? null });
        return real.call(this, wave);
      };
    }
    const buffer = lookup(node, 'buffer');
    if (kind === 'bufferSource' && buffer && buffer.set) {
      Object.defineProperty(node, 'buffer', {
        configurable: true,
        get() { return buffer.get.call(this); },
        set(b) {
          record(ctx, { op: 'buffer', node: id, duration: b ? b.duration : null, length: b ? b.length : null,
            sampleRate: b ? b.sampleRate : null, channels: b ? b.numberOfChannels : null });
          buffer.set.call(this, b);
        },
      });
    }
    return node;
  };

  const instrument = (ctx) => {
    if (!contexts.includes(ctx)) contexts.push(ctx);
    const names = new Set();
    for (let p = Object.getPrototypeOf(ctx); p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
      for (const name of Object.getOwnPropertyNames(p)) if (/^create[A-Z]/.test(name)) names.add(name);
    }
    for (const name of names) {
      const real = ctx[name];
      if (typeof real !== 'function') continue;
      const kind = name[6].toLowerCase() + name.slice(7);
      if (name === 'createPeriodicWave') {
        ctx[name] = function (real_, imag, ...rest) {
          const wave = real.call(this, real_, imag, ...rest);
          waves.set(wave, { real: plain(real_), imag: plain(imag) });
          return wave;
        };
      } else if (name === 'createBuffer') {
        continue;
      } else {
        ctx[name] = function (...args) {
          const made = real.apply(this, args);
          return made instanceof AudioNode ? watchNode(ctx, made, kind) : made;
        };
      }
    }
    for (const op of ['resume', 'suspend', 'close']) {
      const real = ctx[op];
      if (typeof real !== 'function') continue;
      ctx[op] = function (...args) {
        record(ctx, { op });
        return real.apply(this, args);
      };
    }
  };

  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Base = window[name];
    if (typeof Base !== 'function') continue;
    window[name] = class extends Base {
      constructor(...a) {
        super(...a);
        instrument(this);
      }
    };
  }
})();`;
