/**
 * Runs operations strictly one after another in call order. A failed operation still lets the
 * next one run; only its own caller sees the failure.
 */
export interface SerialQueue {
  run<T>(operation: () => Promise<T>): Promise<T>;
  /**
   * Gives `send` its turn like `run`, but lets the next operation start as soon as `send` has
   * handed its work on, before its answer: for a runner that answers in the order it was given work.
   */
  runSent<T>(send: () => Promise<T>): Promise<T>;
}

export function createSerialQueue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    run<T>(operation: () => Promise<T>): Promise<T> {
      const result = tail.then(operation);
      tail = result.catch(() => undefined);
      return result;
    },
    runSent<T>(send: () => Promise<T>): Promise<T> {
      const result = tail.then(send);
      // Callbacks on one promise run in the order added, so this settles right after `send` was called.
      tail = tail.then(() => undefined);
      return result;
    },
  };
}
