// The page's side of the game, its assembly: loads the module (and registers
// the service worker for offline play, never waiting for it), starts the game
// on the first click, tap or key press (the gesture that lets a page sound; its
// own press is not the game's), pauses it when the page is hidden, and shows
// one plain sentence whenever something keeps the game from playing. The
// page's controls (keypad, buttons, gamepads) are in controls.js; the picture,
// keys and sound themselves are the game's own, in racer.js.
'use strict';

(function () {
  const SOUND_SUSPENDED = 2;
  // The module's build, written in by the build: racer.js and racer.wasm are
  // asked for by it, so no cache anywhere pairs one build's script with
  // another's code.
  const MODULE_BUILD = '@RACER_MODULE_BUILD@';
  const moduleFile = (file) => `${file}?${MODULE_BUILD}`;
  // How long the page waits for the game's files before it says so; it goes
  // on waiting, and the sentence goes when they arrive.
  const LOAD_PATIENCE_MS = 20000;

  // Every trouble sentence stands over the Reload button (a page saved to
  // a phone's home screen has no other).
  const SAY = {
    noWebGL: 'This browser offers no WebGL to draw the picture: turn on hardware acceleration or WebGL in its settings, then press Reload.',
    noWasm: 'This browser runs no WebAssembly, which the game is made of: turn it on in its settings, or play in another browser.',
    fromFile: 'The game cannot start from a file on the disk: run ./play.sh web, or put its folder on any web server.',
    notLoaded: 'The game\u2019s files did not load: check the connection, then press Reload.',
    wrongAnswer: 'The site sent something else in place of the game\u2019s files: press Reload, or try again later.',
    slow: 'The game\u2019s files are slow to arrive: check the connection, or wait a little longer.',
    stopped: 'The game stopped on an error: press Reload to play again.',
    contextLost: 'The browser took the picture away from the game: it comes back by itself, or press Reload.',
  };
  // The first bytes of every WebAssembly module.
  const WASM_MAGIC = [0x00, 0x61, 0x73, 0x6d];

  const $ = (id) => document.getElementById(id);
  // Runs `work` in a task of its own, letting the browser paint and take
  // input first; resolves with its result.
  const step = (work) => new Promise((resolve) => setTimeout(() => resolve(work()), 0));
  const canvas = $('canvas');
  const start = $('start');
  const startText = $('start-text');
  const ended = $('ended');
  const trouble = $('trouble');
  const troubleText = $('trouble-text');
  const silent = $('silent');
  const pad = $('pad');
  const pausedNote = $('paused');
  const pauseButton = $('pause');

  // loading -> ready (module loaded) -> started (main called) -> ended; or failed.
  let phase = 'loading';
  let asked = false;        // the player has clicked, tapped or pressed a key
  let muted = false;
  let lastError = '';       // the program's last "racer: ..." line

  const game = (name, ...args) => (phase === 'started' && window.Module && Module['_' + name]
    ? Module['_' + name](...args) : undefined);

  function press(key) {
    if (phase !== 'started') return;
    game('racer_press', key.charCodeAt(0));
  }

  function pause() {
    if (phase !== 'started') return;
    game('racer_pause');
  }

  // Asks the game: its pause ends at any key, which the page does not see.
  const paused = () => game('racer_paused') === 1;

  // Ends a pause as a key would, storing nothing; nothing when not paused.
  function resume() {
    game('racer_resume');
  }

  function resumeSound() {
    if (game('racer_sound_state') === SOUND_SUSPENDED) game('racer_resume_sound');
  }

  // One sentence in place of the game; the first trouble is the one shown.
  function fail(sentence) {
    if (phase === 'failed') return;
    phase = 'failed';
    start.hidden = true;
    pausedNote.hidden = true;
    troubleText.textContent = sentence;
    trouble.hidden = false;
  }

  // ---- Offline play ---------------------------------------------------------

  // The service worker keeps the site for offline play and updates; the game
  // never waits for it, and a worker the browser refuses changes nothing.
  // Registered once the module has come, so the worker keeps the files the
  // page has just fetched rather than fetching them again. A new build's
  // worker takes over only once it has kept the whole build; this page
  // plays on with its own, and says the new one starts next time.
  let registration = null;
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    try {
      // The first worker taking the page is no new build; any after it is.
      let controller = navigator.serviceWorker.controller;
      navigator.serviceWorker.addEventListener('controllerchange', () => {
        if (controller) $('update').hidden = false;
        controller = navigator.serviceWorker.controller;
      });
      navigator.serviceWorker.register('sw.js').then((r) => { registration = r; }, () => {});
    } catch (error) { /* storage refused: the game plays from the network */ }
  }

  // A player coming back to the page may find a new build.
  function lookForUpdate() {
    if (registration) registration.update().catch(() => {});
  }

  // A browser built without WebGL at all; one that has it but gives none to
  // this page (turned off, a blocked driver) is found by the game itself,
  // whose own context is the only one the page ever makes: its start then
  // reports it (begin).
  const lacksWebGL = () => typeof WebGLRenderingContext === 'undefined';

  // WebAssembly turned off, or refused by the site's policy: even the
  // smallest module does not compile.
  function hasWebAssembly() {
    try {
      return typeof WebAssembly === 'object' && new WebAssembly.Module(new Uint8Array([...WASM_MAGIC, 1, 0, 0, 0])) instanceof WebAssembly.Module;
    } catch (error) {
      return false;
    }
  }

  // A failure whose sentence is known.
  class Trouble extends Error {}

  const isScript = (type) => /javascript|ecmascript/i.test(type);

  // Why `file` did not come: the connection (the request itself failed) or
  // the host (an answer that is not the file); fetched again to tell them apart.
  async function whyMissing(file, isRightType) {
    let response;
    try {
      response = await fetch(moduleFile(file), { credentials: 'same-origin', cache: 'no-store' });
    } catch (error) {
      return SAY.notLoaded;
    }
    return response.ok && isRightType(response.headers.get('content-type') || '') ? SAY.notLoaded : SAY.wrongAnswer;
  }

  // The game's code, fetched and compiled here rather than by racer.js, so
  // that each way it fails has its sentence: no answer, an answer that is no
  // module (a host's error page, a 404), a download cut short.
  async function compileGame(imports) {
    let response;
    try {
      response = await fetch(moduleFile('racer.wasm'), { credentials: 'same-origin' });
    } catch (error) {
      throw new Trouble(SAY.notLoaded);
    }
    if (!response.ok) throw new Trouble(SAY.wrongAnswer);
    // Compiled as it arrives where the host names it rightly; any other
    // type is read whole and must start as a module does.
    if (/^application\/wasm\b/i.test(response.headers.get('content-type') || '')) {
      try {
        return await WebAssembly.instantiateStreaming(response, imports);
      } catch (error) {
        throw new Trouble(error instanceof TypeError ? SAY.notLoaded : SAY.wrongAnswer);
      }
    }
    let bytes;
    try {
      bytes = await response.arrayBuffer();
    } catch (error) {
      throw new Trouble(SAY.notLoaded);
    }
    const head = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, WASM_MAGIC.length));
    if (!WASM_MAGIC.every((b, i) => head[i] === b)) throw new Trouble(SAY.wrongAnswer);
    try {
      return await WebAssembly.instantiate(bytes, imports);
    } catch (error) {
      throw new Trouble(SAY.wrongAnswer);
    }
  }

  // ---- The module ---------------------------------------------------------------

  function begin() {
    if (phase !== 'ready' || !asked) return;
    phase = 'started';
    start.hidden = true;
    let status = 0;
    try {
      status = Module.callMain([]);
    } catch (error) {
      status = 1;
    }
    if (status !== 0) {
      fail(/webgl/i.test(lastError) ? SAY.noWebGL : SAY.stopped);
      return;
    }
    if (muted) game('racer_set_muted', 1);
    requestAnimationFrame(frame);
  }

  function loadModule() {
    window.Module = {
      canvas,
      locateFile: (file) => moduleFile(file),
      // racer.js hands the compiling to us and waits for `receive`, which
      // starts the module's runtime: in a task of its own, apart from the
      // compiling's end.
      instantiateWasm(imports, receive) {
        compileGame(imports).then((result) => step(() => receive(result.instance, result.module)), (error) => {
          console.warn(error);
          fail(error instanceof Trouble ? error.message : SAY.notLoaded);
        });
        return {};
      },
      print: (text) => console.log(text),
      printErr(text) {
        console.warn(text);
        if (text.startsWith('racer: ')) lastError = text;
      },
      onAbort() {
        fail(phase === 'started' ? SAY.stopped : SAY.notLoaded);
      },
      onRuntimeInitialized() {
        if (phase !== 'loading') return;
        phase = 'ready';
        trouble.hidden = true;
        startText.textContent = asked ? 'Starting\u2026' : 'Click, tap or press a key to play';
        begin();
        // The worker's registration in a task of its own, after the
        // module's start.
        setTimeout(keepForOffline, 0);
      },
      // Called by the game once the program has ended; the picture stays.
      racerEnded() {
        if (phase !== 'started') return;
        phase = 'ended';
        silent.hidden = true;
        ended.hidden = false;
        $('again').focus();
      },
    };
    const preload = document.createElement('link');
    Object.assign(preload, { rel: 'preload', href: moduleFile('racer.wasm'), as: 'fetch', type: 'application/wasm', crossOrigin: 'anonymous' });
    document.head.appendChild(preload);
    const script = document.createElement('script');
    script.src = moduleFile('racer.js');
    script.async = true;
    script.onerror = () => whyMissing('racer.js', isScript).then(fail);
    document.body.appendChild(script);
    setTimeout(() => {
      if (phase !== 'loading') return;
      troubleText.textContent = SAY.slow;
      trouble.hidden = false;
    }, LOAD_PATIENCE_MS);
  }

  // An error nobody caught means the game cannot start, or cannot go on (a
  // trap, an exception out of a resumed wait): the picture would stand
  // frozen with no word.
  function uncaught(event) {
    if (phase === 'loading' || phase === 'ready') whyMissing('racer.js', isScript).then(fail);
    else if (phase === 'started') fail(SAY.stopped);
    console.warn(event.error);
  }
  window.addEventListener('error', uncaught);

  // ---- The player's gestures -----------------------------------------------------

  const ownButton = (element) => element instanceof HTMLButtonElement;

  // The first click, tap or key starts the game; its own press is not the
  // game's. Later ones let a held-back sound play and end the page's pause.
  function gesture(event) {
    // A press on the picture gives this document the keys, in a portal's
    // frame too (the start's own press keeps the browser from doing it).
    if (event.type === 'pointerdown' && !pad.contains(event.target) && !(event.target.closest && event.target.closest('#bar'))) {
      window.focus();
      canvas.focus({ preventScroll: true });
    }
    if (event.type === 'keydown') {
      if (event.key === 'Tab') return;  // focus moves through the page's buttons; the game leaves Tab alone
      if ((event.key === 'Enter' || event.key === ' ') && ownButton(document.activeElement) &&
          !event.altKey && !event.ctrlKey && !event.metaKey) {
        // The focused button's own key: it acts, the game does not see it.
        event.stopImmediatePropagation();
        return;
      }
    }
    if (phase === 'started') {
      resumeSound();
      // A key reaches the game, which ends or takes a pause itself; a tap
      // outside the keypad and the Pause button ends one.
      if (event.type !== 'keydown' && !pad.contains(event.target) && event.target !== $('pause')) resume();
      return;
    }
    if (asked || (phase !== 'loading' && phase !== 'ready')) return;
    if (event.type === 'keydown' && (event.ctrlKey || event.metaKey || event.altKey || /^F\d/.test(event.key))) return;
    if (event.type === 'pointerdown' && event.target.closest && event.target.closest('#bar')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    asked = true;
    startText.textContent = 'Starting\u2026';
    begin();
  }

  // ---- Each frame: the controls and the sound's sign ------------------------------------

  // The pause in sight, however it came (the Pause key, the button, the
  // page hidden, a gamepad's Start) and however it ends.
  function showPause(on) {
    if (pausedNote.hidden === !on) return;
    pausedNote.hidden = !on;
    pauseButton.setAttribute('aria-pressed', String(on));
  }

  function frame(now) {
    if (phase !== 'started') {
      showPause(false);
      return;
    }
    controls.pollGamepads(now);
    // Only where sound is wanted: a muted game's held-back sound is no news.
    silent.hidden = muted || game('racer_sound_state') !== SOUND_SUSPENDED;
    showPause(paused());
    requestAnimationFrame(frame);
  }

  // ---- The page hidden, the picture lost ----------------------------------------------

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) pause();
    else lookForUpdate();
  });
  document.addEventListener('freeze', pause);

  canvas.addEventListener('webglcontextlost', (event) => {
    event.preventDefault();  // lets the browser restore it
    if (phase === 'failed') return;
    troubleText.textContent = SAY.contextLost;
    trouble.hidden = false;
  });
  canvas.addEventListener('webglcontextrestored', () => {
    if (phase !== 'failed') trouble.hidden = true;
  });

  // ---- Start ------------------------------------------------------------------

  // What the controls (controls.js) may ask of the page.
  const controls = window.racerControls.attach({
    get phase() { return phase; },
    press,
    pause,
    paused,
    resume,
    game,
    setMuted(value) {
      muted = value;
      game('racer_set_muted', muted ? 1 : 0);
    },
    // Whether a gamepad's press would still start the game.
    waitsForStart: () => !asked && phase !== 'failed',
    startFromGamepad() {
      asked = true;
      startText.textContent = 'Starting\u2026';
      begin();
    },
  });
  window.addEventListener('keydown', gesture, true);
  window.addEventListener('pointerdown', gesture, true);
  // The events that carry a player's activation differ by engine (a key, the
  // pointer's or the finger's release, a click): the sound is asked to run
  // on each, from suspended or interrupted.
  for (const type of ['keyup', 'pointerup', 'touchend', 'click'])
    window.addEventListener(type, () => { if (phase === 'started') resumeSound(); }, true);
  // A phone's silent switch does not mute a page that plays.
  try {
    if (navigator.audioSession) navigator.audioSession.type = 'playback';
  } catch (error) { /* an engine that refuses it: the sound follows its switch */ }

  $('reload').addEventListener('click', () => location.reload());
  startText.textContent = 'Loading\u2026';
  start.hidden = false;
  if (location.protocol === 'file:') {
    fail(SAY.fromFile);
    return;
  }
  if (lacksWebGL()) {
    fail(SAY.noWebGL);
    return;
  }
  // The rest of the start in steps of their own, after the first paint: the
  // page shows before the game's download begins, and no step holds a tap
  // for long on a slow phone.
  // A page opened hidden paints nothing yet, and waits for no frame.
  const afterPaint = (work) => (document.hidden ? step(work) : new Promise((resolve) => requestAnimationFrame(() => resolve(step(work)))));
  afterPaint(() => {
    if (!hasWebAssembly()) {
      fail(SAY.noWasm);
      return false;
    }
    loadModule();
    return true;
  }).then((loading) => loading && step(() => controls.waitForGamepadStart()));
})();
