// What the work area shows, and how the top bar names it.
import type { Profile } from "../../model/types";
import { providerDisplayName } from "../../model/providers";

export type View =
  { type: "dashboard" } | { type: "profile"; providerName: string; profile: Profile } | { type: "locations" } | { type: "content-search" } | { type: "content-review" };

export const DASHBOARD: View = { type: "dashboard" };

export function breadcrumb(view: View): string {
  switch (view.type) {
    case "dashboard":
      return "Case / Dashboard";
    case "content-search":
      return "Case / Content Search";
    case "content-review":
      return "Case / Marked for Review";
    case "locations":
      return "Case / Locations across profiles";
    case "profile":
      return `Case / ${providerDisplayName(view.providerName)} / ${view.profile.profileIdLabel} ${view.profile.id}`;
  }
}

export function viewTitle(view: View): string {
  switch (view.type) {
    case "dashboard":
      return "Dashboard";
    case "content-search":
      return "Content Search";
    case "content-review":
      return "Marked for Review";
    case "locations":
      return "Locations across profiles";
    case "profile":
      return view.profile.displayName || view.profile.primaryIdentifier || view.profile.id;
  }
}
