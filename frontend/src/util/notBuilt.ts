// Entry points of work this version of Zarvo cannot do yet are shown, but
// disabled, with a plain note saying so.
export const notInThisVersion = (what: string) => `${what} is not available in this version of Zarvo yet.`;
