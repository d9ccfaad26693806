// A tiny synchronous event emitter: model operations announce changes, windows rebuild.
export function createEmitter() {
  const handlers = new Map();
  return {
    on(name, fn) {
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(fn);
      return () => handlers.get(name)?.delete(fn);
    },
    emit(name, detail) {
      for (const fn of [...(handlers.get(name) || [])]) fn(detail);
    },
  };
}
