// SPDX-License-Identifier: GPL-3.0-or-later
// The sound's queue: chunks of the module's samples, as the demo's waits hand them
// over, played in order; silence when it runs dry. As an AudioWorklet it plays on the
// audio thread and tells the page every few blocks how far it got; the page loads the
// same file as a plain script for the ScriptProcessor it falls back to.
'use strict';

class FcQueue {
  constructor() {
    this.chunks = [];
    this.pos = 0;
    this.queued = 0;
    this.consumed = 0;  // module samples played since the start
    this.on = false;
  }

  command(m) {
    if (m.cmd === 'feed') {
      this.chunks.push([m.left, m.right]);
      this.queued += m.left.length;
    } else {
      // start or stop: the queue empties, the count starts again
      this.chunks = [];
      this.pos = 0;
      this.queued = 0;
      this.consumed = 0;
      this.on = m.cmd === 'start';
      this.serial = m.serial;  // the start its reports answer
    }
  }

  // Fills n samples of left and right (already silent) from the queue.
  pull(left, right, n) {
    let i = 0;
    while (i < n && this.chunks.length) {
      const [l, r] = this.chunks[0];
      const take = Math.min(n - i, l.length - this.pos);
      left.set(l.subarray(this.pos, this.pos + take), i);
      right.set(r.subarray(this.pos, this.pos + take), i);
      i += take;
      this.pos += take;
      if (this.pos === l.length) {
        this.chunks.shift();
        this.pos = 0;
      }
    }
    this.consumed += i;
    this.queued -= i;
  }
}

if (typeof AudioWorkletProcessor !== 'undefined') {
  class FcSound extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new FcQueue();
      this.blocks = 0;
      this.port.onmessage = (e) => {
        this.queue.command(e.data);
        if (e.data.cmd !== 'feed') this.blocks = 0;  // the first report at once
      };
    }

    process(inputs, outputs) {
      const out = outputs[0];
      const left = out[0], right = out[1] || out[0];
      const q = this.queue;
      if (!q.on) return true;
      q.pull(left, right, left.length);
      // About every 46 ms: enough for the page to tell the sample being heard (it goes
      // on from a report by the context's output timestamp), and few wake-ups of it.
      if (this.blocks++ % 16 === 0) {
        this.port.postMessage({consumed: q.consumed, frame: currentFrame + left.length, queued: q.queued, serial: q.serial});
      }
      return true;
    }
  }
  registerProcessor('fc-sound', FcSound);
}
