import { useRouter } from "@tanstack/react-router";
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNotes } from "../notes/useNotes";
import { localTimeZone } from "../recurrence/dates";
import { setTheme } from "../shell/theme";
import { useEvents, useTasks } from "../sync/liveQuery";
import { useAreas } from "../tasks/areas";
import { Dialog } from "../ui/Dialog";
import { isComposingKey } from "../ui/keyboard";
import { selectItem, setPaletteOpen, setQuickAddOpen, usePaletteOpen } from "../ui/uiState";
import { buildPaletteItems, type PaletteItem } from "./paletteItems";
import "./palette.css";

/** Commands and search in one dialog; Command+K or the sidebar's Search row opens it. */
export function SearchPalette() {
  const isOpen = usePaletteOpen();
  return (
    <Dialog isOpen={isOpen} onOpenChange={setPaletteOpen} title="Search" isTitleHidden isWide>
      {/* The dialog draws its body only while open, so each opening starts from an empty query. */}
      <PaletteBody />
    </Dialog>
  );
}

function usePaletteItems(query: string): PaletteItem[] {
  const router = useRouter();
  const areas = useAreas();
  const events = useEvents();
  const tasks = useTasks();
  const notes = useNotes();
  return useMemo(
    () =>
      buildPaletteItems({
        query,
        areas: areas ?? [],
        events: events ?? [],
        tasks: tasks ?? [],
        notes: notes ?? [],
        timeZone: localTimeZone(),
        now: Date.now(),
        go: (path) => void router.navigate({ to: path }),
        select: selectItem,
        openQuickAdd: () => setQuickAddOpen(true),
        setTheme,
      }),
    [query, areas, events, tasks, notes, router],
  );
}

function PaletteBody() {
  const [query, setQuery] = useState("");
  const [storedIndex, setActiveIndex] = useState(0);
  const items = usePaletteItems(query);
  const activeIndex = Math.max(0, Math.min(storedIndex, items.length - 1));
  const listId = useId();
  const rowId = (index: number): string => `${listId}-row-${index}`;
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    listRef.current?.querySelector(".palette-row-active")?.scrollIntoView({ block: "nearest" });
  }, [activeIndex, items]);

  const run = (item: PaletteItem | undefined): void => {
    if (item === undefined) return;
    // Closed first, so an action that opens something else (quick add, a page) is not covered by the palette.
    setPaletteOpen(false);
    item.run();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (isComposingKey(event.nativeEvent)) return;
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        setActiveIndex(Math.min(activeIndex + 1, items.length - 1));
        break;
      case "ArrowUp":
        event.preventDefault();
        setActiveIndex(Math.max(activeIndex - 1, 0));
        break;
      case "Enter":
        event.preventDefault();
        run(items[activeIndex]);
        break;
    }
  };

  return (
    <div className="palette">
      <input
        className="palette-input"
        autoFocus
        placeholder="Search or run a command"
        aria-label="Search or run a command"
        aria-controls={listId}
        aria-activedescendant={items.length === 0 ? undefined : rowId(activeIndex)}
        autoComplete="off"
        spellCheck={false}
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setActiveIndex(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div ref={listRef} id={listId} className="palette-list" role="listbox" aria-label="Results">
        {items.length === 0 ? (
          <div className="palette-empty">No results</div>
        ) : (
          items.map((item, index) => (
            <div
              key={item.id}
              id={rowId(index)}
              role="option"
              aria-selected={index === activeIndex}
              className={index === activeIndex ? "palette-row palette-row-active" : "palette-row"}
              onPointerMove={() => {
                if (index !== activeIndex) setActiveIndex(index);
              }}
              onClick={() => run(item)}
            >
              <span className="palette-label">{item.label}</span>
              {item.hint !== "" && <span className="palette-hint">{item.hint}</span>}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
