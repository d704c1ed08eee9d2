// A titled panel of label and value lines; a line's note shows on hover.

export interface Fact {
  label: string;
  value: string;
  second?: string;
  note?: string;
}

export function FactPanel({ title, facts }: { title: string; facts: readonly Fact[] }) {
  if (facts.length === 0) return null;
  return (
    <div className="section-panel" role="group" aria-label={title}>
      <h4>{title}</h4>
      <dl className="fact-list">
        {facts.map((fact) => (
          <div key={fact.label} title={fact.note}>
            <dt>{fact.label}</dt>
            <dd>
              {fact.value}
              {fact.second && <div className="fact-second">{fact.second}</div>}
            </dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
