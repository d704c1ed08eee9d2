// The TextNow communications section: its messages and calls in the range,
// and the button that opens them in the reader.

export function TextNowCard({ tally, onOpen }: { tally: { messages: number; calls: number }; onOpen: () => void }) {
  return (
    <>
      <button type="button" onClick={onOpen}>
        Open Communications
      </button>
      <div className="section-card">
        <strong>{`${tally.messages.toLocaleString("en-US")} messages`}</strong>
        <strong>{`${tally.calls.toLocaleString("en-US")} calls`}</strong>
      </div>
    </>
  );
}
