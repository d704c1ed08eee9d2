// The help window: the manual's contents on the left (searchable), the chosen
// page on the right, with breadcrumbs, related topics and a pager across
// every topic of the manual.
import { Fragment, useEffect, useId, useMemo, useRef, useState } from "react";
import { Modal } from "../../ui/dialogs/Modal";
import { HELP_MANUAL } from "./helpManual";
import { boldParts, HelpIndex, type HelpBlock, type HelpPage, type HelpSection, type HelpTopic } from "./helpModel";
import { toggled } from "../../util/sets";

const index = new HelpIndex(HELP_MANUAL);

export function Marked({ text }: { text: string }) {
  return <>{boldParts(text).map((part, i) => (part.bold ? <strong key={i}>{part.text}</strong> : <Fragment key={i}>{part.text}</Fragment>))}</>;
}

export function Block({ block }: { block: HelpBlock }) {
  switch (block.kind) {
    case "h":
      return (
        <h4>
          <Marked text={block.text} />
        </h4>
      );
    case "p":
      return (
        <p>
          <Marked text={block.text} />
        </p>
      );
    case "steps":
    case "list": {
      const items = block.items.map((item, i) => (
        <li key={i}>
          <Marked text={item} />
        </li>
      ));
      return block.kind === "steps" ? <ol className="help-steps">{items}</ol> : <ul className="help-list">{items}</ul>;
    }
    case "note":
      return (
        <aside className={`help-note is-${block.tone}`}>
          <strong>{block.tone === "caution" ? "Caution" : "Tip"}</strong>
          <p>
            <Marked text={block.text} />
          </p>
        </aside>
      );
    case "table":
      return (
        <div className="help-table-scroll">
          <table className="help-table">
            <thead>
              <tr>
                {block.head.map((cell, i) => (
                  <th key={i} scope="col">
                    {cell}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c}>
                      <Marked text={cell} />
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
  }
}

function Breadcrumb({ onHome, section }: { onHome: () => void; section?: { title: string; open: () => void } }) {
  return (
    <nav className="help-breadcrumb" aria-label="Breadcrumb">
      <button type="button" onClick={onHome}>
        Help
      </button>
      {section && (
        <>
          {" › "}
          <button type="button" onClick={section.open}>
            {section.title}
          </button>
        </>
      )}
    </nav>
  );
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export interface HelpViewerProps {
  initialTopicId?: string;
  onClose: () => void;
}

function HelpViewer({ initialTopicId, onClose }: HelpViewerProps) {
  const titleId = useId();
  const pageRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const sectionIdOf = (page: HelpPage) => (page.type === "topic" ? index.sectionOf(page.topicId)?.id : page.type === "section" ? page.sectionId : undefined);
  const [page, setPage] = useState<HelpPage>(() => index.resolve(initialTopicId));
  const [query, setQuery] = useState("");
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => {
    const first = sectionIdOf(index.resolve(initialTopicId));
    return new Set(first ? [first] : []);
  });

  const go = (next: HelpPage) => {
    setPage(next);
    const section = sectionIdOf(next);
    if (section) setExpanded((held) => new Set([...held, section]));
    if (next.type === "home") setQuery("");
    pageRef.current?.scrollTo?.({ top: 0 });
  };

  // A new topic asked for while the window is open clears the search and goes there.
  const firstRequest = useRef(true);
  useEffect(() => {
    if (firstRequest.current) {
      firstRequest.current = false;
      return;
    }
    setQuery("");
    go(index.resolve(initialTopicId));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [initialTopicId]);

  useEffect(() => searchRef.current?.focus(), []);

  const searching = query.trim() !== "";
  const results = useMemo(() => (searching ? index.search(query) : []), [query, searching]);
  const resultIds = new Set(results.map((topic) => topic.id));
  const shownPage: HelpPage = searching ? { type: "search" } : page;

  const onSearch = (text: string) => {
    setQuery(text);
    if (text.trim() === "" && query.trim() !== "") setPage({ type: "home" });
  };

  const topicButton = (topic: HelpTopic) => (
    <li key={topic.id}>
      <button
        type="button"
        className="help-contents-topic"
        aria-current={shownPage.type === "topic" && shownPage.topicId === topic.id ? "page" : undefined}
        onClick={() => {
          setQuery("");
          go({ type: "topic", topicId: topic.id });
        }}
      >
        {topic.title}
      </button>
    </li>
  );

  const contentsSection = (section: HelpSection) => {
    const topics = searching ? section.topics.filter((topic) => resultIds.has(topic.id)) : section.topics;
    if (searching && topics.length === 0) return null;
    const open = searching || expanded.has(section.id);
    const toggle = () => setExpanded((held) => toggled(held, section.id));
    return (
      <li key={section.id} className="help-contents-section">
        <div className="help-contents-head">
          <button type="button" className="help-toggle" aria-label={`${open ? "Collapse" : "Expand"} ${section.title}`} aria-expanded={open} disabled={searching} onClick={toggle}>
            {open ? "▾" : "▸"}
          </button>
          <button
            type="button"
            className="help-contents-title"
            aria-current={shownPage.type === "section" && shownPage.sectionId === section.id ? "page" : undefined}
            onClick={() => go({ type: "section", sectionId: section.id })}
          >
            {searching ? `${section.title} (${topics.length})` : section.title}
          </button>
        </div>
        {open && <ul>{topics.map(topicButton)}</ul>}
      </li>
    );
  };

  let body: React.ReactNode;
  if (shownPage.type === "search") {
    const text = query.trim();
    body = (
      <>
        <Breadcrumb onHome={() => go({ type: "home" })} />
        <h2>Search results</h2>
        <p>
          {results.length === 0
            ? `No topic mentions “${text}”. Try a shorter word, or browse the topics on the left.`
            : `${results.length} ${results.length === 1 ? "topic mentions" : "topics mention"} “${text}”.`}
        </p>
        <div className="help-cards">
          {results.map((topic) => (
            <button
              key={topic.id}
              type="button"
              className="help-card"
              onClick={() => {
                setQuery("");
                go({ type: "topic", topicId: topic.id });
              }}
            >
              <span className="help-card-section">{index.sectionOf(topic.id)?.title}</span>
              <strong>{topic.title}</strong>
              <span>{topic.summary}</span>
            </button>
          ))}
        </div>
      </>
    );
  } else if (shownPage.type === "section") {
    const section = index.section(shownPage.sectionId) as HelpSection;
    body = (
      <>
        <Breadcrumb onHome={() => go({ type: "home" })} />
        <h2>{section.title}</h2>
        <p className="help-summary">{section.summary}</p>
        {(section.intro ?? []).map((block, i) => (
          <Block key={i} block={block} />
        ))}
        <h3>In this topic</h3>
        <div className="help-cards">
          {section.topics.map((topic) => (
            <button key={topic.id} type="button" className="help-card" onClick={() => go({ type: "topic", topicId: topic.id })}>
              <strong>{topic.title}</strong>
              <span>{topic.summary}</span>
            </button>
          ))}
        </div>
      </>
    );
  } else if (shownPage.type === "topic") {
    const topic = index.topic(shownPage.topicId) as HelpTopic;
    const section = index.sectionOf(topic.id) as HelpSection;
    const previous = index.previous(topic.id);
    const next = index.next(topic.id);
    const related = topic.related.map((id) => index.topic(id)).filter((t): t is HelpTopic => t !== undefined);
    body = (
      <>
        <Breadcrumb onHome={() => go({ type: "home" })} section={{ title: section.title, open: () => go({ type: "section", sectionId: section.id }) }} />
        <h2>{topic.title}</h2>
        <p className="help-summary">{topic.summary}</p>
        {topic.blocks.map((block, i) => (
          <Block key={i} block={block} />
        ))}
        {related.length > 0 && (
          <div className="help-related">
            <h3>Related</h3>
            {related.map((other) => (
              <button key={other.id} type="button" onClick={() => go({ type: "topic", topicId: other.id })}>
                {other.title}
              </button>
            ))}
          </div>
        )}
        <nav className="help-pager" aria-label="Previous and next topics">
          {previous ? (
            <button type="button" className="help-pager-previous" onClick={() => go({ type: "topic", topicId: previous.id })}>
              <span>‹ Previous</span>
              <strong>{previous.title}</strong>
            </button>
          ) : (
            <span />
          )}
          {next && (
            <button type="button" className="help-pager-next" onClick={() => go({ type: "topic", topicId: next.id })}>
              <span>Next ›</span>
              <strong>{next.title}</strong>
            </button>
          )}
        </nav>
      </>
    );
  } else {
    body = (
      <>
        <h2>Zarvo Help</h2>
        <p>Choose a topic, or search above. Each topic covers what to click, what happens, and what the result does and does not tell you.</p>
        <div className="help-cards">
          {index.manual.map((section) => (
            <button key={section.id} type="button" className="help-card" onClick={() => go({ type: "section", sectionId: section.id })}>
              <strong>{section.title}</strong>
              <span>{section.summary}</span>
              <span className="help-card-count">{plural(section.topics.length, "topic", "topics")}</span>
            </button>
          ))}
        </div>
      </>
    );
  }

  return (
    <Modal labelledBy={titleId} className="help-modal" onBackdrop={onClose} onEscape={onClose}>
      <header className="help-header">
        <div>
          <h2 id={titleId}>Help</h2>
          <p>How to use Zarvo.</p>
        </div>
        <input
          ref={searchRef}
          type="search"
          className="help-search"
          placeholder="Search help"
          aria-label="Search help"
          value={query}
          onChange={(event) => onSearch(event.target.value)}
        />
        <button type="button" className="help-close" aria-label="Close help" onClick={onClose}>
          ✕
        </button>
      </header>
      <div className="help-body">
        <nav className="help-contents" aria-label="Help contents">
          <button type="button" className="help-contents-home" aria-current={shownPage.type === "home" ? "page" : undefined} onClick={() => go({ type: "home" })}>
            All topics
          </button>
          <ul>{index.manual.map(contentsSection)}</ul>
        </nav>
        <div className="help-page" ref={pageRef}>
          {body}
        </div>
      </div>
    </Modal>
  );
}
export default HelpViewer;
