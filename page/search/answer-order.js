// Only the newest request's answer counts: an answer to an older request that arrives
// later would show what the user no longer asked for.
export function createLatestGate() {
  let latest = 0;
  return {
    /** A new request; returns a ticket. */
    next() { latest += 1; return latest; },
    /** Drops every request still out (the box was cleared, the route removed). */
    cancel() { latest += 1; },
    /** Is this ticket still the newest request? */
    isCurrent(ticket) { return ticket === latest; },
  };
}
