// The page's side of the game: loads the module, asks for the one click or key
// press browsers want before a page may sound, starts the game on it, and says
// when the game has ended. Everything else (picture, keys, sound) is the
// game's own, in racer.js.
'use strict';

(function () {
  const start = document.getElementById('start');
  const startText = document.getElementById('start-text');
  const ended = document.getElementById('ended');
  let ready = false;
  let asked = false;
  let started = false;

  function begin() {
    if (started || !ready || !asked) return;
    started = true;
    start.hidden = true;
    Module.callMain([]);
  }

  // The gesture that lets the page sound; its own key press is not the game's.
  function gesture(event) {
    if (asked) return;
    if (event.type === 'keydown' && (event.ctrlKey || event.metaKey || event.altKey || /^F\d/.test(event.key))) return;
    event.preventDefault();
    asked = true;
    window.removeEventListener('keydown', gesture, true);
    window.removeEventListener('pointerdown', gesture, true);
    startText.textContent = 'Starting\u2026';
    begin();
  }

  window.Module = {
    canvas: document.getElementById('canvas'),
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      ready = true;
      startText.textContent = 'Click or press a key to play';
      begin();
    },
    // Called by the game once the program has ended; the picture stays.
    racerEnded() {
      ended.hidden = false;
      document.getElementById('again').focus();
    },
  };

  if (!window.crossOriginIsolated) {
    startText.textContent = 'This page must be served cross-origin isolated (see the README).';
  } else {
    startText.textContent = 'Loading\u2026';
  }
  start.hidden = false;
  window.addEventListener('keydown', gesture, true);
  window.addEventListener('pointerdown', gesture, true);
  document.getElementById('again').addEventListener('click', () => location.reload());
})();
