// The investigator's case as the front end holds it. Every record is a plain
// JSON-compatible value and is never changed in place: a change builds new
// values along the changed path, so a screen holding an older case keeps a
// consistent picture. Absent optional fields are missing, not empty texts.

/** A keyed object as the back end wrote it (snake-case keys). */
export type RawData = Record<string, unknown>;

export interface SourceRef {
  provider: string;
  fileName?: string;
  worksheet?: string;
  tableName?: string;
  rowNumber?: number;
  page?: number;
  rowId?: string;
  fieldName?: string;
  notes?: string;
}

export interface ValueDetail {
  associations: string[];
  sources: string[];
}

/** Details per normalised value (e-mails lower-cased, phones in plus-and-digits form, ...). */
export type DetailMap = Record<string, ValueDetail>;

export interface WhatsappConnectionInfo {
  serviceStart?: string;
  deviceType?: string;
  deviceOsBuildNumber?: string;
  connectionState?: string;
  lastSeen?: string;
  lastIp?: string;
}

export interface ProfileContact {
  name?: string;
  names: string[];
  nameDetails?: DetailMap;
  gameCenterNames?: string[];
  usernames: string[];
  usernameDetails?: DetailMap;
  emails: string[];
  emailDetails?: DetailMap;
  phoneNumbers: string[];
  phoneNumberDetails?: DetailMap;
  addresses: string[];
  addressDetails?: DetailMap;
  /** Never set by the builder; kept for older saved cases. */
  country?: string;
  dateOfBirth?: string;
  created?: string;
  threadsRegistered?: string;
  status?: string;
  whatsappLogicalId?: string;
  whatsappServiceStartDate?: string;
  whatsappConnectionInfo?: WhatsappConnectionInfo;
  source?: SourceRef;
}

export type IdentifierType =
  | "account_id"
  | "dsid"
  | "email"
  | "phone"
  | "gaia"
  | "android_id"
  | "meta_id"
  | "other"
  // Device extractions name their own kinds ("device_id", "imei", "serial", ...).
  | (string & {});

export interface IdentifierRow {
  label: string;
  value: string;
  type: IdentifierType;
  source?: SourceRef;
}

export interface BillingProfile {
  billingName?: string;
  billingAddress?: string;
  cardType?: string;
  last4?: string;
  expiration?: string;
  dateAdded?: string;
  profileId?: string;
  recordType?: string;
  status?: string;
  product?: string;
  email?: string;
  recipient?: string;
  accountHolderName?: string;
  issuingBank?: string;
  accountNumber?: string;
  prepaid?: string;
  phoneNumbers: string[];
  source?: SourceRef;
  // Pre-built profiles may carry these as the back end wrote them.
  paymentMethod?: string;
  provider?: string;
  amount?: string;
  transactionId?: string;
}

export interface DeviceRecord {
  id: string;
  model?: string;
  kind?: string;
  phoneNumber?: string;
  phoneNumbers?: string[];
  imei?: string;
  imei2?: string;
  meid?: string;
  ecid?: string;
  serialNumber?: string;
  deviceId?: string;
  androidId?: string;
  advertisingId?: string;
  udid?: string;
  uuid?: string;
  make?: string;
  deviceName?: string;
  osType?: string;
  osVersion?: string;
  browser?: string;
  modelIdentifier?: string;
  hardwareModel?: string;
  simNetwork?: string;
  cellNetwork?: string;
  iccids?: string[];
  imsis?: string[];
  wifiMac?: string;
  ethernetMac?: string;
  macAddress?: string;
  bluetoothMac?: string;
  dataPartitionSize?: string;
  lastLockState?: string;
  graykeyAgentVersion?: string;
  backupState?: string;
  familyDeviceId?: string;
  familyDeviceFirstSeen?: string;
  familyDeviceLastSeen?: string;
  pushTokens?: string[];
  associatedUsers?: string[];
  active?: string;
  blockedStatus?: string;
  firstRegistered?: string;
  lastConnected?: string;
  lastSync?: string;
  firstSeenSource?: SourceRef;
  lastSeenSource?: SourceRef;
  source?: SourceRef;
  identifierSources?: Record<string, SourceRef[]>;
}

export interface IpAddressRow {
  ip: string;
  type?: string;
  sourceDetail?: string;
  port?: string;
  route?: string;
  status?: string;
  dateTime?: string;
  firstSeen?: string;
  lastSeen?: string;
  count: number;
  sessions?: number;
  asn?: string;
  senderName?: string;
  recipientName?: string;
  /** For rows read from an IP log store: the row's source reference as stored. */
  source?: unknown;
}

export interface GoogleVoiceLine {
  voiceNumber?: string;
  email?: string;
  name?: string;
  googleAccountId?: string;
  signupIp?: string;
  startTime?: string;
  subscriberStatus?: string;
  subscriberType?: string;
  country?: string;
  timezone?: string;
  lastOutboundCallTime?: string;
  lastOutboundSmsTime?: string;
  forwardingNumbers: string[];
  sipAddresses: string[];
}

export interface ActivityRow {
  value: string;
  dates: string[];
  types: string[];
  source_presence?: unknown;
  evidence_sources?: unknown;
}

export interface ActivityAggregate {
  title: string;
  rows: ActivityRow[];
}

export interface MachineCookie {
  cookie: string;
  firstSeen?: string;
  seenCount?: number | string;
  user?: string;
  seen: string[];
}

export interface LocationRecord {
  label?: string;
  pageName?: string;
  pageId?: string;
  sourceType?: string;
  dateTime?: string;
  /** As the return gave it: a number, or a text that reads as one. */
  latitude?: number | string;
  longitude?: number | string;
  radiusMeters?: number;
  sourceLabel?: string;
  sourceDb?: string;
  sourceTable?: string;
  sourceRowId?: string;
  sourceColumns?: { timestamp?: string; latitude?: string; longitude?: string; radius?: string };
  rating?: string;
  ratingExplanation?: string;
  what?: string;
  routeName?: string;
  /** A vehicle route's own record: its file, times, distance and track points. */
  routeRecord?: Record<string, unknown>;
  /** The vehicle tables that record this place. */
  recordedIn?: string[];
  speedKmh?: number;
  headingDegrees?: number;
  gpsHeightMeters?: number;
  utcOffset?: string;
  oldFix?: true;
  /** A time of unknown zone, and what it is (default "local time"). */
  localDateTime?: string;
  localTimeNote?: string;
  /** The data set a derived record belongs to; none is "records". */
  dataSet?: string;
  calloutFields?: Array<{ label: string; value: string }>;
  /** The plate read or media item a derived record was made from. */
  flockRead?: Record<string, unknown>;
  media?: Record<string, unknown>;
}

export interface EmailEvidenceRecord {
  id: string;
  entryType: string;
  sourceName?: string;
  sourceFile?: string;
  sourceRow?: number;
  googleAccountIds: string[];
  dateRaw?: string;
  dateUtc?: string;
  from?: string;
  to?: string;
  subject?: string;
  allEmails: string[];
  domains: string[];
  allIps: string[];
  publicIps: string[];
  privateOtherIps: string[];
  details?: string;
  contentText?: string;
}

export interface EmailEvidenceStore {
  path: string;
  count: number;
  format: "sqlite";
  schemaVersion: number;
  previewCount: number;
  googleAccountIds: string[];
  topDomains: { domain: string; count: number }[];
}

/** A guide explaining a profile's fields; its reports are read as the return delivered them. */
export type DataGuide = RawData;

export interface Profile {
  id: string;
  provider: string;
  providerLabel: string;
  profileIdLabel: string;
  displayName: string;
  primaryIdentifier: string;
  confidence: string;
  contact: ProfileContact;
  identifiers: IdentifierRow[];
  billingProfiles: BillingProfile[];
  devices: DeviceRecord[];
  ipAddresses: IpAddressRow[];
  googleVoice: GoogleVoiceLine[];
  activityAggregates: ActivityAggregate[];
  metaMachines: MachineCookie[];
  locationRecords: LocationRecord[];
  emailEvidence: EmailEvidenceRecord[];
  emailEvidenceStore?: EmailEvidenceStore;
  raw: RawData;
  source?: SourceRef;
  sourceReturns?: string[];
  firstSeen?: string;
  lastSeen?: string;
  firstSeenSource?: string;
  lastSeenSource?: string;
  dataGuide?: DataGuide;
  returnDataGuide?: DataGuide;
  defaultDataGuide?: DataGuide;
}

export interface ProviderGroup {
  key: string;
  displayName: string;
  icon: string;
  profiles: Profile[];
}

export interface CaseDetails {
  caseNumber: string;
  caseName: string;
  agency: string;
  investigator: string;
  /** The investigator's title as this case shows it; the machine-wide one when absent. */
  investigatorTitle?: string;
  notes: string;
  timeZone?: string;
}

export interface SearchTerm {
  type: string;
  value: string;
}

/** The profile that holds a shared identifier. */
export interface ProfileRef {
  provider: string;
  providerLabel: string;
  profileId: string;
  profileIdLabel: string;
  displayName: string;
}

/** A shared identifier between profiles; computed by the case normalisation. */
export interface Connection {
  /** The identity key, "{type}:{normalised value}". */
  id: string;
  type: string;
  label: string;
  /** The value as first seen. */
  value: string;
  profileRefs: ProfileRef[];
}

export interface DashboardSummary {
  processingTimeSeconds: number;
  sourceSizeBytes?: number;
  sourceSizePaths?: string[];
}

export interface SourceRelocation {
  from: string;
  to: string;
}

export interface ReturnParse {
  path: string;
  parsedAt: string;
  version: string;
}

/** A profile a merged case held, as the merge recorded it. */
export interface MergedProfile {
  provider: string;
  name: string;
  idLabel: string;
  id: string;
}

/** One case a merge joined; without `profiles` when merged before profile lists were recorded. */
export interface MergedCase {
  id: string;
  name: string;
  profiles?: MergedProfile[];
}

export interface CaseFile {
  caseDetails: CaseDetails;
  searchTerms: SearchTerm[];
  providers: ProviderGroup[];
  warnings: string[];
  connections: Connection[];
  dashboardSummary: DashboardSummary;
  sourcePaths: string[];
  sourceRelocations: SourceRelocation[];
  returnParses: ReturnParse[];
  createdAt?: string;
  updatedAt: string;
  /** The cases a merge joined into this one, and when. */
  mergedFrom?: MergedCase[];
  mergedAt?: string;
}

export interface BookmarkPill {
  categoryId: string;
  label: string;
  color: string;
  count: number;
}

export interface SectionLink {
  key: string;
  label: string;
  count: number;
  bookmarkPills?: BookmarkPill[];
}
