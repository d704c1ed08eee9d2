// The fixed table of providers a case groups its profiles under.

export interface ProviderInfo {
  key: string;
  displayName: string;
  icon: string;
}

export const PROVIDER_TABLE: readonly ProviderInfo[] = [
  { key: "apple", displayName: "APPLE", icon: "A" },
  { key: "google", displayName: "GOOGLE", icon: "G" },
  { key: "geofence", displayName: "GOOGLE GEOFENCE", icon: "GF" },
  { key: "meta", displayName: "META", icon: "M" },
  { key: "whatsapp", displayName: "WHATSAPP", icon: "WA" },
  { key: "textnow", displayName: "TEXTNOW", icon: "TN" },
  { key: "pinger", displayName: "PINGER (TEXTFREE)", icon: "TF" },
  { key: "tiktok", displayName: "TIKTOK", icon: "TT" },
  { key: "snapchat", displayName: "SNAPCHAT", icon: "SC" },
  { key: "discord", displayName: "DISCORD", icon: "DC" },
  { key: "x", displayName: "X", icon: "X" },
  { key: "lyft", displayName: "LYFT", icon: "LY" },
  { key: "berla", displayName: "BERLA", icon: "B" },
  { key: "flock", displayName: "FLOCK", icon: "FL" },
  { key: "life360", displayName: "LIFE360", icon: "L3" },
  { key: "onstar", displayName: "ONSTAR", icon: "OS" },
  { key: "microsoft", displayName: "MICROSOFT", icon: "MS" },
  { key: "mobile_device", displayName: "Mobile Device Extraction", icon: "MD" },
  { key: "media", displayName: "Media", icon: "ME" },
  { key: "kick", displayName: "KICK", icon: "KI" },
  { key: "access_control", displayName: "ACCESS CONTROL", icon: "AC" },
  { key: "att", displayName: "AT&T", icon: "AT" },
  { key: "tmobile", displayName: "T-MOBILE", icon: "TM" },
  { key: "boost", displayName: "BOOST MOBILE", icon: "BO" },
  { key: "verizon", displayName: "VERIZON", icon: "VZ" },
  { key: "digicel", displayName: "DIGICEL", icon: "DG" },
  { key: "flow", displayName: "FLOW", icon: "FL" },
  { key: "tdas", displayName: "TD / AS RESULTS", icon: "TD" },
  { key: "batch_search", displayName: "BATCH SEARCH", icon: "BS" },
  { key: "leonardo", displayName: "LEONARDO", icon: "LE" },
  { key: "usps", displayName: "USPS PARCEL TRACKING", icon: "US" },
];

const BY_KEY = new Map(PROVIDER_TABLE.map((info) => [info.key, info]));

export function providerInfo(key: string): ProviderInfo | undefined {
  return BY_KEY.get(key);
}

export function providerDisplayName(key: string): string {
  return BY_KEY.get(key)?.displayName ?? "UNKNOWN";
}

export const CARRIER_PROVIDERS: ReadonlySet<string> = new Set(["att", "tmobile", "boost", "verizon", "digicel", "flow"]);

export const CELLULAR_RECORD_PROVIDERS: ReadonlySet<string> = new Set([...CARRIER_PROVIDERS, "tdas"]);

export function isCarrierProvider(key: string): boolean {
  return CARRIER_PROVIDERS.has(key);
}

export function isCellularRecordProvider(key: string): boolean {
  return CELLULAR_RECORD_PROVIDERS.has(key);
}
