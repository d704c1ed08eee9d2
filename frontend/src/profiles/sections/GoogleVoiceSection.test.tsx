import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { GoogleVoiceSection } from "./GoogleVoiceSection";

describe("GoogleVoiceSection", () => {
  it("shows the two panels without empty rows, and the forwarding tables", () => {
    render(
      <GoogleVoiceSection
        zone="UTC"
        lines={[{ voiceNumber: "+15550100", startTime: "2020-01-02T03:04:05Z", signupIp: "192.0.2.1", forwardingNumbers: [], sipAddresses: ["sip:a@example.com"] }]}
      />,
    );
    const subscriber = within(screen.getByRole("group", { name: "Subscriber" }));
    expect(subscriber.getAllByRole("term").map((dt) => dt.textContent)).toEqual(["Voice Number", "Start Time"]);
    expect(subscriber.getByText("January 2, 2020, 3:04:05 AM UTC")).toBeTruthy();
    expect(
      within(screen.getByRole("group", { name: "Activity" }))
        .getAllByRole("term")
        .map((dt) => dt.textContent),
    ).toEqual(["Signup IP"]);
    expect(screen.getByText("No forwarding numbers found.")).toBeTruthy();
    expect(within(screen.getByRole("table", { name: "GOOGLE VOICE SIP FORWARDING" })).getByText("sip:a@example.com")).toBeTruthy();
  });
});
