// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the demo: a click to start (browsers allow sound only after one), the
// picture 4:3 with sharp pixels, the sound through Web Audio, the keys, full screen,
// data files of your own, and the run's end in #status. The web machine
// (web_machine.cpp) calls in through FcPage; the demo is firechronicle.js and .wasm.
'use strict';

const FcPage = (() => {
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), screen = $('screen'), panel = $('console');
  let view = $('view');
  const startButton = $('start'), status = $('status'), files = $('files');
  const kRate = 44100, kSamplesPerRetrace = 630;
  const kDataFiles = ['cfire.s3m', 'borealis.dpf', 'kirja.dpf', 'war.dpf', 'kuulat.dpf', 'war2.dpf', 'resume.dpf'];

  let ready = false, running = false;

  // --- the page's clock: milliseconds the page was shown, so a hidden page pauses ---
  // (and so does Space or P: the clock stands for either reason)
  let hiddenSince = null, hiddenTotal = 0;
  const pageMs = () => (hiddenSince !== null ? hiddenSince : performance.now()) - hiddenTotal;
  const holds = new Set();  // 'hidden', 'paused'

  // --- picture ---
  // The demo's screen bytes and its colour registers expanded to 8 bits, r g b a each.
  const indices = new Uint8Array(320 * 200), colours = new Uint8Array(256 * 4);
  let newK = -1, drawnK = -1, fresh = false, freshColours = false, graphics = false;
  let startMs = 0, firstFrameMs = null, firstPictureMs = null, firstSoundMs = null;

  // The 2D canvas is the 320x200 picture itself, and the browser scales it to the
  // largest 4:3 box of the stage with sharp pixels (CSS, in its compositor): one
  // putImageData a frame and no second canvas to draw into.
  function canvasPainter() {
    view.width = 320;
    view.height = 200;
    view.classList.add('pixels');
    const vctx = view.getContext('2d', {alpha: false});
    const picture = vctx.createImageData(320, 200);
    const pixels = new Uint32Array(picture.data.buffer), rgba = new Uint32Array(colours.buffer);
    return {
      name: '2d',
      size() {},
      draw() {
        for (let i = 0; i < pixels.length; i++) pixels[i] = rgba[indices[i]];
        vctx.putImageData(picture, 0, 0);
      },
      shot: () => vctx.getImageData(0, 0, 320, 200).data,
    };
  }

  // WebGL: the screen bytes and the registers are two textures, the colours are looked
  // up into a 320x200 picture on the GPU, and one more pass scales that to the box in
  // device pixels. Null where the browser has no WebGL, and where its WebGL is drawn by
  // the processor (unless `anyway`): there the 2D canvas costs less than half as much.
  function glPainter(anyway) {
    const gl = view.getContext('webgl', {alpha: false, antialias: false, depth: false, stencil: false,
      premultipliedAlpha: false, powerPreference: 'low-power'});
    if (!gl) return null;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = String(info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER));
    if (!anyway && /swiftshader|llvmpipe|softpipe|software/i.test(renderer)) return null;
    const quad = 'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }';
    const head = '#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n';
    // Texel (x, y) of the screen, row 0 first, to pixel (x, y) of the picture.
    const lookUp = head + `uniform sampler2D screen, colours;
      void main() {
        float c = texture2D(screen, gl_FragCoord.xy / vec2(320.0, 200.0)).r * 255.0;
        gl_FragColor = texture2D(colours, vec2((floor(c + 0.5) + 0.5) / 256.0, 0.5));
      }`;
    // Between the two pictures the nearest multiple would have at this pixel, as a
    // smooth scaling of it would: the same picture pixel inside, a blend of two at
    // their border. The picture's own filter does the blend.
    const scale = head + `uniform sampler2D picture; uniform vec2 box, times;
      vec2 at(vec2 v) {
        vec2 a = floor(v - 0.5), f = v - 0.5 - a;
        vec2 s = floor(a / times), t = floor((a + 1.0) / times);
        return s + 0.5 + step(s + 0.5, t) * f;
      }
      void main() {
        vec2 o = vec2(gl_FragCoord.x, box.y - gl_FragCoord.y);
        gl_FragColor = texture2D(picture, at(o * vec2(320.0, 200.0) * times / box) / vec2(320.0, 200.0));
      }`;
    const program = (fragment) => {
      const p = gl.createProgram();
      for (const [type, text] of [[gl.VERTEX_SHADER, quad], [gl.FRAGMENT_SHADER, fragment]]) {
        const sh = gl.createShader(type);
        gl.shaderSource(sh, text);
        gl.compileShader(sh);
        gl.attachShader(p, sh);
      }
      gl.bindAttribLocation(p, 0, 'p');
      gl.linkProgram(p);
      return gl.getProgramParameter(p, gl.LINK_STATUS) ? p : null;
    };
    const texture = (unit, w, h, format, filter) => {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, null);
      for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, filter], [gl.TEXTURE_MAG_FILTER, filter],
        [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) gl.texParameteri(gl.TEXTURE_2D, k, v);
      return t;
    };
    const look = program(lookUp), scaler = program(scale);
    if (!look || !scaler) return null;
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    texture(0, 320, 200, gl.LUMINANCE, gl.NEAREST);
    texture(1, 256, 1, gl.RGBA, gl.NEAREST);
    const pictureTexture = texture(2, 320, 200, gl.RGBA, gl.LINEAR);
    const frame = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, frame);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, pictureTexture, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.useProgram(look);
    gl.uniform1i(gl.getUniformLocation(look, 'screen'), 0);
    gl.uniform1i(gl.getUniformLocation(look, 'colours'), 1);
    gl.useProgram(scaler);
    gl.uniform1i(gl.getUniformLocation(scaler, 'picture'), 2);
    const box = gl.getUniformLocation(scaler, 'box'), times = gl.getUniformLocation(scaler, 'times');
    const show = () => {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, view.width, view.height);
      gl.useProgram(scaler);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    };
    return {
      name: 'webgl',
      renderer,
      // The canvas is the box itself: no scaling by the browser.
      size(w, h) {
        if (view.width !== w || view.height !== h) {
          view.width = w;
          view.height = h;
        }
        gl.useProgram(scaler);
        gl.uniform2f(box, w, h);
        gl.uniform2f(times, Math.ceil(w / 320), Math.ceil(h / 200));
        show();
      },
      draw(screenToo, coloursToo) {
        // The one upload of a frame; the registers only when they changed.
        gl.activeTexture(gl.TEXTURE0);
        if (screenToo) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.LUMINANCE, gl.UNSIGNED_BYTE, indices);
        gl.activeTexture(gl.TEXTURE1);
        if (coloursToo) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE, colours);
        gl.bindFramebuffer(gl.FRAMEBUFFER, frame);
        gl.viewport(0, 0, 320, 200);
        gl.useProgram(look);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
        show();
      },
      // The picture before the scaling, row 0 first, as the 2D canvas gives it.
      shot() {
        const d = new Uint8Array(320 * 200 * 4);
        gl.bindFramebuffer(gl.FRAMEBUFFER, frame);
        gl.readPixels(0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, d);
        return d;
      },
    };
  }

  // ?picture=webgl or ?picture=2d takes that one whatever the browser.
  function makePainter() {
    if (params.get('picture') !== '2d') {
      const p = glPainter(params.get('picture') === 'webgl');
      if (p) return p;
      // A canvas keeps the first kind of context it was asked for.
      const plain = view.cloneNode();
      view.replaceWith(plain);
      view = plain;
    }
    return canvasPainter();
  }
  const painter = makePainter();
  let screenChanged = true;

  function layout() {
    // The largest 4:3 box in device pixels.
    const r = stage.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
    const W = Math.max(1, Math.round(r.width * dpr)), H = Math.max(1, Math.round(r.height * dpr));
    let w, h;
    if (W * 3 > H * 4) { h = H; w = Math.min(W, Math.round(H * 4 / 3)); } else { w = W; h = Math.max(1, Math.round(W * 3 / 4)); }
    painter.size(w, h);
    view.style.width = (w / dpr) + 'px';
    view.style.height = (h / dpr) + 'px';
  }

  // --- statistics of the display refreshes, per scene ---
  // The first frame is the black one of the mode switch; the first picture is the first
  // frame with anything lit, the first sound when the song's first sample reached the
  // loudspeaker.
  const stats = {scenes: [], jumps: [], parked: [], allParked: null, loadToReadyMs: null, clickToFirstFrameMs: null,
                 clickToFirstPictureMs: null, clickToFirstSoundMs: null, soundLeast: null, firstFrame: null, runs: 0,
                 table: '', picture: painter.name, renderer: painter.renderer || ''};
  let scene = null, lastRaf = null;

  function lit() {
    for (let i = 0; i < indices.length; i++) {
      const c = 4 * indices[i];
      if (colours[c] | colours[c + 1] | colours[c + 2]) return true;
    }
    return false;
  }

  // --- the page's turns: one a display refresh ---
  // The demo's waits end at refreshes: at each one the demo first runs every retrace and
  // poll the clock has reached (the virtual machine's pace says which, and makes up the
  // ones between two refreshes at once), then the newest frame is painted. So the page
  // wakes once a refresh, with no timers between.
  let waiting = [], framePending = false, fallbackTimer = null;
  function scheduleFrame() {
    if (framePending) return;
    framePending = true;
    // Called back in this order at the next refresh, with the demo's turn (promises)
    // between the two.
    requestAnimationFrame(wake);
    requestAnimationFrame(refresh);
  }
  function wake() {
    clearTimeout(fallbackTimer);
    fallbackTimer = null;
    const w = waiting;
    waiting = [];
    for (const resolve of w) resolve();
  }

  function refresh(now) {
    framePending = false;
    if (fresh) {
      painter.draw(screenChanged, freshColours);
      fresh = screenChanged = freshColours = false;
      drawnK = newK;
      screen.dataset.frame = String(drawnK);
      if (jumpShown && jumpShown.firstFrame !== null) {
        // The first frame of the scene jumped to is on the page now.
        jumpShown.keyToFirstFrameMs = performance.now() - jumpShown.at;
        if (params.has('jumpshots')) jumpShown.shot = painter.shot();  // for the test against the virtual machine
        delete jumpShown.at;
        jumpShown = null;
      }
      if (firstFrameMs === null) {
        firstFrameMs = now;
        stats.clickToFirstFrameMs = now - startMs;
      }
      if (firstPictureMs === null && lit()) {
        firstPictureMs = now;
        stats.clickToFirstPictureMs = now - startMs;
      }
    }
    if (running && graphics && scene && ready) {
      // A refresh is late when it shows a frame more than one retrace older than the
      // clock's, missed when the browser skipped a refresh of its own.
      const clock = Module._fc_clock();
      const dueK = Math.floor(clock / kSamplesPerRetrace);
      scene.refreshes++;
      if (newK >= 0 && dueK - newK >= 2) scene.late++;
      if (lastRaf !== null && now - lastRaf > 25) {
        scene.missed++;
        if (scene.gaps.length < 20) scene.gaps.push([Math.round(clock), Math.round(now - lastRaf)]);
      }
      scene.maxGapMs = Math.max(scene.maxGapMs, lastRaf === null ? 0 : now - lastRaf);
    }
    lastRaf = running ? now : null;
    if (feeding && now - feedingSince > kFeedMs) flushFeed();
    if (running || waiting.length || fresh) scheduleFrame();
  }

  // --- sound ---
  let ctx = null, node = null, fallback = null, soundOn = false, report = null, pausedByPage = false, soundSerial = 0;

  function makeContext() {
    if (ctx) return ctx;
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return null;
    try { ctx = new AC({sampleRate: kRate, latencyHint: 'playback'}); } catch (e) { try { ctx = new AC(); } catch (e2) { ctx = null; } }
    return ctx;
  }

  async function prepareSound() {
    if (!ctx || node || fallback) return;
    const onReport = (m) => {
      if (m.serial !== soundSerial) return;  // of a start before this one (a restart at a chapter)
      report = {consumed: m.consumed, frame: m.frame, queued: m.queued, at: pageMs()};
      // The sound's margin: the fewest samples it had left, once it began (0: it ran dry).
      if (m.consumed > 0 && soundOn) stats.soundLeast = Math.min(stats.soundLeast === null ? Infinity : stats.soundLeast, m.queued);
      if (firstSoundMs === null && m.consumed > 0) {
        // The song's sample 0 went out at context frame m.frame - m.consumed.
        firstSoundMs = performance.now() - (outputFrame() - (m.frame - m.consumed)) * 1000 / ctx.sampleRate;
        stats.clickToFirstSoundMs = firstSoundMs - startMs;
      }
    };
    try {
      if (!ctx.audioWorklet) throw new Error('no AudioWorklet');
      await ctx.audioWorklet.addModule('worklet.js');
      node = new AudioWorkletNode(ctx, 'fc-sound', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.port.onmessage = (e) => onReport(e.data);
      node.connect(output());
    } catch (e) {
      // Pages not served over https (or from this computer) have no AudioWorklet.
      const queue = new FcQueue();
      fallback = {queue, node: ctx.createScriptProcessor(2048, 0, 2)};
      fallback.node.onaudioprocess = (ev) => {
        const l = ev.outputBuffer.getChannelData(0), r = ev.outputBuffer.getChannelData(1);
        l.fill(0);
        r.fill(0);
        if (!queue.on) return;
        queue.pull(l, r, l.length);
        onReport({consumed: queue.consumed, frame: Math.round(ev.playbackTime * ctx.sampleRate) + l.length,
                  queued: queue.queued, serial: queue.serial});
      };
      fallback.node.connect(output());
    }
  }

  // Volume and mute: a gain in front of the loudspeaker.
  let gain = null, volume = 100, muted = false;
  function output() {
    if (!gain) {
      gain = ctx.createGain();
      gain.connect(ctx.destination);
      setGain();
    }
    return gain;
  }
  function setGain() {
    if (gain) gain.gain.value = muted ? 0 : volume / 100;
  }

  // The samples handed over and not yet posted, and since when.
  const kFeedFrames = 2048, kFeedMs = 50;
  let feedLeft = new Float32Array(2 * kFeedFrames), feedRight = new Float32Array(2 * kFeedFrames);
  let feeding = 0, feedingSince = 0;
  function flushFeed() {
    const left = feedLeft.slice(0, feeding), right = feedRight.slice(0, feeding);
    feeding = 0;
    post({cmd: 'feed', left, right}, [left.buffer, right.buffer]);
  }

  function post(m, transfer) {
    if (node) node.port.postMessage(m, transfer || []);
    else if (fallback) fallback.queue.command(m);
  }

  // The context's frame at the loudspeaker now.
  function outputFrame() {
    if (ctx.getOutputTimestamp) {
      const ts = ctx.getOutputTimestamp();
      if (ts.performanceTime > 0 && ts.contextTime > 0) {
        return (ts.contextTime + (performance.now() - ts.performanceTime) / 1000) * ctx.sampleRate;
      }
    }
    return (ctx.currentTime - (ctx.baseLatency || 0) - (ctx.outputLatency || 0)) * ctx.sampleRate;
  }

  // --- keys ---
  let keyCode = 0;  // the event's code as a C string, in the module's memory
  // The player's keys are the page's, never the demo's; F12 stays the browser's.
  const kPlayerKeys = ['Space', 'KeyP', 'KeyM', 'Digit9', 'Digit0', 'KeyS', 'KeyQ', 'KeyF'];
  // What the player's keys and the controls' buttons do, the same functions for both.
  function togglePause() {
    hold('paused', !holds.has('paused'));
    say(holds.has('paused') ? 'Paused' : 'Playing');
    showControls();
  }
  function toggleMute() {
    muted = !muted;
    setGain();
    say(muted ? 'Muted' : 'Volume ' + volume + ' %');
    showPlayerState();
    showControls();
  }
  function setVolume(v) {
    volume = Math.max(0, Math.min(100, v));
    muted = false;
    setGain();
    say('Volume ' + volume + ' %');
    showPlayerState();
    showControls();
  }
  // As Esc does: the demo ends at its next cue, with Esc's exit.
  function stopAtCue() {
    if (!running || !ready) return;
    if (holds.has('paused')) hold('paused', false);
    sendKey('Escape', true, false);
    setTimeout(() => sendKey('Escape', false, false), 100);
  }
  function playerKey(e) {
    if (e.repeat && e.code !== 'Digit9' && e.code !== 'Digit0') return;
    switch (e.code) {
      case 'Space': case 'KeyP': togglePause(); break;
      case 'KeyM': toggleMute(); break;
      case 'Digit9': case 'Digit0': setVolume(volume + (e.code === 'Digit0' ? 10 : -10)); break;
      case 'KeyS': screenshot(); break;
      case 'KeyQ': Module._fc_quit(); break;
      case 'KeyF': toggleFullscreen(); break;
    }
  }

  function sendKey(code, down, repeat) {
    // Straight to the export, not through ccall: while the demo waits, ccall would
    // take this call for the demo's own and hand it the demo's end.
    if (!keyCode) keyCode = Module._malloc(64);
    Module.stringToUTF8(code || '', keyCode, 64);
    Module._fc_key(keyCode, down ? 1 : 0, repeat ? 1 : 0);
  }

  // A jump during a run (PageDown, PageUp, a chapter): taken by the demo at once, its
  // wait cut short. The time from here to the new scene's first frame on the page goes
  // to stats.jumps.
  let jumpAt = null, jumpShown = null;
  function jump(delta, scene) {
    if (holds.has('paused')) hold('paused', false);
    jumpAt = performance.now();
    Module._fc_jump(delta, scene);
    wake();
  }

  function onKey(e, down) {
    if (e.ctrlKey || e.metaKey || e.code === 'F5' || e.code === 'F12') return;  // the browser's
    // Tab, Enter and Space on a control are the control's (Space on a button presses it).
    if (e.code === 'Tab' || (controls.contains(e.target) && ['Enter', 'Space', 'ArrowLeft', 'ArrowRight',
      'ArrowUp', 'ArrowDown'].includes(e.code))) {
      showControls();
      return;
    }
    if (down && e.code === 'F11' && !e.repeat) toggleFullscreen();
    if (running && ready && kPlayerKeys.includes(e.code)) {
      if (down) playerKey(e);
      e.preventDefault();
      return;
    }
    if (running && ready && (e.code === 'PageDown' || e.code === 'PageUp')) {
      // Not the demo's keys: the run jumps to the next or the previous scene.
      if (down && !e.repeat) jump(e.code === 'PageDown' ? 1 : -1, -1);
      e.preventDefault();
      return;
    }
    if (running && ready && down && e.code === 'Escape' && holds.has('paused')) hold('paused', false);
    if (running && ready) sendKey(e.code, down, e.repeat);
    if (running) e.preventDefault();
  }

  // Full screen turns a phone on its side where the browser lets a page lock it.
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().then(() => {
        const o = window.screen.orientation;
        if (o && o.lock) o.lock('landscape').catch(() => {});
      }, () => {});
    }
  }

  // --- a short note over the picture, and the screenshot ---
  const note = document.createElement('div');
  note.id = 'note';
  note.hidden = true;
  stage.appendChild(note);
  let noteTimer = null;
  function say(text) {
    note.textContent = text;
    note.hidden = false;
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => { note.hidden = true; }, 1000);
  }

  // PNG's CRC-32, for the chunk the canvas does not write.
  function crc32(bytes) {
    let c = ~0;
    for (const b of bytes) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
    }
    return ~c >>> 0;
  }

  // The frame on screen as a 320x200 PNG with the 4:3 display's pixel shape (pHYs 6:5,
  // as the program's --frames have it), downloaded as firechronicle-NNNNNN.png.
  function screenshot() {
    if (!graphics || drawnK < 0) return;
    const k = drawnK;
    // The picture before the scaling, whichever painter drew it.
    const d = painter.shot();
    screen.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(d.buffer, d.byteOffset, d.length), 320, 200), 0, 0);
    screen.toBlob(async (blob) => {
      if (!blob) return;
      const png = new Uint8Array(await blob.arrayBuffer());
      const chunk = new Uint8Array(21), dv = new DataView(chunk.buffer);
      dv.setUint32(0, 9);
      chunk.set([0x70, 0x48, 0x59, 0x73], 4);  // pHYs
      dv.setUint32(8, 6);
      dv.setUint32(12, 5);
      chunk[16] = 0;
      dv.setUint32(17, crc32(chunk.subarray(4, 17)));
      const at = 8 + 25;  // after the signature and IHDR
      const out = new Uint8Array(png.length + chunk.length);
      out.set(png.subarray(0, at));
      out.set(chunk, at);
      out.set(png.subarray(at), at + chunk.length);
      const name = 'firechronicle-' + String(k).padStart(6, '0') + '.png';
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([out], {type: 'image/png'}));
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      say('Saved ' + name);
    }, 'image/png');
  }

  // --- data files of your own ---
  const dropped = new Map();

  // The program's own limits, so that a file is judged by its size before it is read:
  // a module over 8 MB is refused as the program refuses it; of a picture the program
  // never reads more than its header, palette and one byte a pixel.
  const kMaxModuleBytes = 8 << 20, kDpfMostBytes = 4 + 768 + 64000;

  async function takeFiles(list) {
    const taken = [], ignored = [], refused = [];
    for (const f of list) {
      const name = f.name.toLowerCase();
      if (!kDataFiles.includes(name)) {
        ignored.push(f.name);
      } else if (name.endsWith('.s3m') && f.size > kMaxModuleBytes) {
        refused.push(f.name + ': MIDAS Error: Out of conventional memory (' + f.size + ' bytes, more than the ' +
                     (kMaxModuleBytes >> 20) + ' MB a module can take)');
      } else {
        const part = name.endsWith('.dpf') ? f.slice(0, kDpfMostBytes) : f;
        dropped.set(name, new Uint8Array(await part.arrayBuffer()));
        taken.push(name);
      }
    }
    let text = dropped.size ? 'Your files: ' + [...dropped.keys()].join(', ') + ' (the rest as shipped)' : files.dataset.idle;
    if (refused.length) text += '. Refused: ' + refused.join('; ');
    if (ignored.length) text += '. Not data files of the demo: ' + ignored.join(', ');
    if (running && taken.length) text += '. They play from the next start.';
    files.textContent = text;
  }

  // A dropped folder: the data files by name (any case), in it or in folders inside it,
  // the nearest to the top first.
  async function filesOfEntries(entries) {
    const found = new Map(), loose = [];
    let level = entries;
    while (level.length) {
      const next = [];
      for (const e of level) {
        if (e.isFile) {
          const name = e.name.toLowerCase();
          if (!kDataFiles.includes(name)) {
            if (entries.includes(e)) loose.push(await new Promise((ok, no) => e.file(ok, no)));
          } else if (!found.has(name)) {
            found.set(name, await new Promise((ok, no) => e.file(ok, no)));
          }
        } else if (e.isDirectory) {
          const reader = e.createReader();
          for (;;) {
            const batch = await new Promise((ok, no) => reader.readEntries(ok, no));
            if (!batch.length) break;
            next.push(...batch);
          }
        }
      }
      next.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      level = next;
    }
    return [...found.values(), ...loose];
  }

  // The folder the run reads: the shipped files, with yours in place of theirs.
  function dataFolder() {
    if (!dropped.size) return '/data';
    const FS = Module.FS, dir = '/play';
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    for (const name of FS.readdir(dir)) if (name !== '.' && name !== '..') FS.unlink(dir + '/' + name);
    for (const name of FS.readdir('/data')) {
      if (name !== '.' && name !== '..') FS.writeFile(dir + '/' + name, FS.readFile('/data/' + name));
    }
    for (const [name, bytes] of dropped) FS.writeFile(dir + '/' + name, bytes);
    return dir;
  }

  // --- the run ---
  let endText = '';

  function setStatus(text, code) {
    status.textContent = text;
    if (code === undefined) status.removeAttribute('data-exit');
    else status.dataset.exit = String(code);
  }

  // --- the scenes as chapters, and the address that names one ---
  let sceneKeys = [], firstScene = 0;

  function chapters() {
    sceneKeys = Module.ccall('fc_scene_keys', 'string', [], []).split('\n').filter((k) => k);
    const pick = $('c-chapter');
    pick.textContent = '';
    const head = new Option('Scenes…', '');
    head.disabled = true;
    pick.add(head);
    sceneKeys.forEach((k, i) => { if (i > 0) pick.add(new Option(i + ' ' + k.replace(/-/g, ' '), String(i))); });
    pick.value = '';
  }

  // ?scene=NAME or its number, as --scene takes it; the address names the scene chosen.
  function sceneOfAddress() {
    if (!params.has('scene')) return 0;
    const v = params.get('scene');
    const n = Module.ccall('fc_find_scene', 'number', ['string'], [v]);
    if (n < 0) {
      setStatus('No scene "' + v + '": ' + sceneKeys.slice(1).join(', ') + ', or 1..' + (sceneKeys.length - 1) + '.');
      return 0;
    }
    return n;
  }
  function nameInAddress(n) {
    if (n > 0) params.set('scene', sceneKeys[n]);
    else params.delete('scene');
    const q = params.toString().replace(/=(?=&|$)/g, '');
    history.replaceState(null, '', location.pathname + (q ? '?' + q : '') + location.hash);
  }

  // Choosing a chapter: during a run, a jump there; else a start there, through the
  // fast-forward.
  function chooseScene(n) {
    nameInAddress(n);
    firstScene = n;
    if (running) jump(0, n);
    else start();
  }

  // --- the controls: shown on a tap or a mouse move, gone after two still seconds ---
  const controls = $('controls');
  let controlsTimer = null;
  function showControls() {
    stage.classList.add('controls');
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(() => {
      if (!controls.contains(document.activeElement) || !document.hasFocus()) stage.classList.remove('controls');
    }, 2000);
  }
  const kIcon = (d) => '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" fill="none" ' +
    'stroke="currentColor" stroke-width="2" stroke-linejoin="round">' + d + '</svg>';
  const kSpeaker = '<path d="M4 9v6h4l5 4V5L8 9z" fill="currentColor"/>';
  const kSoundIcon = kIcon(kSpeaker + '<path d="M16 9a4 4 0 0 1 0 6M18.5 6.5a7.5 7.5 0 0 1 0 11"/>');
  const kMutedIcon = kIcon(kSpeaker + '<path d="M16 9l6 6M22 9l-6 6"/>');
  function showPlayerState() {
    const paused = holds.has('paused');
    const play = $('c-play');
    play.textContent = paused || !running ? '▶' : '❚❚';
    play.setAttribute('aria-label', paused || !running ? 'Play' : 'Pause');
    const mute = $('c-mute');
    mute.innerHTML = muted ? kMutedIcon : kSoundIcon;
    mute.setAttribute('aria-pressed', String(muted));
    mute.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
    $('c-volume').value = String(volume);
  }

  // --- the screen stays on while the demo plays ---
  let wakeLock = null;
  function keepAwake(on) {
    if (on && !wakeLock && navigator.wakeLock && !document.hidden) {
      wakeLock = 'asking';
      navigator.wakeLock.request('screen').then((l) => {
        wakeLock = l;
        l.addEventListener('release', () => { if (wakeLock === l) wakeLock = null; });
        if (!running || holds.size) keepAwake(false);
      }, () => { wakeLock = null; });
    } else if (!on && wakeLock && wakeLock !== 'asking') {
      const l = wakeLock;
      wakeLock = null;
      l.release().catch(() => {});
    }
  }

  async function start() {
    if (running || !ready) return;
    running = true;
    startMs = performance.now();
    firstFrameMs = firstPictureMs = firstSoundMs = null;
    stats.scenes = [];
    stats.jumps = [];
    stats.parked = [];
    stats.allParked = null;
    stats.clickToFirstFrameMs = stats.clickToFirstPictureMs = stats.clickToFirstSoundMs = stats.soundLeast = null;
    startButton.hidden = true;
    delete screen.dataset.frame;
    stats.firstFrame = null;
    stats.runs++;
    newK = -1;
    panel.textContent = '';
    endText = '';
    setStatus('Playing. Esc ends the demo at its next cue.');
    makeContext();
    if (ctx && ctx.state !== 'running') ctx.resume().catch(() => {});
    await prepareSound();
    let code;
    try {
      stage.classList.add('running');
      showPlayerState();
      keepAwake(true);
      api.exitCode = undefined;
      code = await Module.ccall('fc_run', 'number', ['string', 'number', 'number'],
        [dataFolder(), params.get('keys') === 'exact' ? 1 : 0, firstScene], {async: true});
      if (api.exitCode !== undefined) code = api.exitCode;
    } catch (e) {
      running = false;
      stage.classList.remove('running');
      keepAwake(false);
      setStatus('The demo stopped on an error of the page: ' + e, 'error');
      return;
    }
    running = false;
    hold('paused', false);
    stage.classList.remove('running');
    keepAwake(false);
    showPlayerState();
    const said = endText.trim();
    let text = said || (code === 0 ? 'The demo has played to its end.' : code === 1 ? 'Stopped with Esc.' : 'The demo ended.');
    setStatus(text + ' (exit code ' + code + ')', code);
    startButton.textContent = 'Play again';
    startButton.hidden = false;
  }

  function whenLoaded() {
    if (location.protocol === 'file:') return;
    ready = true;
    stats.loadToReadyMs = performance.now();  // from the page's navigation
    startButton.disabled = false;
    chapters();
    setStatus('Ready.');
    firstScene = sceneOfAddress();
    startButton.textContent = firstScene > 0 ? 'Start at ' + sceneKeys[firstScene].replace(/-/g, ' ') : 'Click to start';
    if (params.has('autostart')) {
      // Straight away where the browser lets a page play sound without a click.
      makeContext();
      if (!ctx || ctx.state === 'running') start();
      else setStatus('Ready. This browser plays sound only after a click.');
    }
  }

  // --- wiring ---
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('blur', () => { if (running && ready) Module._fc_focus_lost(); });
  // The stage changes size with the window, with full screen and with the bar's words.
  if (window.ResizeObserver) new ResizeObserver(layout).observe(stage);
  else window.addEventListener('resize', layout);
  function hold(why, on) {
    if (on) holds.add(why);
    else holds.delete(why);
    keepAwake(running && !holds.size);
    showPlayerState();
    if (holds.size && hiddenSince === null) {
      hiddenSince = performance.now();
      pausedByPage = true;
      if (ctx && soundOn) ctx.suspend().catch(() => {});
    } else if (!holds.size && hiddenSince !== null) {
      hiddenTotal += performance.now() - hiddenSince;
      hiddenSince = null;
      const resumed = () => {
        pausedByPage = false;
        if (report) report.at = pageMs();
      };
      if (ctx && soundOn) ctx.resume().then(resumed, resumed);
      else resumed();
    }
  }
  document.addEventListener('visibilitychange', () => hold('hidden', document.hidden));
  // Quick taps on the controls are no double click on the picture.
  stage.addEventListener('dblclick', (e) => { if (!controls.contains(e.target)) toggleFullscreen(); });
  startButton.addEventListener('click', start);
  $('c-play').addEventListener('click', () => (running ? togglePause() : start()));
  $('c-stop').addEventListener('click', stopAtCue);
  $('c-mute').addEventListener('click', toggleMute);
  $('c-volume').addEventListener('input', (e) => setVolume(Number(e.target.value)));
  $('c-chapter').addEventListener('change', (e) => { if (e.target.value) chooseScene(Number(e.target.value)); e.target.value = ''; });
  $('c-shot').addEventListener('click', screenshot);
  $('c-full').addEventListener('click', toggleFullscreen);
  for (const ev of ['mousemove', 'pointerdown', 'touchstart', 'focusin']) {
    stage.addEventListener(ev, showControls, {passive: true});
  }
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    const dt = e.dataTransfer;
    if (!dt) return;
    // Entries, while the event lasts: a folder is searched for the data files.
    const entries = [...(dt.items || [])].map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null)).filter((x) => x);
    if (entries.some((x) => x.isDirectory)) takeFiles(await filesOfEntries(entries));
    else if (dt.files) takeFiles(dt.files);
  });
  $('pick').addEventListener('change', (e) => takeFiles(e.target.files));
  files.dataset.idle = files.textContent;
  // From a file the browser will not load the demo's parts: the page says what to do.
  if (location.protocol === 'file:') {
    const dir = decodeURIComponent(location.pathname.replace(/[^/]*$/, '')) || '.';
    const command = 'python3 -m http.server -d ' + dir.replace(/\/$/, '') + ' 8000';
    startButton.textContent = 'Serve this folder over http';
    setStatus('Opened from a file, the page cannot load the demo. Serve its folder over http: ' + command +
              ' and open http://localhost:8000/');
    status.dataset.file = '1';
  } else if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
  document.addEventListener('visibilitychange', () => keepAwake(running && !holds.size));
  showPlayerState();
  layout();


  const api = {
    whenLoaded,
    stats,
    pageMs,
    mode(m) {
      graphics = m === 0x13;
      stage.classList.toggle('graphics', graphics);
      if (graphics) {
        indices.fill(0);
        colours.fill(0);
        for (let i = 3; i < colours.length; i += 4) colours[i] = 255;
        fresh = screenChanged = freshColours = true;
      } else {
        endText = '';
      }
    },
    console(text) {
      panel.textContent += text;
      if (!graphics) endText += text;
    },
    present(bytes, dac, k) {
      if (bytes) {
        indices.set(bytes);
        fresh = screenChanged = true;
      }
      if (dac) {
        for (let i = 0; i < 256; i++) {
          for (let c = 0; c < 3; c++) colours[4 * i + c] = (dac[3 * i + c] << 2) | (dac[3 * i + c] >> 4);
        }
        fresh = freshColours = true;
      }
      newK = k;
      scheduleFrame();
      if (jumpShown && jumpShown.firstFrame === null) {
        jumpShown.firstFrame = k;
        jumpShown.handedMs = performance.now() - jumpShown.at;
      }
      if (stats.firstFrame === null) stats.firstFrame = k;  // the retrace a run (or a later start) shows first
    },
    // The frame on show, 320x200, r g b a per pixel, before the scaling.
    shot: () => painter.shot(),
    scene(name, index) {
      scene = {name, index, refreshes: 0, late: 0, missed: 0, maxGapMs: 0, gaps: []};
      stats.scenes.push(scene);
    },
    statsTable(table) {
      stats.table = table;
      console.log(table);
    },
    soundStart() {
      report = null;
      feeding = 0;
      soundOn = !!(ctx && ctx.state === 'running' && (node || fallback));
      if (soundOn) post({cmd: 'start', serial: ++soundSerial});
      return soundOn;
    },
    soundFeed(pcm) {
      // Interleaved 16-bit to the planes Web Audio plays, gathered into few, large
      // messages: a refresh's worth at a time would wake the sound fifty times a second.
      const n = pcm.length / 2;
      if (!feeding) feedingSince = performance.now();
      if (feeding + n > feedLeft.length) {
        const grow = (a) => { const b = new Float32Array(Math.max(2 * a.length, feeding + n)); b.set(a.subarray(0, feeding)); return b; };
        feedLeft = grow(feedLeft);
        feedRight = grow(feedRight);
      }
      for (let i = 0; i < n; i++) {
        feedLeft[feeding + i] = pcm[2 * i] / 32768;
        feedRight[feeding + i] = pcm[2 * i + 1] / 32768;
      }
      feeding += n;
      if (feeding >= kFeedFrames) flushFeed();
    },
    soundHeard() {
      if (!soundOn) return -1;
      if (pausedByPage) return -2;
      if (ctx.state !== 'running') return -1;
      if (!report || pageMs() - report.at > 250) return -3;
      const ahead = Math.min(outputFrame() - report.frame, report.queued);
      return Math.max(0, Math.floor(report.consumed + ahead));
    },
    soundStop() {
      feeding = 0;
      if (soundOn) post({cmd: 'stop'});
      soundOn = false;
    },
    // The demo's wait: until the next refresh (see scheduleFrame); 0 is a turn only.
    sleep(ms) {
      if (!(ms > 0)) return new Promise((resolve) => setTimeout(resolve, 0));
      return new Promise((resolve) => {
        waiting.push(resolve);  // a jump wakes it at once
        scheduleFrame();
        // Where the browser gives no refreshes for a while (a page out of view), a timer.
        if (fallbackTimer === null) fallbackTimer = setTimeout(wake, Math.max(ms, 100));
      });
    },
    // A run stands parked at scene `index`, while the scene on show is stats.scenes' last.
    parked(index) {
      stats.parked.push([index, stats.scenes.length]);
    },
    // Every scene but the one on show (stats.scenes' last) has a run parked at it.
    allParked() {
      stats.allParked = stats.scenes.length;
    },
    // The demo took a jump (parked: its run stood at the scene already).
    jumped(scene, parked) {
      jumpShown = {scene, parked, at: jumpAt !== null ? jumpAt : performance.now(), firstFrame: null};
      jumpAt = null;
      stats.jumps.push(jumpShown);
    },
  };
  return api;
})();

var Module = {
  onRuntimeInitialized: () => FcPage.whenLoaded(),
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  onAbort: (what) => {
    const status = document.getElementById('status');
    if (location.protocol === 'file:') return;  // the page has said what to do
    status.textContent = 'The demo could not run (' + what + ').';
    status.dataset.exit = 'error';
  },
};

// From a file the browser will not load the demo's parts: the page says so instead.
if (location.protocol !== 'file:') {
  const demo = document.createElement('script');
  demo.src = 'firechronicle.js';
  document.body.appendChild(demo);
}
