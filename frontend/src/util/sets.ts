// Sets held in a screen's state change by copy: these give the changed copy.

/** A copy of the set with `value` taken out when it is there, else put in. */
export function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

/** A copy of the set with every one of `members` put in (`on`) or taken out. */
export function withGroup<T>(set: ReadonlySet<T>, members: Iterable<T>, on: boolean): Set<T> {
  const next = new Set(set);
  for (const member of members) {
    if (on) next.add(member);
    else next.delete(member);
  }
  return next;
}
