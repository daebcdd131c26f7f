// The focus timer's chime: two sine tones through the page's audio context.

type AudioContextCtor = new () => AudioContext;

function audioContextCtor(): AudioContextCtor | undefined {
  if (typeof window === 'undefined') return undefined;
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext;
}

function tone(ctx: AudioContext, frequency: number, start: number): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'sine';
  osc.frequency.setValueAtTime(frequency, start);
  gain.gain.setValueAtTime(0.0001, start);
  gain.gain.exponentialRampToValueAtTime(0.11, start + 0.03);
  gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.55);
  osc.connect(gain);
  gain.connect(ctx.destination);
  osc.start(start);
  osc.stop(start + 0.6);
}

/**
 * Plays the chime. Never throws and never rejects: a machine without an audio
 * device (a CI runner, some desktops) refuses the context or its playback in
 * several ways, and none of them may reach the caller.
 */
export function playTimerChime(): void {
  const Ctor = audioContextCtor();
  if (!Ctor) return;
  let ctx: AudioContext | null = null;
  try {
    ctx = new Ctor();
    const now = ctx.currentTime;
    tone(ctx, 587.33, now);
    tone(ctx, 880, now + 0.16);
  } catch {
    // no audio: the countdown completes silently
  }
  if (!ctx) return;
  const opened = ctx;
  setTimeout(() => {
    try {
      void Promise.resolve(opened.close()).catch(() => {});
    } catch {
      // already closed or never opened
    }
  }, 900);
}
