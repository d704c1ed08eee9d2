// The cases of a profile's devices, IP rows, activity, locations and first
// and last seen, as plain data, so that the same table runs in vitest (Node)
// and inside the built page in a browser engine (the runner of the
// normalisation cases). Every expected value holds in any machine zone.

import { buildActivityAggregates, buildIpRows, buildLocationRecords, buildMachineCookies, ipCategory } from "./activity";
import { APPLE_MODEL_FAMILIES, appleModelName } from "./appleModels";
import { buildProfile } from "./buildProfile";
import { deviceNameOf, readableModelText } from "./deviceNames";
import { buildDevices, joinDevices } from "./devices";
import { firstAndLastSeen, isAppleInternalAddress } from "./firstLastSeen";
import { table, type NormaliseCase } from "../case/normalise.cases";
import type { DeviceRecord, RawData, SourceRef } from "../types";

const SOURCE: SourceRef = { provider: "apple", fileName: "DeviceInfo.csv" };

const devicesOf = (provider: string, rows: RawData[], source?: SourceRef) => buildDevices({ devices: rows }, provider, source);
const pick = <T extends object>(items: readonly T[], keys: (keyof T)[]) =>
  items.map((item) => Object.fromEntries(keys.filter((key) => item[key] !== undefined).map((key) => [key, item[key]])));

const familyCounts = () => Object.fromEntries(Object.entries(APPLE_MODEL_FAMILIES).map(([family, rows]) => [family, rows.length]));
const allRows = () => Object.values(APPLE_MODEL_FAMILIES).flat();

export const PROFILE_FACT_CASES: NormaliseCase[] = [
  ...table("Apple model table", () => ({ families: familyCounts(), rows: allRows().length }), [
    [
      [],
      {
        families: {
          iPhone: 62,
          iPad: 102,
          Watch: 57,
          MacBookPro: 40,
          Mac: 39,
          iMac: 24,
          MacBookAir: 15,
          Macmini: 9,
          AppleTV: 8,
          iPod: 7,
          MacBook: 6,
          MacPro: 4,
          others: 6,
        },
        rows: 379,
      },
    ],
  ]),
  ...table(
    "Apple model table keys",
    () => {
      const rows = allRows();
      const keys = new Set(rows.map(([id]) => id.toLowerCase()));
      const prefixes: Record<string, RegExp> = {
        iPhone: /^iPhone\d+,\d+$/,
        iPad: /^iPad\d+,\d+$/,
        Watch: /^Watch\d+,\d+$/,
        MacBookPro: /^MacBookPro\d+,\d+$/,
        Mac: /^Mac\d+,\d+$/,
        iMac: /^iMac\d+,\d+$/,
        MacBookAir: /^MacBookAir\d+,\d+$/,
        Macmini: /^Macmini\d+,\d+$/,
        AppleTV: /^AppleTV\d+,\d+$/,
        iPod: /^iPod\d+,\d+$/,
        MacBook: /^MacBook\d+,\d+$/,
        MacPro: /^MacPro\d+,\d+$/,
        others: /^(?:iMacPro\d+,\d+|RealityDevice\d+,\d+|i386|x86_64|arm64)$/,
      };
      const misplaced = Object.entries(APPLE_MODEL_FAMILIES).flatMap(([family, list]) => list.filter(([id]) => !prefixes[family].test(id)).map(([id]) => id));
      return {
        unique: keys.size === rows.length,
        misplaced,
        joined: rows.filter(([, name]) => / or (?:iMac|MacBook|Mac)/.test(name)).length,
        simulators: rows.filter(([, name]) => name === "iPhone Simulator").map(([id]) => id),
        visionPro: rows.filter(([id]) => id.startsWith("RealityDevice")).length,
      };
    },
    [[[], { unique: true, misplaced: [], joined: 24, simulators: ["i386", "x86_64", "arm64"], visionPro: 2 }]],
  ),
  ...table("appleModelName", appleModelName, [
    [["iPhone17,1"], "iPhone 16 Pro"],
    [["  IPHONE 15,2 "], "iPhone 14 Pro"],
    [["iPad16,3"], "iPad Pro 11-inch (M4)"],
    [["Watch7,1"], "Apple Watch Series 9 (GPS)"],
    [["MacBookPro18,3"], "MacBook Pro (14-inch, 2021)"],
    [["AppleTV5,3"], "Apple TV HD"],
    [["iMac9,1"], "iMac (20-inch, Early 2009) or iMac (24-inch, Early 2009)"],
    [["x86_64"], "iPhone Simulator"],
    [["iPhone99,1"], undefined],
    [[42], undefined],
  ]),
  ...table("deviceNameOf", deviceNameOf, [
    [["iPhone15,2"], "iPhone 14 Pro"],
    [["IPHONE14PROMAX, BLK"], "iPhone 14 Pro Max (Black)"],
    [["BLU, IPHONE12MINI"], "iPhone 12 Mini (Blue)"],
    [["IPHONE11, 64GB"], "iPhone 11"],
    [["IPHONE13E"], "iPhone 13 e"],
    [["IPADPRO129"], "iPad Pro 12.9"],
    [["IPADPRO11"], "iPad Pro 11"],
    [["IPADPRO"], "iPad Pro"],
    [["IPADAIR4"], "iPad Air 4"],
    [["IPADMINI"], "iPad mini"],
    [["IPAD9"], "iPad 9"],
    [["AWSE2"], "Apple Watch SE (2nd gen)"],
    [["AW7"], "Apple Watch Series 7"],
    [["APPLE WATCH ULTRA 2"], "Apple Watch Ultra 2"],
    [["WATCHSERIES8"], "Apple Watch Series 8"],
    [["watch se"], "Apple Watch SE"],
    [["iPhone 13 Pro GLD"], "iPhone 13 Pro (Gold)"],
    [["iPhone 13 Pro XYZ"], undefined],
    [["iPhone"], undefined],
    [["Pixel 7"], undefined],
    [["   "], undefined],
  ]),
  ...table("readableModelText", readableModelText, [
    [["Signed in from iPhone15,2 and MacBookPro18,3"], "Signed in from iPhone 14 Pro (iPhone15,2) and MacBook Pro (14-inch, 2021) (MacBookPro18,3)"],
    [["iPhone 14 Pro (iPhone15,2)"], "iPhone 14 Pro (iPhone15,2)"],
    [["ipad16,3 then iPhone99,1"], "iPad Pro 11-inch (M4) (ipad16,3) then iPhone99,1"],
    [["XiPhone15,2"], "XiPhone15,2"],
    [["no identifiers, 2 rows"], "no identifiers, 2 rows"],
  ]),

  ...table(
    "device record of an Apple row",
    () =>
      devicesOf(
        "apple",
        [
          {
            model_identifier: "iPhone15,2",
            description: "Jo's phone",
            os_type: "iOS",
            os_version: "17.1",
            serial_number: "F2LXK0ABC123",
            imei: ["356789012345678", "356789012345678"],
            imei_2: "356789012345679",
            unique_chip_id: "0x1A2B3C",
            device_udid: "00008110-001A2B3C",
            associated_phone: "+1 555 010 0001, +1 555 010 0002",
            phone_number: "+1 555 010 0001",
            iccids: ["8901", "8901"],
            registration_date: "2023-02-01",
            last_connected: "2024-01-05T10:00:00Z",
            last_sync: "2024-01-06T00:00:00Z",
            identifier_sources: { imei: ["Activation.csv", "activation.csv"], serial_number: [""] },
          },
        ],
        SOURCE,
      ),
    [
      [
        [],
        [
          {
            id: "F2LXK0ABC123",
            model: "iPhone 14 Pro",
            kind: "Device",
            modelIdentifier: "iPhone 14 Pro (iPhone15,2)",
            make: "Apple",
            osType: "iOS",
            osVersion: "17.1",
            imei: "356789012345678",
            imei2: "356789012345679",
            ecid: "0x1A2B3C",
            serialNumber: "F2LXK0ABC123",
            udid: "00008110-001A2B3C",
            phoneNumber: "+1 555 010 0001, +1 555 010 0002",
            phoneNumbers: ["+1 555 010 0001", "+1 555 010 0002"],
            iccids: ["8901"],
            familyDeviceFirstSeen: "February 1, 2023",
            firstRegistered: "February 1, 2023",
            familyDeviceLastSeen: "2024-01-05T10:00:00Z",
            lastConnected: "2024-01-05T10:00:00Z",
            lastSync: "2024-01-06T00:00:00Z",
            firstSeenSource: { provider: "apple", fileName: "DeviceInfo.csv", fieldName: "registration_date" },
            lastSeenSource: { provider: "apple", fileName: "DeviceInfo.csv", fieldName: "last_connected" },
            source: SOURCE,
            identifierSources: {
              imei: [{ provider: "apple", fileName: "Activation.csv", fieldName: "IMEI" }],
              imei2: [{ provider: "apple", fileName: "DeviceInfo.csv", fieldName: "IMEI 2" }],
              ecid: [{ provider: "apple", fileName: "DeviceInfo.csv", fieldName: "ECID" }],
              udid: [{ provider: "apple", fileName: "DeviceInfo.csv", fieldName: "UDID" }],
              phoneNumber: [{ provider: "apple", fileName: "DeviceInfo.csv", fieldName: "Phone Number" }],
              serialNumber: [{ provider: "apple", fileName: "DeviceInfo.csv", fieldName: "Serial Number" }],
            },
          },
        ],
      ],
    ],
  ),
  ...table("device identifier sources", (row: RawData) => devicesOf("meta", [row], { provider: "meta", fileName: "records.html" })[0].identifierSources, [
    // The row's own sources win over everything; a text names a file; repeats ignoring case go.
    [
      [{ uuid: "U-1", sources: ["a.csv", { file_name: "A.CSV" }, { file_name: "b.csv", field_name: "Col" }] }],
      {
        uuid: [
          { provider: "meta", fileName: "a.csv", fieldName: "UUID" },
          { provider: "meta", fileName: "b.csv", fieldName: "Col" },
        ],
      },
    ],
    // The per-identifier sources are not read for the uuid.
    [
      [{ uuid: "U-1", identifier_sources: { uuid: ["x.csv"] }, source: "Devices (records.html)" }],
      {
        uuid: [{ provider: "meta", fileName: "Devices (records.html)", fieldName: "UUID" }],
      },
    ],
    [
      [{ device_id: "D-1", source_locations: ["loc.html"] }],
      {
        deviceId: [{ provider: "meta", fileName: "loc.html", fieldName: "Device ID" }],
      },
    ],
  ]),
  ...table(
    "device texts and ids by provider",
    (provider: string, row: RawData) => pick(devicesOf(provider, [row]), ["id", "model", "kind", "make", "modelIdentifier", "osVersion", "browser", "deviceId", "uuid"]),
    [
      [["snapchat", { model: "Pixel 7" }], [{ id: "snapchat-device-1", model: "Pixel 7", kind: "Device" }]],
      [["snapchat", {}], [{ id: "snapchat-device-1", model: "Device", kind: "Device" }]],
      [
        ["kick", { os_version: "Windows 11", os: "windows 11", browser: ["Chrome", "Edge"], type: "Desktop" }],
        [{ id: "kick-device-1", model: "Windows 11 Device", kind: "Desktop", osVersion: "Windows 11", browser: "Chrome, Edge" }],
      ],
      [
        ["discord", { os_version: "17.1", os: "iOS", browser: "Discord iOS" }],
        [{ id: "discord-device-1", model: "Device", kind: "Device", osVersion: "17.1, iOS", browser: "Discord iOS" }],
      ],
      [
        ["google", { ios_id: "IOS-1", os_type: "iPhone", model: "IPHONE14PROMAX, BLK" }],
        [{ id: "google-device-1", model: "iPhone 14 Pro Max (Black)", kind: "Device", make: "Apple", deviceId: "IOS-1", uuid: "IOS-1" }],
      ],
      [
        ["meta", { device_type: "iPhone", model: "iPhone15,2", os_version: "17.1", primary_identifier: "P-9" }],
        [{ id: "P-9", model: "iPhone 14 Pro", kind: "Device", make: "Apple", modelIdentifier: "iPhone", osVersion: "17.1", deviceId: "P-9" }],
      ],
      [
        ["apple", { production_code: "AWSE2", manufacturer: "Apple Inc." }],
        [{ id: "apple-device-1", model: "Apple Watch SE (2nd gen)", kind: "Device", make: "Apple Inc.", modelIdentifier: "AWSE2" }],
      ],
    ],
  ),
  ...table("Google device rows", (rows: RawData[]) => pick(devicesOf("google", rows), ["id", "model", "uuid", "androidId", "familyDeviceFirstSeen", "lastConnected"]), [
    // A mail client's user agent is no device, unless the row names hardware.
    [
      [
        [
          { description: "Gmail/6.0.230917 iOS/17.1 iPhone14,2" },
          { description: "Mozilla/5.0 (Linux) GoogleMail-gzip(gfe)" },
          { description: "com.google.android.gm sw360dp" },
          { description: "Gmail/2023 Android", android_id: "3f2a" },
          { description: "Pixel 8 Pro" },
        ],
      ],
      [
        { id: "3f2a", model: "Gmail/2023 Android", androidId: "3f2a" },
        { id: "google-device-5", model: "Pixel 8 Pro" },
      ],
    ],
    // A ten-digit id with the iOS key of a row carrying a uuid joins it; the uuid stays the id.
    [
      [
        [
          { uuid: "8C2E-UUID", model: "iPhone 14 Pro", os_type: "iOS", os_version: "17.1", first_seen: "2024-01-02T00:00:00Z" },
          { primary_identifier: "4123456789", model_identifier: "iPhone15,2", os_version: "17.1", last_seen: "2024-03-01T00:00:00Z" },
          { primary_identifier: "4123456790", model_identifier: "iPhone15,2", os_version: "16.0" },
        ],
      ],
      [
        // The richer row's own activity stands.
        { id: "8C2E-UUID", model: "iPhone 14 Pro", uuid: "8C2E-UUID", familyDeviceFirstSeen: "2024-01-02T00:00:00Z", lastConnected: "2024-01-02T00:00:00Z" },
        { id: "4123456790", model: "iPhone 14 Pro" },
      ],
    ],
    // A row without hardware ids takes in the Android rows of its model active within a day of it.
    [
      [
        [
          { model: "SM-G991U", os_type: "Android", first_seen: "2024-01-01T00:00:00Z", last_seen: "2024-01-10T00:00:00Z" },
          { android_id: "a1b2c3", model: "SM G991U", first_seen: "2024-01-10T20:00:00Z" },
          { android_id: "d4e5f6", model: "SM-G991U", first_seen: "2024-02-01T00:00:00Z" },
          { android_id: "0a0b0c", model: "Pixel 7", first_seen: "2024-01-05T00:00:00Z" },
        ],
      ],
      [
        { id: "a1b2c3", model: "SM-G991U", androidId: "a1b2c3", familyDeviceFirstSeen: "2024-01-01T00:00:00Z", lastConnected: "2024-01-10T00:00:00Z" },
        { id: "d4e5f6", model: "SM-G991U", androidId: "d4e5f6", familyDeviceFirstSeen: "2024-02-01T00:00:00Z", lastConnected: "2024-02-01T00:00:00Z" },
        { id: "0a0b0c", model: "Pixel 7", androidId: "0a0b0c", familyDeviceFirstSeen: "2024-01-05T00:00:00Z", lastConnected: "2024-01-05T00:00:00Z" },
      ],
    ],
    // Rows of one Android id are one device.
    [
      [
        [
          { android_id: "AB", model: "Pixel 7", imsis: ["1"] },
          { android_id: "ab", imsis: ["2"], first_seen: "2024-01-01T00:00:00Z" },
        ],
      ],
      [{ id: "AB", model: "Pixel 7", androidId: "AB", familyDeviceFirstSeen: "2024-01-01T00:00:00Z", lastConnected: "2024-01-01T00:00:00Z" }],
    ],
  ]),
  ...table("Meta device rows", (rows: RawData[]) => pick(devicesOf("meta", rows), ["id", "familyDeviceId", "imsis", "deviceId"]), [
    [
      [[{ family_device_id: "FD-1", imsis: ["310260000000001"] }, { family_device_id: "fd-1", imsis: ["310260000000002", "310260000000001"] }, { device_id: "X" }, {}, {}]],
      [
        { id: "FD-1", familyDeviceId: "FD-1", imsis: ["310260000000001", "310260000000002"] },
        { id: "meta-device-3", deviceId: "X" },
        { id: "meta-device-4" },
        { id: "meta-device-5" },
      ],
    ],
  ]),
  ...table("joinDevices", (a: DeviceRecord, b: DeviceRecord) => joinDevices(a, b), [
    // The richer record's activity wins; the other's is used where it has none.
    [
      [
        { id: "n-1", model: "Device", familyDeviceFirstSeen: "January 1, 2024", lastConnected: "January 9, 2024", imsis: ["1"], active: "yes" },
        { id: "n-2", make: "Apple", model: "iPhone 14 Pro", familyDeviceFirstSeen: "March 1, 2024", uuid: "U", imsis: ["2"] },
      ],
      {
        id: "U",
        model: "Device",
        familyDeviceFirstSeen: "March 1, 2024",
        lastConnected: "January 9, 2024",
        imsis: ["1", "2"],
        active: "yes",
        make: "Apple",
        uuid: "U",
        firstRegistered: "March 1, 2024",
        familyDeviceLastSeen: "January 9, 2024",
      },
    ],
    // The first record counts as richer when neither names a make or model; a time it lacks is the latest of both.
    [
      [
        { id: "a", modelIdentifier: "Mobile", familyDeviceFirstSeen: "2024-02-01T00:00:00Z", phoneNumber: "1", identifierSources: { imei: [{ provider: "g", fileName: "x" }] } },
        {
          id: "b",
          familyDeviceFirstSeen: "2024-01-01T00:00:00Z",
          lastConnected: "2024-03-01T00:00:00Z",
          phoneNumber: "2",
          identifierSources: {
            imei: [
              { provider: "g", fileName: "X" },
              { provider: "g", fileName: "y" },
            ],
          },
        },
      ],
      {
        id: "a",
        modelIdentifier: "Mobile",
        familyDeviceFirstSeen: "2024-02-01T00:00:00Z",
        phoneNumber: "2",
        identifierSources: {
          imei: [
            { provider: "g", fileName: "x" },
            { provider: "g", fileName: "y" },
          ],
        },
        lastConnected: "2024-03-01T00:00:00Z",
        firstRegistered: "2024-02-01T00:00:00Z",
        familyDeviceLastSeen: "2024-03-01T00:00:00Z",
      },
    ],
  ]),

  ...table("ipCategory", ipCategory, [
    [[""], "Observed"],
    [["  observed "], "Observed"],
    [["Aggrevated activity"], "Aggregated Activities"],
    [["Subscriber info"], "Subscriber Data"],
    [["IdMS Signons Account"], "Login Activity"],
    [["AMS_Transactions_Account.csv"], "Purchase Activity"],
    [["Account updates"], "Account Updates"],
    [["user_profile-history"], "User Profile History"],
    [["iCloud/DeviceAndUserProfile.csv"], "Device & User Profile"],
    [["iCloud/Device_And_User_Profile.csv"], "Device And User Profile"],
    [["Account Change History.txt"], "Change History"],
    [["C:\\exports\\sign-in_report.csv"], "Sign In Report"],
    [["exports/icloud-mail_logs.html"], "Icloud Mail Logs"],
    [["My_Account_Details"], "My Details"],
    [["Game Center sessions"], "Game Center"],
    [["iforgot"], "Apple ID / iForgot"],
    [["Registration Ip"], "Registration"],
  ]),
  ...table("buildIpRows", (entry: RawData) => buildIpRows(entry), [
    [
      [
        {
          ip_logs: [
            { ip: "198.51.100.7", time: "2023-03-01T08:00:00Z", source: "Ip Addresses", port: "443" },
            { ip: "198.51.100.7", time: "2023-03-01T08:00:00Z", source: "Ip Addresses", port: "443" },
            { ip_address: "198.51.100.8", time: "not recorded", type: "IdMS Signons" },
            { address: "2001:db8::1", first_seen: "2024-01-01T00:00:00Z", last_seen: "2024-02-01T00:00:00Z", count: "3", sessions: 0, asn: "AS64500", sender_name: "Jo" },
            { time: "2024-01-01T00:00:00Z" },
          ],
          textnow_ip_logs: [{ ip: "203.0.113.1", timestamp: "2022-05-05T05:05:05Z", action: "login", sessions: "2", route: "r1", status: "ok" }],
          ip_activity: [{ ip: "192.0.2.1", source_category: "purchase", date_time: "2023-06-01", source_detail: "Store" }],
          ips: ["192.0.2.1", "192.0.2.9", "192.0.2.9"],
        },
      ],
      [
        { ip: "2001:db8::1", type: "Activity", firstSeen: "2024-01-01T00:00:00Z", lastSeen: "2024-02-01T00:00:00Z", count: 3, asn: "AS64500", senderName: "Jo" },
        { ip: "192.0.2.1", type: "Purchase Activity", count: 1, sourceDetail: "Store", dateTime: "June 1, 2023" },
        { ip: "198.51.100.7", type: "Ip Addresses", count: 1, port: "443", dateTime: "2023-03-01T08:00:00Z", firstSeen: "2023-03-01T08:00:00Z" },
        { ip: "203.0.113.1", type: "Login Activity", count: 1, route: "r1", status: "ok", dateTime: "2022-05-05T05:05:05Z", firstSeen: "2022-05-05T05:05:05Z", sessions: 2 },
        { ip: "198.51.100.8", type: "Login Activity", count: 1, dateTime: "not recorded", firstSeen: "not recorded" },
        { ip: "192.0.2.9", type: "Observed", count: 1 },
      ],
    ],
  ]),
  ...table("buildActivityAggregates", (entry: RawData) => buildActivityAggregates(entry), [
    [
      [
        {
          activity_aggregates: {
            user_agent: [
              { value: "Mozilla/5.0", dates: ["2024-01-05", "2024-01-05", "soon"], types: ["web", "", "Web"], evidence_sources: ["a.csv"] },
              { value: "No Responsive Records Located", dates: ["2024-01-05"] },
              { value: "Private", dates: ["2024-01-05"] },
              { value: "", dates: ["2024-01-05"] },
            ],
            languages: [{ value: "en-US", dates: [] }],
            custom_key: [{ value: "x", dates: ["2024-02-01T00:00:00Z"], source_presence: { present_in: ["a"] } }],
            not_a_list: { value: "y" },
          },
        },
      ],
      [
        { title: "User Agents", rows: [{ value: "Mozilla/5.0", dates: ["January 5, 2024", "soon"], types: ["web"], evidence_sources: ["a.csv"] }] },
        { title: "custom_key", rows: [{ value: "x", dates: ["2024-02-01T00:00:00Z"], types: [], source_presence: { present_in: ["a"] } }] },
      ],
    ],
  ]),
  ...table("buildMachineCookies", (entry: RawData) => buildMachineCookies(entry), [
    [
      [
        {
          meta_machines: [
            { cookie: "cookie-old", seen: ["2020-01-01T00:00:00Z"] },
            { cookie: "cookie-abc", seen: ["2023-03-01T08:00:00Z", "2023-03-05T08:00:00Z"], user: "alice.example" },
            { cookie: "cookie-abc", seen: ["2023-03-05T08:00:00Z", "2023-02-01T00:00:00Z"], user: "other" },
            { id: "cookie-given", first_seen: "2021-06-01", seen_count: 12, seen: "later" },
            { seen: ["2024-01-01T00:00:00Z"] },
          ],
        },
      ],
      [
        {
          cookie: "cookie-abc",
          seenCount: "3",
          seen: ["2023-03-01T08:00:00Z", "2023-03-05T08:00:00Z", "2023-02-01T00:00:00Z"],
          firstSeen: "2023-02-01T00:00:00Z",
          user: "alice.example",
        },
        { cookie: "cookie-given", seenCount: 12, seen: ["later"], firstSeen: "June 1, 2021" },
        { cookie: "cookie-old", seenCount: "1", seen: ["2020-01-01T00:00:00Z"], firstSeen: "2020-01-01T00:00:00Z" },
      ],
    ],
  ]),
  ...table("buildLocationRecords", (entry: RawData, provider: string) => buildLocationRecords(entry, provider), [
    [
      [
        {
          meta_last_location: { time: "2023-03-05T08:00:00Z", latitude: 40.7128, longitude: -74.006, source_path: "records.html", accuracy: 25 },
          location_records: [
            { latitude: 0, longitude: 0, label: "Null Island" },
            { latitude: 95, longitude: 10 },
            { latitude: "51.5", longitude: "-0.12", timestamp: "2024-01-01T00:00:00Z", label: "Login", row_id: "7", source_columns: { latitude: "lat" } },
            { latitude: "north", longitude: 1 },
            { latitude: 10, longitude: 181 },
          ],
        },
        "meta",
      ],
      [
        {
          label: "Last Location",
          sourceType: "Last Location",
          dateTime: "2023-03-05T08:00:00Z",
          latitude: 40.7128,
          longitude: -74.006,
          radiusMeters: 25,
          sourceLabel: "META Return",
          sourceDb: "records.html",
        },
        {
          label: "Login",
          sourceType: "Login",
          dateTime: "2024-01-01T00:00:00Z",
          latitude: "51.5",
          longitude: "-0.12",
          sourceLabel: "META Return",
          sourceRowId: "7",
          sourceColumns: { latitude: "lat" },
        },
      ],
    ],
    [
      [{ location_records: [{ latitude: 1, longitude: 2, location_rating: "High", rating_explanation: "GPS fix" }] }, "mobile_device"],
      [{ label: "Location", sourceType: "Location", latitude: 1, longitude: 2, sourceLabel: "Mobile Device Extraction", rating: "High", ratingExplanation: "GPS fix" }],
    ],
    [
      [
        {
          sources: [{ file_name: "vehicle/GPS_Points.csv" }, { file_name: "vehicle/Trips.csv" }],
          onstar_source_columns: { timestamp: "Time" },
          location_records: [
            {
              latitude: 42.3,
              longitude: -83.0,
              source_table: "trips.csv",
              what: "Ignition",
              route_name: "Home",
              speed_kmh: "55.5",
              heading_degrees: 90,
              gps_height_m: 180,
              utc_offset: "-05:00",
              old_fix: true,
              source_columns: { latitude: "ignored" },
            },
            { latitude: 42.4, longitude: -83.1, old_fix: false },
          ],
        },
        "onstar",
      ],
      [
        {
          label: "Location",
          sourceType: "Location",
          latitude: 42.3,
          longitude: -83.0,
          sourceLabel: "ONSTAR Return",
          sourceDb: "vehicle/Trips.csv",
          sourceTable: "trips.csv",
          sourceColumns: { timestamp: "Time" },
          what: "Ignition",
          routeName: "Home",
          speedKmh: 55.5,
          headingDegrees: 90,
          gpsHeightMeters: 180,
          utcOffset: "-05:00",
          oldFix: true,
        },
        {
          label: "Location",
          sourceType: "Location",
          latitude: 42.4,
          longitude: -83.1,
          sourceLabel: "ONSTAR Return",
          sourceDb: "vehicle/GPS_Points.csv",
          sourceColumns: { timestamp: "Time" },
        },
      ],
    ],
    [[{ location_records: [{ latitude: 1, longitude: 2 }] }, "flock"], []],
    [[{ location_records: [{ latitude: 1, longitude: 2 }] }, "verizon"], []],
    [[{ location_records: [{ latitude: 1, longitude: 2 }] }, "access_control"], []],
  ]),

  ...table("isAppleInternalAddress", isAppleInternalAddress, [
    [["17.253.4.125"], true],
    [["100.64.0.1"], true],
    [["100.127.255.255:443"], true],
    [["100.128.0.1"], false],
    [["100.63.255.255"], false],
    [["170.1.1.1"], false],
  ]),
  ...table("firstAndLastSeen", (entry: RawData, provider: string) => firstAndLastSeen(entry, [], provider), [
    // Apple: the internal address never counts; the dateless registration opens, the billing date closes.
    [
      [
        {
          ip_logs: [{ ip: "17.253.4.125", time: "2010-01-01T00:00:00Z", source: "IdMS Signons" }],
          registration_date: "2015-03-02",
          billing_summaries: [{ created: "March 5, 2016, 10:00:00 AM UTC" }],
        },
        "apple",
      ],
      { firstSeen: "March 2, 2015", lastSeen: "March 5, 2016, 10:00:00 AM UTC", firstSeenSource: "Account Creation", lastSeenSource: "Billing Activity" },
    ],
    // Apple: an iCloud creation date among the dates opens; the activity dates are not read.
    [
      [
        {
          dates: { icloud_account_created: "2012-07-01", last_login_time: "2030-01-01T00:00:00Z", report_generated: "2001-01-01" },
          ip_logs: [{ ip: "203.0.113.5", time: "2020-01-01T00:00:00Z", source: "AMS_Transactions_Account.csv" }],
        },
        "apple",
      ],
      { firstSeen: "July 1, 2012", lastSeen: "2020-01-01T00:00:00Z", firstSeenSource: "iCloud Account Creation", lastSeenSource: "Purchase Activity" },
    ],
    // Others: timed facts only, each labelled by the kind of record it came from.
    [
      [
        {
          meta_machines: [{ cookie: "c", seen: ["2023-03-01T08:00:00Z", "2023-03-05T08:00:00Z"] }],
          ip_logs: [{ ip: "203.0.113.9", time: "2019-05-04T10:11:12Z", source: "Registration Ip" }],
          ip_log_store: { first_seen: "2019-05-04T10:11:12Z", last_seen: "2023-03-02T09:30:00Z", first_seen_source: "Registration Ip" },
          activity_aggregates: { searches: [{ value: "pizza", dates: ["2023-05-05T05:05:05Z"] }] },
          registration_date: "2018-01-01",
        },
        "meta",
      ],
      { firstSeen: "2019-05-04T10:11:12Z", lastSeen: "2023-05-05T05:05:05Z", firstSeenSource: "Registration", lastSeenSource: "Searches" },
    ],
    [
      [
        {
          flock_reads: [{ capture_datetime_utc: "2024-04-01T10:00:00Z", capture_network: "Metro", capture_camera: "Cam 4" }],
          dates: { last_signin_time: "2024-05-01T00:00:00Z", date_range_start: "2025-01-01T00:00:00Z" },
        },
        "flock",
      ],
      { firstSeen: "2024-04-01T10:00:00Z", lastSeen: "2024-05-01T00:00:00Z", firstSeenSource: "Flock read - Metro Cam 4", lastSeenSource: "Last Signin Time" },
    ],
    // Without timed facts every fact counts; without any the entry's own times stay.
    [[{ registration_date: ["2018-01-01", "unknown", "2019-01-01"] }, "google"], { firstSeen: "January 1, 2018", lastSeen: "January 1, 2019" }],
    [[{ firstSeen: "given first", lastSeen: "given last", lastSeenSource: "Given" }, "google"], { firstSeen: "given first", lastSeen: "given last", lastSeenSource: "Given" }],
  ]),
  ...table(
    "buildProfile of a pre-built entry",
    () => {
      const profile = buildProfile(
        {},
        {
          provider: "berla",
          id: "vin-1",
          contact: {},
          raw: {},
          device_records: [{ id: "hu-1", model: "Head unit" }],
          ip_addresses: [{ ip: "10.0.0.1", count: 2 }],
          locationRecords: [{ label: "Fix", latitude: 0, longitude: 0, rating: "Low", ratingExplanation: "old" }],
          firstSeen: "2021-01-01",
        },
      );
      return [profile.devices, profile.ipAddresses, profile.locationRecords, profile.firstSeen];
    },
    [[[], [[{ id: "hu-1", model: "Head unit" }], [{ ip: "10.0.0.1", count: 2 }], [{ label: "Fix", latitude: 0, longitude: 0 }], "2021-01-01"]]],
  ),
  ...table(
    "buildProfile of a Google entry",
    () => {
      const profile = buildProfile(
        {},
        {
          provider: "google",
          google_account_ids: ["1234"],
          devices: [{ description: "Gmail/6.0" }, { android_id: "a1", model: "Pixel 7" }],
          ip_logs: [{ ip: "192.0.2.1", time: "2024-01-01T00:00:00Z" }],
          location_records: [{ latitude: 1, longitude: 2, date_time: "2024-02-01T00:00:00Z" }],
          meta_machines: [{ cookie: "not read for google" }],
        },
      );
      return {
        devices: profile.devices.map((d) => d.id),
        ips: profile.ipAddresses.map((r) => r.ip),
        locations: profile.locationRecords.length,
        machines: profile.metaMachines.length,
        seen: [profile.firstSeen, profile.lastSeen, profile.firstSeenSource, profile.lastSeenSource],
      };
    },
    [[[], { devices: ["a1"], ips: ["192.0.2.1"], locations: 1, machines: 0, seen: ["2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z", "IP Activity", undefined] }]],
  ),
];
