// Runs tasks one after the other in the order they were queued; a failed
// task does not stop the ones after it.
export function serialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return function queue<T>(task: () => Promise<T>): Promise<T> {
    const run = tail.then(task, task);
    tail = run.catch(() => undefined);
    return run;
  };
}
