// The report's own rules, after the program's style sheet: the shell scrolls
// as a document with a sticky sidebar, and the report's cards and tables.
export const REPORT_STYLE = String.raw`
body { margin: 0; }
.main-layout.export-shell { display: grid; grid-template-columns: 300px minmax(0, 1fr); min-height: 100vh; align-items: start; }
.export-sidebar { position: sticky; top: 0; height: 100vh; overflow-y: auto; box-sizing: border-box; padding: 16px; background: var(--bg-sunken); border-right: 1px solid var(--line); }
.export-sidebar h1 { font-size: 1.15em; margin: 0 0 4px; }
.export-subtitle { color: var(--fg-muted); margin: 0 0 12px; font-size: 0.9em; }
.case-card { background: var(--bg-raised); border: 1px solid var(--line); border-radius: 8px; padding: 10px; margin-bottom: 14px; display: grid; gap: 4px; }
.case-card-row { display: flex; justify-content: space-between; gap: 8px; font-size: 0.9em; }
.case-card-row span { color: var(--fg-muted); }
.provider-group { margin-bottom: 12px; }
.provider-group-head { display: flex; justify-content: space-between; font-weight: 600; text-transform: uppercase; font-size: 0.8em; color: var(--fg-muted); margin-bottom: 4px; }
.profile-nav-entry { border-radius: 6px; padding: 6px 8px; margin-bottom: 4px; border: 1px solid transparent; }
.profile-nav-entry.active { border-color: var(--accent); background: var(--bg-raised); }
.profile-nav-link { display: grid; color: var(--fg); text-decoration: none; overflow-wrap: anywhere; }
.profile-nav-link span { color: var(--fg-muted); font-size: 0.9em; }
.section-index { display: none; flex-wrap: wrap; gap: 4px; margin-top: 6px; }
.profile-nav-entry.active .section-index { display: flex; }
.section-index-button { font-size: 0.8em; padding: 2px 8px; }
.export-main { padding: 16px 24px; min-width: 0; }
.export-top-bar { display: flex; flex-wrap: wrap; align-items: center; gap: 12px; padding: 10px 12px; margin-bottom: 16px; background: var(--bg-raised); border: 1px solid var(--line); border-radius: 8px; position: sticky; top: 0; z-index: 2; }
.export-top-title { display: grid; margin-right: auto; }
.export-top-title span { color: var(--fg-muted); font-size: 0.9em; }
.report-group { display: flex; align-items: center; gap: 4px; }
.report-group-label { color: var(--fg-muted); margin-right: 4px; }
.report-button[aria-pressed="true"], .report-button.active { background: var(--accent); color: var(--accent-fg); border-color: var(--accent); }
select:disabled { opacity: 0.5; }
.profile-card { display: none; }
.profile-card.active { display: block; }
.profile-header { background: var(--bg-raised); border: 1px solid var(--line); border-radius: 8px; padding: 14px 16px; }
.profile-header h2 { margin: 2px 0; }
.eyebrow { margin: 0; text-transform: uppercase; letter-spacing: 0.06em; font-size: 0.8em; color: var(--accent); }
.profile-id { margin: 0; color: var(--fg-muted); overflow-wrap: anywhere; }
.profile-seen { display: flex; flex-wrap: wrap; gap: 16px; margin-top: 8px; font-size: 0.9em; }
.summary-chips { display: flex; flex-wrap: wrap; gap: 6px; margin: 10px 0; }
.summary-chip, .section-count { display: inline-block; padding: 2px 10px; border-radius: 999px; background: var(--bg-sunken); border: 1px solid var(--line); font-size: 0.85em; }
.profile-section { background: var(--bg-raised); border: 1px solid var(--line); border-radius: 8px; padding: 12px 16px; margin-top: 12px; scroll-margin-top: 80px; }
.section-title-row { display: flex; align-items: center; gap: 8px; }
.section-title-row h3 { margin: 0; font-size: 1.05em; }
.section-actions { margin-left: auto; display: flex; flex-wrap: wrap; gap: 6px; }
.section-note, .empty-state { color: var(--fg-muted); }
.report-subheading { margin: 12px 0 6px; }
.report-fields { display: grid; grid-template-columns: minmax(120px, max-content) 1fr; gap: 4px 16px; margin: 8px 0; }
.report-fields > div { display: contents; }
.report-fields dt { color: var(--fg-muted); }
.report-fields dd { margin: 0; overflow-wrap: anywhere; }
.meta-record-scroll { overflow-x: auto; margin-top: 8px; border: 1px solid var(--line); border-radius: 6px; }
.meta-record-table { border-collapse: collapse; width: 100%; font-size: 0.9em; }
.meta-record-table th, .meta-record-table td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); vertical-align: top; overflow-wrap: anywhere; }
.meta-record-table th { background: var(--bg-sunken); position: sticky; top: 0; }
.table-more { margin-top: 6px; }
.device-cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); gap: 8px; margin-top: 8px; }
.device-card { border: 1px solid var(--line); border-radius: 6px; padding: 8px 10px; }
.device-card h4 { margin: 0; }
.machine-head, .machine-row { display: grid; grid-template-columns: 2fr 2fr 1fr; gap: 8px; padding: 4px 0; border-bottom: 1px solid var(--line); }
.machine-head { font-weight: 600; }
.report-json { background: var(--bg-sunken); padding: 8px; border-radius: 6px; overflow-x: auto; white-space: pre-wrap; }
a { color: var(--accent); }
@media print { .export-sidebar, .export-top-bar { display: none; } .main-layout.export-shell { display: block; } .profile-card { display: block; } }
`;
