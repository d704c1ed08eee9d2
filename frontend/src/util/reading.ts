// What a screen knows of something it asked the program for. A figure is
// shown only once the program gave it; a command this version does not have
// and a command that failed are told apart, so neither passes for a value.
import { isCommandNotBuilt } from "../shell";
import { errorText } from "./errorText";
import { notInThisVersion } from "./notBuilt";

export type Reading<T> = { state: "reading" } | { state: "read"; value: T } | { state: "notBuilt" } | { state: "failed"; error: string };

export const READING: Reading<never> = { state: "reading" };

export async function readingOf<T>(call: Promise<T>): Promise<Reading<T>> {
  try {
    return { state: "read", value: await call };
  } catch (error) {
    return isCommandNotBuilt(error) ? { state: "notBuilt" } : { state: "failed", error: errorText(error) };
  }
}

/**
 * What a screen says in place of a value it has not got: that it is on its
 * way, that `feature` is not built yet, or why the program could not give it.
 */
export function missingText(reading: Exclude<Reading<unknown>, { state: "read" }>, what: { reading: string; feature: string }): string {
  switch (reading.state) {
    case "reading":
      return what.reading;
    case "notBuilt":
      return notInThisVersion(what.feature);
    case "failed":
      return reading.error;
  }
}

/** The text for a failed action: that `feature` is not built yet, or the program's own reason. */
export function failureText(error: unknown, feature: string): string {
  return isCommandNotBuilt(error) ? notInThisVersion(feature) : errorText(error);
}
