// A short double beep for a control point taken; silent where the page cannot play sound.
let context = null;

export function playTakenSound() {
  try {
    const AudioContext = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AudioContext) return;
    context = context || new AudioContext();
    const start = context.currentTime;
    for (const [at, freq] of [[0, 880], [0.18, 1320]]) {
      const osc = context.createOscillator();
      const gain = context.createGain();
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0.2, start + at);
      gain.gain.exponentialRampToValueAtTime(0.001, start + at + 0.15);
      osc.connect(gain).connect(context.destination);
      osc.start(start + at);
      osc.stop(start + at + 0.16);
    }
  } catch (e) {
    console.warn('No sound:', e);
  }
}
