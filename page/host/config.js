// Installation configuration: endpoints, tile hosts and tile-service keys.
// The host injects it as window.__KESTRUNE_CONFIG__; in browser mode it is the
// config.json beside index.html. An empty endpoint means the feature is off.
let current = null;

export async function loadConfig() {
  if (current) return current;
  if (globalThis.__KESTRUNE_CONFIG__ && typeof globalThis.__KESTRUNE_CONFIG__ === 'object') {
    current = globalThis.__KESTRUNE_CONFIG__;
  } else {
    try {
      const res = await fetch('config.json', { cache: 'no-store' });
      current = res.ok ? await res.json() : {};
    } catch (e) {
      console.warn('config.json не прочитан:', e);
      current = {};
    }
  }
  return current;
}

// Synchronous access after loadConfig() has run (start-up awaits it first).
export function config() {
  return current || globalThis.__KESTRUNE_CONFIG__ || {};
}
