// The manual's section "Media".
import { p, h, steps, tip, caution, table, topic, section } from "./blocks";

export const MEDIA = section(
  "media",
  "Media",
  "Pictures, videos and audio of a return, and their hash values.",
  [p("Media is kept as it came in the return; Zarvo makes previews in its own temporary folder and never alters the originals.")],
  topic(
    "media-gallery",
    "Browsing the media gallery",
    "All of a profile's pictures and videos as a grid.",
    ["gallery", "media", "pictures", "videos", "thumbnails", "grid"],
    ["media-viewer", "hash-media"],
    p(
      "Choose **Media** in a profile's list of sections in the case sidebar, and the gallery takes the place of the profile page. It shows each item's thumbnail with its name, and reads the media store page by page, narrowed to the sidebar's date range. Thumbnails are made on first view and kept in a cache that **Settings › Storage** can clear.",
    ),
    p(
      "**Kind** shows all media, pictures, videos or audio; **Search media** narrows the items to a text; the order is **Newest first** or **Oldest first**. **Fullscreen** gives the gallery the whole window. Bookmarked items are marked **Bookmarked**.",
    ),
  ),
  topic(
    "media-viewer",
    "The media viewer and associations",
    "One item full size, with the messages and records it belongs to.",
    ["viewer", "associations", "full size", "zoom", "video", "play"],
    ["media-gallery", "comms-calls-media"],
    p(
      "Click an item in the gallery to show it beside the grid: a picture's preview, or a video played in the window, with its kind and date, its hash values and **Sent in**: the conversations it was sent in. **Open in thread** opens the communications reader at that message.",
    ),
    p("**Open** opens the item with this computer's own viewer or player. An item the return only links to shows as linked only."),
    p("Exhibits carry their own viewer: pictures in an HTML exhibit open full size in the file itself."),
  ),
  topic(
    "media-map",
    "Media Map and photo locations",
    "Pictures placed on a map by the position they carry.",
    ["media map", "gps", "exif", "location", "photos", "geotag"],
    ["locations", "map-access"],
    p(
      "Pictures that carry a position (from their own metadata or from the return) are placed on a map. The position is what the file or the provider recorded; a missing position means only that none was recorded.",
    ),
    p(
      "The positions of a profile's media are listed in its **Locations** section as **Photos & videos**, with the source **Media EXIF**, and are mapped with **Map Selected** or **Map All** like its other locations. On the map, a picture's label can show its **File name**.",
    ),
  ),
  topic(
    "media-links",
    "Media only linked in the return",
    "Items the provider lists but did not include.",
    ["linked", "missing", "url", "not included", "download", "remote"],
    ["hash-media", "export-media-hashes", "settings-links"],
    p(
      "Some returns list media by address instead of including the file. Zarvo marks such items as linked only. Their files are not in the evidence, so they cannot be hashed, and the hash export lists them with the status **Not in return (link only)**.",
    ),
    p("Exhibits show them as a reference with the address written out but not loaded, unless **Media / Remote Content Access** is allowed."),
    caution("Fetching a linked item contacts the provider's servers, and what you get now may differ from what was there when the return was produced."),
  ),
  topic(
    "hash-media",
    "Hashing media",
    "Computing MD5, SHA-1 and SHA-256 of every image and video.",
    ["hash", "md5", "sha-1", "sha-256", "digest", "integrity"],
    ["export-media-hashes", "hash-types"],
    p(
      "Hashing reads each item exactly as the provider produced it (from the unpacked return, from inside its ZIP, or from inside a PDF) and stores its MD5, SHA-1 and SHA-256 in the case's media store, with the time and where it was read from.",
    ),
    p(
      "In the media gallery, **Hashing › Hash media…** hashes the profile's media. A hash export also hashes what it needs: **Export › Media Hash Values** hashes whatever has not been hashed yet, with progress, and **Cancel** stops it with a notice. Items already hashed are not read again.",
    ),
    tip("A file that cannot be read is listed with the status **Could not be read**; the rest of the export goes on."),
  ),
  topic(
    "export-media-hashes",
    "Exporting media hash values",
    "Writing the hash values as a CSV or a Project VIC (VICS) file.",
    ["export", "hash", "csv", "vics", "project vic", "json", "what is in each file"],
    ["hash-media", "hash-types", "export-overview"],
    steps(
      "Press **Export**, then **Media Hash Values**. Only profiles whose return holds images or videos are offered.",
      "Choose the **Format**: CSV or Project VIC (VICS) JSON.",
      "Choose the **Media**: images and videos, images only or videos only.",
      "Tick the profiles, press **Export Hash Values** and choose where to save.",
    ),
    h("What is in each file?"),
    table(
      ["File", "What it holds"],
      [
        "**CSV**",
        "Every item, hashed or not: provider, account, media id, type, file name, **Status**, size, MD5, SHA-1, SHA-256, where it was hashed from, when and by which version, the dates taken and modified (in the case zone and in UTC), its link and a note.",
      ],
      ["**VICS JSON**", "Only the hashed items, as a Project VIC 2.0 document that review tools import. Items without hash values cannot be part of it."],
    ),
    p("The **Status** column reads **Hashed**, **Not in return (link only)**, **Could not be read** or **Not hashed**."),
    caution("A hash proves that two files are identical. It says nothing about what a picture shows or who made it."),
  ),
  topic(
    "hash-types",
    "Which hash types to use",
    "MD5, SHA-1 and SHA-256, and when each matters.",
    ["md5", "sha-1", "sha-256", "hash types", "collision", "database"],
    ["hash-media", "export-media-hashes"],
    table(
      ["Hash", "Use it for"],
      ["MD5", "Matching against older hash sets, which are often MD5 only."],
      ["SHA-1", "Matching against sets and tools that use SHA-1."],
      ["SHA-256", "Verifying integrity; the strongest of the three."],
    ),
    p("Zarvo computes all three in one reading of each file, so choosing is only a matter of which column to use."),
    caution("MD5 and SHA-1 can be made to collide on purpose. Where integrity is contested, rely on SHA-256."),
  ),
);
