import { confirm } from "../confirm";

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** True when the name is free, or the user agrees to replace what holds it. */
export function confirmOverwrite(name: string, taken: Iterable<string>, kind = "map"): Promise<boolean> {
  if (![...taken].some((t) => same(t, name))) return Promise.resolve(true);
  const Kind = kind.charAt(0).toUpperCase() + kind.slice(1);
  return confirm(`A ${kind} named "${name.trim()}" already exists. Overwrite it?`, {
    title: `${Kind} name already used`,
    okLabel: "Overwrite",
    cancelLabel: "Choose a New Name",
  });
}
