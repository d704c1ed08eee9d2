// The data files this version ships without. The screens that need one and
// the manual name the file the same way, and say where it goes.
export const TAC_TABLE_FILE = "resources/tac/tac.tsv";
export const ASN_DATABASE_FILE = "resources/geoip/dbip-asn-lite.mmdb";

/** What a screen says when the file it reads is missing: what it cannot do, and the file that would let it. */
export const missingDataFile = (file: string, what: string, consequence: string) =>
  `No ${what} is installed with Zarvo, so ${consequence}. Put one at ${file} beside the program and start Zarvo again.`;

export const NO_TAC_TABLE = missingDataFile(TAC_TABLE_FILE, "TAC table", "the handset cannot be named");
export const NO_ASN_DATABASE_FOR_EXPORT = missingDataFile(ASN_DATABASE_FILE, "ASN database", "the network operator column is empty");
export const NO_ASN_DATABASE_FOR_ANALYSIS = missingDataFile(ASN_DATABASE_FILE, "ASN database", "addresses could not be attributed");
