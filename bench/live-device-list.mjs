// The monitoring server's device list as the benchmarks answer it: `count` devices in a
// grid of about 400 m steps, each moved a little at every `answer`, most changing speed,
// three in four online.
export function deviceList(count, answer, now = Date.now()) {
  return {
    ok: true,
    devices: Array.from({ length: count }, (_, i) => ({
      deviceId: `dev-${i}`,
      name: `Экипаж ${i + 1}`,
      lat: 55.6 + (i % 100) * 0.004 + answer * 0.0001,
      lon: 37.4 + Math.floor(i / 100) * 0.004 + answer * 0.0001,
      speed: (i * 7 + answer * 3) % 90,
      altitude: 150,
      battery: 100 - (i % 100),
      lastUpdate: new Date(now - (i % 40) * 1000).toISOString(),
      status: i % 40 < 30 ? 'online' : 'offline',
    })),
  };
}
