// Readable names of the model texts returns write for Apple devices: machine
// identifiers ("iPhone15,2"), registration codes ("IPHONE14PROMAX, BLK") and
// short codes ("IPADPRO129", "AWSE2").

import { appleModelName } from "./appleModels";

const COLOURS: Record<string, string> = {
  WHT: "White",
  BLK: "Black",
  BLU: "Blue",
  RED: "Red",
  GLD: "Gold",
  SLV: "Silver",
  GRN: "Green",
  PNK: "Pink",
  PUR: "Purple",
  YLW: "Yellow",
  ORG: "Orange",
  GRY: "Gray",
  UMR: "Ultramarine",
};

/** The colour a code names ("BLK" → "Black"), or undefined. */
function colourOfCode(text: string): string | undefined {
  return COLOURS[text.trim()];
}

const compact = (text: string) => text.replace(/\s+/g, "").toUpperCase();

const IPHONE_SUFFIXES: [string, string][] = [
  ["PROMAX", " Pro Max"],
  ["PRO", " Pro"],
  ["PLUS", " Plus"],
  ["MINI", " Mini"],
  ["SE", " SE"],
  ["E", " e"],
];

function iphoneCode(text: string): string | undefined {
  const match = /^IPHONE(\d+)(PROMAX|PRO|PLUS|MINI|SE|E)?$/.exec(compact(text));
  if (!match) return undefined;
  const suffix = IPHONE_SUFFIXES.find(([code]) => code === match[2])?.[1] ?? "";
  return `iPhone ${match[1]}${suffix}`;
}

function ipadCode(text: string): string | undefined {
  const code = compact(text);
  let match = /^IPADPRO(\d{2,3})?$/.exec(code);
  if (match) {
    if (match[1] === undefined) return "iPad Pro";
    return `iPad Pro ${match[1] === "129" ? "12.9" : match[1]}`;
  }
  match = /^IPADAIR(\d+)?$/.exec(code);
  if (match) return match[1] === undefined ? "iPad Air" : `iPad Air ${match[1]}`;
  match = /^IPADMINI(\d+)?$/.exec(code);
  if (match) return match[1] === undefined ? "iPad mini" : `iPad mini ${match[1]}`;
  match = /^IPAD(\d+)?$/.exec(code);
  if (match) return match[1] === undefined ? "iPad" : `iPad ${match[1]}`;
  return undefined;
}

function watchCode(text: string): string | undefined {
  const code = compact(text);
  const match = /^(APPLEWATCH|WATCH|AW)(.*)$/.exec(code);
  if (!match) return undefined;
  const [, prefix, rest] = match;
  const fixed: Record<string, string> = {
    ULTRA2: "Apple Watch Ultra 2",
    ULTRA: "Apple Watch Ultra",
    SE2: "Apple Watch SE (2nd gen)",
    SE: "Apple Watch SE",
  };
  if (fixed[rest]) return fixed[rest];
  const series = prefix === "AW" ? /^(\d+)$/.exec(rest) : /^(?:SERIES)?(\d+)$/.exec(rest);
  return series ? `Apple Watch Series ${series[1]}` : undefined;
}

/** The table's name of a text, else its iPhone, iPad or Watch code name. */
function codeName(text: string): string | undefined {
  return appleModelName(text) ?? iphoneCode(text) ?? ipadCode(text) ?? watchCode(text);
}

const CODE_START = /^(?:IPHONE|IPAD|APPLE\s*WATCH|WATCH\s*\d|AW\s*\d)/i;
const NAMED_WITH_COLOUR = /^((?:iPhone|iPad|Apple Watch) .+) ([A-Za-z]{3})$/i;

/** The readable device name of a model text, or undefined when it names no known device. */
export function deviceNameOf(value: unknown): string | undefined {
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const text = value.trim();
  const fromTable = appleModelName(text);
  if (fromTable) return fromTable;
  const parts = text.split(",").map((part) => part.trim());
  if (parts.length >= 2 && parts.some((part) => CODE_START.test(part))) {
    for (const part of parts) {
      const name = iphoneCode(part) ?? ipadCode(part) ?? watchCode(part);
      if (!name) continue;
      const colour = parts.map((p) => colourOfCode(p.toUpperCase())).find((c) => c !== undefined);
      return colour ? `${name} (${colour})` : name;
    }
  }
  const named = codeName(text);
  if (named) return named;
  const withColour = NAMED_WITH_COLOUR.exec(text);
  const colour = withColour ? colourOfCode(withColour[2].toUpperCase()) : undefined;
  return withColour && colour ? `${withColour[1]} (${colour})` : undefined;
}

const IDENTIFIER_IN_TEXT = /\b(?:iPhone|iPad|iPod|Watch|AppleTV|AudioAccessory|RealityDevice|MacBookPro|MacBookAir|MacBook|Macmini|MacPro|iMacPro|iMac|Mac)\d{1,2},\d{1,2}\b/gi;

/**
 * A text with each known Apple identifier it holds written "{name}
 * ({identifier})", unless the name already stands right before it.
 */
export function readableModelText(text: string): string {
  if (!/[A-Za-z]\d{1,2},\d/.test(text)) return text;
  return text.replace(IDENTIFIER_IN_TEXT, (identifier, offset: number) => {
    const name = appleModelName(identifier);
    if (!name || text.slice(0, offset).endsWith(`${name} (`)) return identifier;
    return `${name} (${identifier})`;
  });
}
