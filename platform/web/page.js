// The page's side of the game: loads the module (and registers the service
// worker for offline play, never waiting for it), starts the game on the
// first click, tap or key press (the gesture that lets a page sound; its own
// press is not the game's), and gives the player the page's controls: Full
// screen, Mute and Pause buttons, the on-screen keypad for touch, a gamepad,
// a pause when the page is hidden, and one plain sentence whenever something
// keeps the game from playing. The picture, keys and sound themselves are the
// game's own, in racer.js.
'use strict';

(function () {
  // A held on-screen or gamepad button repeats as a held key does.
  const REPEAT_DELAY_MS = 500;
  const REPEAT_INTERVAL_MS = 33;
  // How far the left stick must lean to count as a direction.
  const STICK_THRESHOLD = 0.5;
  // Standard-mapping gamepad buttons and the keys they press.
  const PAD_BUTTON_KEYS = [[12, '8'], [13, '2'], [14, '4'], [15, '6'], [0, '5']];
  const PAD_START_BUTTON = 9;
  const SOUND_SUSPENDED = 2;
  // The module's build, written in by the build: racer.js and racer.wasm are
  // asked for by it, so no cache anywhere pairs one build's script with
  // another's code.
  const MODULE_BUILD = '@RACER_MODULE_BUILD@';
  const moduleFile = (file) => `${file}?${MODULE_BUILD}`;
  // How long the page waits for the game's files before it says so; it goes
  // on waiting, and the sentence goes when they arrive.
  const LOAD_PATIENCE_MS = 20000;

  const SAY = {
    noWebGL: 'This browser offers no WebGL to draw the picture: turn on hardware acceleration or WebGL in its settings and reload.',
    notLoaded: 'The game\u2019s files did not load: check the connection and reload the page.',
    slow: 'The game\u2019s files are slow to arrive: check the connection, or wait a little longer.',
    stopped: 'The game stopped on an error: reload the page to play again.',
    contextLost: 'The browser took the picture away from the game: it comes back by itself, or reload the page.',
  };

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const start = $('start');
  const startText = $('start-text');
  const ended = $('ended');
  const trouble = $('trouble');
  const troubleText = $('trouble-text');
  const silent = $('silent');
  const pad = $('pad');
  const muteButton = $('mute');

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
    troubleText.textContent = sentence;
    trouble.hidden = false;
  }

  // ---- Offline play ---------------------------------------------------------

  // The service worker keeps the site for offline play and updates; the game
  // never waits for it, and a worker the browser refuses changes nothing.
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    try {
      navigator.serviceWorker.register('sw.js').catch(() => {});
    } catch (error) { /* storage refused: the game plays from the network */ }
  }

  function hasWebGL() {
    try {
      const context = document.createElement('canvas').getContext('webgl');
      if (!context) return false;
      const lose = context.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      return true;
    } catch (error) {
      return false;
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
    script.onerror = () => fail(SAY.notLoaded);
    document.body.appendChild(script);
    setTimeout(() => {
      if (phase !== 'loading') return;
      troubleText.textContent = SAY.slow;
      trouble.hidden = false;
    }, LOAD_PATIENCE_MS);
  }

  // An error nobody caught before the game runs means it cannot start.
  window.addEventListener('error', () => { if (phase === 'loading' || phase === 'ready') fail(SAY.notLoaded); });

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

  // ---- The on-screen keypad --------------------------------------------------------

  function showPad() {
    if (!pad.hidden) return;
    pad.hidden = false;
    document.body.classList.add('touch');
    // The picture's area changed without the window changing: the game
    // measures its canvas again on a resize.
    window.dispatchEvent(new Event('resize'));
  }

  // Each finger on a key of the pad: its key repeats until the finger lifts.
  const held = new Map();

  function release(pointerId) {
    const hold = held.get(pointerId);
    if (!hold) return;
    clearTimeout(hold.timer);
    hold.button.classList.remove('held');
    held.delete(pointerId);
  }

  function holdKey(pointerId, button) {
    const key = button.dataset.key;
    const hold = { button, timer: 0 };
    const repeat = () => { press(key); hold.timer = setTimeout(repeat, REPEAT_INTERVAL_MS); };
    hold.timer = setTimeout(repeat, REPEAT_DELAY_MS);
    button.classList.add('held');
    held.set(pointerId, hold);
    press(key);
  }

  pad.addEventListener('pointerdown', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    event.preventDefault();
    release(event.pointerId);
    // The finger keeps its key while it slides off; it ends when it lifts.
    try { button.setPointerCapture(event.pointerId); } catch (error) { /* a pointer already gone */ }
    holdKey(event.pointerId, button);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
    pad.addEventListener(type, (event) => release(event.pointerId));
  // A keypad key used from the keyboard (Enter or Space on it) is one press.
  pad.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button && event.detail === 0) press(button.dataset.key);
  });

  // ---- The page's buttons -------------------------------------------------------

  function onButton(id, action) {
    $(id).addEventListener('click', (event) => {
      action();
      // After a click or tap the keys go to the game again, not to the button.
      if (event.detail > 0) event.currentTarget.blur();
    });
  }

  // Full screen only where the document may have it (not in a frame without
  // allow="fullscreen", not on an iPhone): the button can never leave the
  // game in its stretched presentation without the screen to go with it.
  $('full-screen').hidden = !document.fullscreenEnabled;

  onButton('full-screen', () => {
    if (phase === 'started') {
      // The game's own full screen, so its presentation follows.
      game('racer_toggle_full_screen');
      return;
    }
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    const page = document.documentElement;
    if (!page.requestFullscreen) return;
    page.requestFullscreen().catch(() => {});
  });

  // On a phone, full screen turns the picture on its side where the browser lets it.
  document.addEventListener('fullscreenchange', () => {
    if (document.fullscreenElement && !pad.hidden && screen.orientation && screen.orientation.lock)
      screen.orientation.lock('landscape').catch(() => {});
  });

  onButton('mute', () => {
    muted = !muted;
    muteButton.setAttribute('aria-pressed', String(muted));
    game('racer_set_muted', muted ? 1 : 0);
  });

  onButton('pause', () => {
    if (paused()) resume();
    else pause();
  });

  $('again').addEventListener('click', () => location.reload());

  // Nothing under the player's fingers offers a menu.
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  // ---- Each frame: gamepads and the sound's sign ------------------------------------

  // Per gamepad, per key: when it went down and when it repeats next.
  const padState = new Map();

  function pollGamepads(now) {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    const seen = new Set();
    for (const gamepad of pads) {
      if (!gamepad || !gamepad.connected || gamepad.mapping !== 'standard') continue;
      seen.add(gamepad.index);
      if (!padState.has(gamepad.index)) padState.set(gamepad.index, { keys: new Map(), start: false });
      const state = padState.get(gamepad.index);
      const pressed = (i) => !!(gamepad.buttons[i] && gamepad.buttons[i].pressed);
      const [x = 0, y = 0] = gamepad.axes;
      const down = new Set(PAD_BUTTON_KEYS.filter(([i]) => pressed(i)).map(([, key]) => key));
      if (y < -STICK_THRESHOLD) down.add('8');
      if (y > STICK_THRESHOLD) down.add('2');
      if (x < -STICK_THRESHOLD) down.add('4');
      if (x > STICK_THRESHOLD) down.add('6');
      for (const key of down) {
        const next = state.keys.get(key);
        if (next === undefined) {
          press(key);
          state.keys.set(key, now + REPEAT_DELAY_MS);
        } else if (now >= next) {
          press(key);
          state.keys.set(key, Math.max(next + REPEAT_INTERVAL_MS, now - REPEAT_INTERVAL_MS));
        }
      }
      for (const key of [...state.keys.keys()]) if (!down.has(key)) state.keys.delete(key);
      const startDown = pressed(PAD_START_BUTTON);
      if (startDown && !state.start) {
        if (paused()) resume();
        else pause();
      }
      state.start = startDown;
    }
    for (const index of [...padState.keys()]) if (!seen.has(index)) padState.delete(index);
  }

  function frame(now) {
    if (phase !== 'started') return;
    pollGamepads(now);
    silent.hidden = game('racer_sound_state') !== SOUND_SUSPENDED;
    requestAnimationFrame(frame);
  }

  // A gamepad may start the game as a key does (the sound then waits for a
  // tap or key).
  function waitForGamepadStart() {
    if (asked || phase === 'failed') return;
    const pads = navigator.getGamepads ? [...navigator.getGamepads()] : [];
    // Only a pad the page can read (the standard mapping) starts a game it
    // must then steer.
    if (pads.some((p) => p && p.connected && p.mapping === 'standard' && p.buttons.some((b) => b.pressed))) {
      asked = true;
      startText.textContent = 'Starting\u2026';
      // The starting press is not the game's: its keys count as already down.
      for (const p of pads) if (p) padState.set(p.index, {
        keys: new Map(PAD_BUTTON_KEYS.filter(([i]) => p.buttons[i] && p.buttons[i].pressed).map(([, key]) => [key, Infinity])),
        start: !!(p.buttons[PAD_START_BUTTON] && p.buttons[PAD_START_BUTTON].pressed),
      });
      begin();
      return;
    }
    requestAnimationFrame(waitForGamepadStart);
  }

  // ---- The page hidden, the picture lost ----------------------------------------------

  document.addEventListener('visibilitychange', () => { if (document.hidden) pause(); });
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

  if (matchMedia('(pointer: coarse)').matches) showPad();
  window.addEventListener('pointerdown', (event) => { if (event.pointerType === 'touch') showPad(); }, true);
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

  startText.textContent = 'Loading\u2026';
  start.hidden = false;
  if (!hasWebGL()) {
    fail(SAY.noWebGL);
  } else {
    loadModule();
    waitForGamepadStart();
    keepForOffline();
  }
})();
