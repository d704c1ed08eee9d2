// The dashboard's way into cellular analysis: its row among the tools.

/** The tool row's feature marker. */
export const CELLULAR_BUILD_MARKER = "zarvo-cellular-analysis";

export default function CellularAnalysisTool({ onOpen }: { onOpen?: () => void }) {
  return (
    <div className="panel tool-card" data-feature={CELLULAR_BUILD_MARKER}>
      <h3>Cellular Analysis</h3>
      <p>AT&amp;T, T-Mobile, Verizon, Boost Mobile, Digicel and Flow records on the map; drag records or cell site lists in. In development.</p>
      <button type="button" disabled={!onOpen} onClick={onOpen}>
        Open
      </button>
    </div>
  );
}
