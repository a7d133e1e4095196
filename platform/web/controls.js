// The controls' entries of the page: the on-screen keypad for touch, the
// page's Full screen, Mute and Pause buttons, and gamepads. Each press goes to
// the game through the page (page.js), which attaches these controls once and
// calls their gamepad poll each frame.
'use strict';

window.racerControls = {
  // Sets the controls up on `page` (press, pause, paused, resume, game,
  // phase, setMuted, waitsForStart, startFromGamepad), once, before the page
  // listens for its own gestures; returns the gamepads' poll, which the
  // page's frames call, and the wait for a gamepad's start.
  attach(page) {
    // A held on-screen or gamepad button repeats as a held key does.
    const REPEAT_DELAY_MS = 500;
    const REPEAT_INTERVAL_MS = 33;
    // How far the left stick must lean to count as a direction.
    const STICK_THRESHOLD = 0.5;
    // Standard-mapping gamepad buttons and the keys they press.
    const PAD_BUTTON_KEYS = [[12, '8'], [13, '2'], [14, '4'], [15, '6'], [0, '5']];
    const PAD_START_BUTTON = 9;

    const $ = (id) => document.getElementById(id);
    const pad = $('pad');
    const muteButton = $('mute');
    const { press, pause, paused, resume, game } = page;
    let muted = false;

    // ---- The on-screen keypad --------------------------------------------------------

    // The keypad shows while the player plays by touch, and goes while a
    // keyboard is used (a tablet's), until the next touch.
    function showPad(on) {
      if (pad.hidden === !on) return;
      pad.hidden = !on;
      document.body.classList.toggle('touch', on);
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
      if (page.phase === 'started') {
        // The game's own full screen, so its presentation follows.
        game('racer_toggle_full_screen');
        return;
      }
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(() => {});
        return;
      }
      const root = document.documentElement;
      if (!root.requestFullscreen) return;
      root.requestFullscreen().catch(() => {});
    });

    // On a phone, full screen turns the picture on its side where the browser
    // lets it. The button shows whether the page is full screen, however it
    // got there or left (Alt+Enter, Escape).
    document.addEventListener('fullscreenchange', () => {
      $('full-screen').setAttribute('aria-pressed', String(document.fullscreenElement !== null));
      if (document.fullscreenElement && !pad.hidden && screen.orientation && screen.orientation.lock)
        screen.orientation.lock('landscape').catch(() => {});
    });

    onButton('mute', () => {
      muted = !muted;
      muteButton.setAttribute('aria-pressed', String(muted));
      page.setMuted(muted);
    });

    onButton('pause', () => {
      if (paused()) resume();
      else pause();
    });

    $('again').addEventListener('click', () => location.reload());

    // Nothing under the player's fingers offers a menu.
    document.addEventListener('contextmenu', (event) => event.preventDefault());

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

    // A gamepad may start the game as a key does (the sound then waits for a
    // tap or key).
    function waitForGamepadStart() {
      if (!page.waitsForStart()) return;
      const pads = navigator.getGamepads ? [...navigator.getGamepads()] : [];
      // Only a pad the page can read (the standard mapping) starts a game it
      // must then steer.
      if (pads.some((p) => p && p.connected && p.mapping === 'standard' && p.buttons.some((b) => b.pressed))) {
        // The starting press is not the game's: its keys count as already down.
        for (const p of pads) if (p) padState.set(p.index, {
          keys: new Map(PAD_BUTTON_KEYS.filter(([i]) => p.buttons[i] && p.buttons[i].pressed).map(([, key]) => [key, Infinity])),
          start: !!(p.buttons[PAD_START_BUTTON] && p.buttons[PAD_START_BUTTON].pressed),
        });
        page.startFromGamepad();
        return;
      }
      // Read each frame only while a gamepad is there: a browser tells of
      // one (at its first press) by gamepadconnected, and until then the page
      // does no work at every frame before the start.
      if (pads.some((p) => p && p.connected)) requestAnimationFrame(waitForGamepadStart);
      else window.addEventListener('gamepadconnected', waitForGamepadStart, { once: true });
    }

    if (matchMedia('(pointer: coarse)').matches) showPad(true);
    window.addEventListener('pointerdown', (event) => { if (event.pointerType === 'touch') showPad(true); }, true);
    window.addEventListener('keydown', (event) => { if (event.isTrusted) showPad(false); }, true);
    return { pollGamepads, waitForGamepadStart };
  },
};
