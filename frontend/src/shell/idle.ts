// Work that must not delay what the user is waiting for. This WebKit has no
// requestIdleCallback: a short timer that fires on time tells a quiet page.
const PROBE_MS = 50;
const ON_TIME_MS = 20;
const LONGEST_WAIT_MS = 3000;

// Resolves once the page is quiet, or after LONGEST_WAIT_MS in any case;
// rejects once `signal` is aborted.
export function whenIdle(signal: AbortSignal, now: () => number = () => performance.now()): Promise<void> {
  signal.throwIfAborted();
  return new Promise((resolve, reject) => {
    const started = now();
    let timer: ReturnType<typeof setTimeout>;
    const probe = () => {
      const due = now() + PROBE_MS;
      timer = setTimeout(() => {
        const late = now() - due;
        if (late <= ON_TIME_MS || now() - started >= LONGEST_WAIT_MS) resolve();
        else probe();
      }, PROBE_MS);
    };
    probe();
    signal.addEventListener(
      "abort",
      () => {
        clearTimeout(timer);
        reject(signal.reason);
      },
      { once: true },
    );
  });
}
