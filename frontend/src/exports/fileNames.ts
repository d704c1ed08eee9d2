// Parts of proposed file names made from record text: what a file system
// refuses (< > : / \ | ? *, the double quote, control characters) becomes a
// space, spaces are collapsed and trailing dots and spaces cut.

/** The cleaned part; empty when nothing is left. */
export function fileNamePart(value: string): string {
  return value
    .replace(/[<>:/\\|?*"\u0000-\u001f\u007f]+/g, " ")
    .replace(/\s+/g, " ")
    .replace(/[. ]+$/, "")
    .trim();
}
