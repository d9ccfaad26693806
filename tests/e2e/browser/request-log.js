// The page's requests as the browser reports them, and whether each has ended (its answer
// had in full, or failed). A test that lets a held loopback answer go waits here until the
// page has it, instead of sleeping for as long as that might take.
// A few turns of the page's task queue: the answer's body, read and parsed, has been acted
// on by then. Message turns, as the page clock of a test may hold timers and frames.
const fewTurns = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  let turns = 0;
  channel.port1.onmessage = () => (++turns < 3 ? channel.port2.postMessage(0) : resolve());
  channel.port2.postMessage(0);
});

export function requestLog(page) {
  const entries = [];
  const wakers = [];
  const changed = () => new Promise((wake) => wakers.push(wake));
  const wakeAll = () => { for (const wake of wakers.splice(0)) wake(); };
  page.on('request', (request) => { entries.push({ request, ended: false }); wakeAll(); });
  const end = (request) => {
    const entry = entries.find((e) => e.request === request);
    if (entry) entry.ended = true;
    wakeAll();
  };
  page.on('requestfinished', end);
  page.on('requestfailed', end);
  return {
    /**
     * Until the page's request that the loopback server recorded as `rec` has ended, and a
     * few task turns since: whatever the page makes of its answer is in the page then.
     */
    async ended(server, rec) {
      const nth = server.requests.filter((r) => r.url === rec.url).indexOf(rec);
      for (;;) {
        const entry = entries.filter((e) => e.request.url().endsWith(rec.url))[nth];
        if (entry?.ended) break;
        await changed();
      }
      await page.evaluate(fewTurns);
    },
  };
}
