// A loopback peer that takes every connection and never answers: what a hung server or a
// proxy that swallows requests looks like to a client. Used to show a request gives up.
import net from 'node:net';

/** Starts it; resolves { url, connections(), stop() }. t: a test context, stopped after it. */
export async function startSilentServer(t) {
  const sockets = new Set();
  let accepted = 0;
  const server = net.createServer((socket) => {
    accepted += 1;
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const stop = () => new Promise((resolve) => {
    for (const s of sockets) s.destroy();
    server.close(() => resolve());
  });
  t?.after(stop);
  return { url: `http://127.0.0.1:${server.address().port}`, connections: () => accepted, stop };
}
