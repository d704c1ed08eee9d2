// @vitest-environment node
// The README and the manual tell a user the same about the data files this
// version does not ship: which file, and where it goes.
import { readFileSync } from "node:fs";
import { expect, test } from "vitest";
import { ASN_DATABASE_FILE, TAC_TABLE_FILE } from "../../util/dataFiles";
import { HELP_MANUAL } from "./helpManual";

const readme = readFileSync(new URL("../../../../README.md", import.meta.url), "utf8");
const topicText = (id: string) => JSON.stringify(HELP_MANUAL.flatMap((section) => section.topics).find((topic) => topic.id === id));

test.each([
  ["tool-imei", TAC_TABLE_FILE],
  ["ip-attribution", ASN_DATABASE_FILE],
])("the %s topic and the README's table of files not shipped both name %s", (topic, file) => {
  expect(topicText(topic)).toContain(file);
  const notShipped = readme.slice(readme.indexOf("## What it does not do"), readme.indexOf("## Reference"));
  expect(notShipped).toContain(`\`${file}\``);
});
