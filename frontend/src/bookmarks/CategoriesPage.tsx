// The Bookmarks page of Settings: the open case's categories, each of which
// can be kept for future cases and given a shortcut, and the saved categories
// that every new case offers.
import { useEffect, useState, type ReactNode } from "react";
import { confirm } from "../ui/confirm";
import { CASE_STATE_CHANGED } from "../storage/caseStore";
import {
  bookmarksUsing,
  CASE_CATEGORIES_CHANGED,
  caseCategories,
  caseHasOwnCategories,
  categoryProblem,
  dropCategoryFromBookmarks,
  IMPORTANT,
  newCategoryId,
  SAVED_CATEGORIES_CHANGED,
  savedCategories,
  withCategory,
  writeCaseCategories,
  writeSavedCategories,
  type BookmarkCategory,
} from "./categories";
import { editBookmarkShortcut } from "./BookmarkShortcutEditor";
import { openHelp } from "../exports/help/helpModel";
import { combinationText, readShortcuts, SHORTCUTS_CHANGED } from "./shortcuts";

const NEW_COLOUR = "#2563eb";

/** The lists as stored, read again whenever another screen changes them. */
function useCategoryLists() {
  const read = () => ({ case: caseCategories(), saved: savedCategories(), shortcuts: readShortcuts() });
  const [lists, setLists] = useState(read);
  useEffect(() => {
    const reread = () => setLists(read());
    const events = [CASE_CATEGORIES_CHANGED, SAVED_CATEGORIES_CHANGED, SHORTCUTS_CHANGED, CASE_STATE_CHANGED, "storage"];
    for (const event of events) window.addEventListener(event, reread);
    return () => {
      for (const event of events) window.removeEventListener(event, reread);
    };
  }, []);
  return lists;
}

function CategoryForm(props: {
  list: readonly BookmarkCategory[];
  category?: BookmarkCategory;
  action: string;
  onDone: (label: string, color: string) => void;
  onCancel?: () => void;
}) {
  const [label, setLabel] = useState(props.category?.label ?? "");
  const [color, setColor] = useState(props.category?.color ?? NEW_COLOUR);
  const [problem, setProblem] = useState<string | null>(null);
  const submit = () => {
    const found = categoryProblem(props.list, label, color, props.category?.id);
    setProblem(found);
    if (found) return;
    props.onDone(label.trim(), color);
    if (!props.category) {
      setLabel("");
      setColor(NEW_COLOUR);
    }
  };
  return (
    <form
      className="category-form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <input aria-label="Category name" placeholder={props.category ? undefined : "New category"} value={label} maxLength={60} onChange={(e) => setLabel(e.target.value)} />
      <input aria-label="Category color" type="color" value={color} onChange={(e) => setColor(e.target.value)} />
      <button type="submit">{props.action}</button>
      {props.onCancel && (
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
      )}
      {problem && <p className="dialog-error">{problem}</p>}
    </form>
  );
}

interface ListProps {
  title: string;
  note: string;
  categories: BookmarkCategory[];
  onWrite: (list: BookmarkCategory[]) => void;
  /** How many bookmarks of the open case lose a category deleted from this list. */
  losing: (id: string) => number;
  rowActions?: (category: BookmarkCategory) => ReactNode;
}

function CategoryList({ title, note, categories, onWrite, losing, rowActions }: ListProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const write = (list: BookmarkCategory[]) => {
    try {
      onWrite(list);
      setError(null);
      return true;
    } catch {
      setError("The categories could not be kept: local storage is full or unavailable.");
      return false;
    }
  };
  const remove = async (category: BookmarkCategory) => {
    const lost = losing(category.id);
    if (lost > 0) {
      const ok = await confirm(`${lost === 1 ? "1 bookmark uses" : `${lost} bookmarks use`} "${category.label}" and will lose it.`, {
        title: `Delete "${category.label}"?`,
        okLabel: "Delete",
        tone: "danger",
      });
      if (!ok) return;
    }
    if (write(categories.filter((c) => c.id !== category.id)) && lost > 0) dropCategoryFromBookmarks(category.id);
  };
  return (
    <section className="setting" aria-label={title}>
      <h3>{title}</h3>
      <p className="dialog-note">{note}</p>
      <ul className="category-list">
        {categories.map((category) => (
          <li key={category.id} aria-label={category.label}>
            {editing === category.id ? (
              <CategoryForm
                list={categories}
                category={category}
                action="Save"
                onCancel={() => setEditing(null)}
                onDone={(label, color) => {
                  if (write(withCategory(categories, { ...category, label, color }))) setEditing(null);
                }}
              />
            ) : (
              <>
                <span className="swatch" style={{ background: category.color }} title={category.color} aria-hidden="true" />
                <span className="category-label">{category.label}</span>
                {rowActions?.(category)}
                <button type="button" onClick={() => setEditing(category.id)}>
                  Edit
                </button>
                {category.id !== IMPORTANT.id && (
                  <button type="button" onClick={() => void remove(category)}>
                    Delete
                  </button>
                )}
              </>
            )}
          </li>
        ))}
      </ul>
      <CategoryForm list={categories} action="Add Category" onDone={(label, color) => write([...categories, { id: newCategoryId(label, categories), label, color }])} />
      {error && <p className="dialog-error">{error}</p>}
    </section>
  );
}

export function CategoriesPage() {
  const lists = useCategoryLists();
  const [keepError, setKeepError] = useState<string | null>(null);
  const keep = (category: BookmarkCategory) => {
    try {
      writeSavedCategories(withCategory(lists.saved, category));
      setKeepError(null);
    } catch {
      setKeepError(`"${category.label}" could not be kept for future cases: local storage is full or unavailable.`);
    }
  };
  const savedHas = (c: BookmarkCategory) => lists.saved.some((s) => s.id === c.id && s.label === c.label && s.color === c.color);
  const shortcutOf = (id: string) => {
    const held = lists.shortcuts.find((s) => s.categoryId === id);
    return held ? combinationText(held) : "No shortcut";
  };
  return (
    <>
      <CategoryList
        title="This Case's Categories"
        note="The categories bookmarks of the open case file into. A new case starts with the saved ones."
        categories={lists.case}
        onWrite={writeCaseCategories}
        losing={bookmarksUsing}
        rowActions={(category) => (
          <>
            <button type="button" title="Choose the key combination that bookmarks into this category" onClick={() => editBookmarkShortcut({ category, categories: lists.case })}>
              {`Shortcut: ${shortcutOf(category.id)}`}
            </button>
            <button type="button" disabled={savedHas(category)} onClick={() => keep(category)}>
              {savedHas(category) ? "Kept for Future Cases" : "Keep for Future Cases"}
            </button>
          </>
        )}
      />
      {keepError && <p className="dialog-error">{keepError}</p>}
      <CategoryList
        title="Saved Categories"
        note="Kept on this computer. Every new case offers them, and closing a case never removes them."
        categories={lists.saved}
        onWrite={writeSavedCategories}
        // A case without a list of its own shows the saved one.
        losing={(id) => (caseHasOwnCategories() ? 0 : bookmarksUsing(id))}
      />
      <button type="button" onClick={() => openHelp("bm-categories")}>
        Help on Bookmark Categories
      </button>
    </>
  );
}
