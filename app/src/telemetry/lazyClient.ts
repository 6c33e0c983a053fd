// A telemetry client whose code is fetched only when the first report that passed the
// usage-sharing check needs it: nothing loads, starts or connects while sharing is off, and the
// first paint never waits for a client.

const maxPendingCalls = 20;

export interface LazyClient<Client> {
  /** Runs `use` with the client, starting it first if this is the first use. */
  use(use: (client: Client) => void): void;
}

export function lazyClient<Client>(start: () => Promise<Client>): LazyClient<Client> {
  let client: Client | undefined;
  let pending: ((client: Client) => void)[] | undefined;
  return {
    use(use) {
      if (client !== undefined) {
        use(client);
        return;
      }
      if (pending !== undefined) {
        // A start-up crash loop must not grow the queue without bound.
        if (pending.length < maxPendingCalls) pending.push(use);
        return;
      }
      pending = [use];
      start().then(
        (started) => {
          client = started;
          const queued = pending ?? [];
          pending = undefined;
          for (const call of queued) call(started);
        },
        () => {
          // Telemetry never reports its own failures; the next report tries again.
          pending = undefined;
        },
      );
    },
  };
}
