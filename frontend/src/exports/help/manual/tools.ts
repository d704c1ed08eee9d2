// The manual's section "Tools".
import { TAC_TABLE_FILE } from "../../../util/dataFiles";
import { p, steps, list, tip, caution, topic, section } from "./blocks";

export const TOOLS = section(
  "tools",
  "Tools",
  "Stand-alone helpers for identifiers and provider downloads.",
  undefined,
  topic(
    "tool-imei",
    "IMEI Checker",
    "Checking an IMEI and reading its device type.",
    ["imei", "tac", "check digit", "device", "model"],
    ["cell-tower-dump"],
    p("The IMEI checker on the Dashboard names the handset behind an IMEI. Type the IMEI (digits only) and press **Check**."),
    list(
      "With all 15 digits, Zarvo tests the last one, the check digit, and says whether the IMEI passes. A failing IMEI was mistyped or misread, or is not a real one.",
      "The first eight digits are the type allocation code (TAC). Zarvo looks them up in the TAC table, when one is installed, and lists each brand and model it holds for them.",
      "Fewer than eight digits cannot be looked up: a TAC is the first eight digits of an IMEI.",
    ),
    caution(
      `No TAC table ships with this version. Without one, Zarvo says so and names no handset; the check digit is still tested. To add one, put it at **${TAC_TABLE_FILE}** beside the program (UTF-8 text, one handset a line: the eight-digit TAC, a tab, the brand, a tab, the model and specifications) and start Zarvo again.`,
    ),
  ),
  topic(
    "tool-apple-download",
    "Apple Warrant Download",
    "Downloading an Apple return from the link and passphrase in Apple's two emails.",
    ["apple", "download", "warrant", "link", "passphrase", "production", "resume", "cancel"],
    ["profile-apple", "gs-load-return"],
    p(
      "Apple sends a return in two emails: one with a link to the first file of the return, one with the passphrase that opens its files. On the Dashboard, **Apple Warrant Download** opens the window that fetches the whole return with them.",
    ),
    steps(
      "Paste the whole link from the first email into **Download link**, from https:// to its last character.",
      "Type or paste the passphrase from the second email. It stays in the window while it is open and is never saved or written to a log.",
      "Press **Choose Folder...** and pick where the return goes. Zarvo checks the folder first: a folder it cannot use says why and **Start Download** stays disabled; the free space and any advice (a long path, a folder a cloud service copies) are shown below it.",
      "Press **Start Download**.",
    ),
    p(
      "The heading tells the step the download is at; each file of the return has its row with its data type, its stage (waiting, downloading, verifying, decrypting, unpacking, done, failed or cancelled), how far it has come and any error. Up to three files download at a time. The return's own folder, named after the account and the production date, holds its encrypted and decrypted files, the unpacked files and a **Download Log** folder with the log and the reports of every file.",
    ),
    p(
      "You may close the window while it works: the download goes on, the Dashboard card says so, and **Show Progress** opens the window again. **Cancel Download** stops it; files already finished are kept.",
    ),
    p(
      "At the end the window says how many files are complete and how many failed, and lists each failure with its reason. **Open Folder** shows the return's folder; **Add to Case** reads it into the case like any return folder, each file once: the unpacked copy of each zip (in Working Files, or beside the first file in Admin) is read, and the zips and encrypted files it came from are left aside, so no password is asked, not even for a zip that only the passphrase protects.",
    ),
    tip("Running the download again with the same link and folder carries on where it stopped: finished files are kept and a file cut short is resumed."),
    caution(
      "Apple's links usually stop working about 90 days after Apple sends them. A link that no longer opens says so; ask Apple for new links. Only one Apple return downloads at a time.",
    ),
  ),
  topic(
    "tool-instagram",
    "Instagram Lookup",
    "Looking an Instagram account up by its number.",
    ["instagram", "lookup", "account number", "user id", "sign in", "online"],
    ["settings-links"],
    p(
      "Instagram Lookup shows an Instagram account's current profile page as Instagram shows it to the account Zarvo is signed in with. It is off until you switch it on under **Settings › Online Access › Instagram Lookup**, where **Sign In** opens Instagram's own sign-in window once; Zarvo keeps that sign-in for later lookups until you press **Sign Out**.",
    ),
    list(
      "On the Dashboard, type the account's number into **Lookup IG Profile by Account #** and press **Lookup**.",
      "On the page of an Instagram account, right-click any account number (the ID under the name, the request's account identifier, a device's associated users, a relationship's account, or the account's number on a Live Instagram Lookup card) and choose **Look Up on Instagram**.",
    ),
    p(
      "A found profile joins the case: when the case holds that Instagram account the lookup is added to its page, otherwise a new Instagram profile is made from it. Each lookup is kept as a dated **Live Instagram Lookup** card with the address Zarvo asked, Instagram's answer code and a SHA-256 digest of the page it read.",
    ),
    p(
      "When Instagram has no account for the number, has signed Zarvo out, asks the account to confirm itself or does not say the page belongs to the number, Zarvo says so and adds nothing.",
    ),
    caution(
      "When Instagram says it is limiting lookups, Zarvo asks it nothing for 15 minutes: repeated tries can make the limit last longer. A lookup contacts Instagram from this computer's network as the signed-in account, and Instagram can log it.",
    ),
  ),
);
