import { act, fireEvent, render, screen } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { checkDigitNote, ImeiChecker } from "./ImeiChecker";

test.each([
  ["353285101234565", true],
  ["353285101234567", false],
  ["490154203237518", true],
  ["35328510123456", null],
])("the check digit of %s passes: %s", (digits, ok) => {
  expect(checkDigitNote(digits)?.ok ?? null).toBe(ok);
});

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
});

async function check(typed: string) {
  fireEvent.change(screen.getByRole("textbox", { name: "IMEI" }), { target: { value: typed } });
  fireEvent.click(screen.getByRole("button", { name: "Check" }));
  await act(flush);
  return screen.getByRole("status").textContent;
}

test("the TAC of what was typed is looked up, digits only, and each answer is said", async () => {
  const answers: Record<string, unknown> = {
    "35328510": { tac: "35328510", available: true, records: [{ brand: "Acme", specs: "Phone X 128GB" }] },
    "99999999": { tac: "99999999", available: true, records: [] },
  };
  shell.handle("lookup_imei_tac", ({ tac }) => {
    if (String(tac).length !== 8) throw "A TAC is the first eight digits of an IMEI.";
    return answers[String(tac)] ?? { tac, available: false, records: [] };
  });
  render(<ImeiChecker />);
  expect(await check("35-3285 1012 34565")).toBe("The check digit is right.AcmePhone X 128GB");
  expect(shell.callsOf("lookup_imei_tac").at(-1)).toEqual({ tac: "35328510" });
  expect(await check("353285101234567")).toContain("The check digit fails: for these first 14 digits it would be 5.");
  expect(await check("99999999")).toBe("The handset table has no handset for the TAC 99999999.");
  expect(await check("12345678")).toBe(
    "No TAC table is installed with Zarvo, so the handset cannot be named. Put one at resources/tac/tac.tsv beside the program and start Zarvo again.",
  );
  expect(await check("1234567")).toBe("A TAC is the first eight digits of an IMEI.");
});
