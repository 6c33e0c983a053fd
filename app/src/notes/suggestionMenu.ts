import type { SuggestionKeyDownProps, SuggestionOptions, SuggestionProps } from "@tiptap/suggestion";

export interface SuggestionMenuItems<I> {
  label(item: I): string;
  hint(item: I): string;
}

/** Gap between the trigger's bottom edge and the menu. */
const menuGapPx = 4;

/**
 * The list drawn under a "@" or "/" trigger. It never takes the focus: the editor keeps the caret
 * and hands the menu its keys, and a press on an item runs it before the editor could blur.
 */
export function suggestionMenuRenderer<I>({ label, hint }: SuggestionMenuItems<I>): NonNullable<SuggestionOptions<I, I>["render"]> {
  return () => {
    let element: HTMLElement | undefined;
    let latest: SuggestionProps<I, I> | undefined;
    // What the last finished search gave: a search still running leaves the list as it is.
    let shown: I[] = [];
    let activeIndex = 0;

    const run = (item: I | undefined) => {
      if (item !== undefined) latest?.command(item);
    };

    const place = () => {
      if (element === undefined || latest === undefined) return;
      const rect = latest.decorationNode?.getBoundingClientRect() ?? latest.clientRect?.() ?? undefined;
      if (rect === undefined || rect === null) return;
      element.style.left = `${rect.left + window.scrollX}px`;
      element.style.top = `${rect.bottom + menuGapPx + window.scrollY}px`;
    };

    const draw = () => {
      if (element === undefined || latest === undefined) return;
      element.replaceChildren();
      const items = shown;
      if (items.length === 0 && !latest.loading) {
        const empty = document.createElement("div");
        empty.className = "note-suggest-empty";
        empty.textContent = "No results";
        element.append(empty);
      }
      items.forEach((item, index) => {
        const button = document.createElement("button");
        button.type = "button";
        button.tabIndex = -1;
        button.className = index === activeIndex ? "note-suggest-item is-active" : "note-suggest-item";
        button.setAttribute("role", "option");
        button.setAttribute("aria-selected", String(index === activeIndex));
        const text = document.createElement("span");
        text.className = "note-suggest-label";
        text.textContent = label(item);
        const hintElement = document.createElement("span");
        hintElement.className = "note-suggest-hint";
        hintElement.textContent = hint(item);
        button.append(text, hintElement);
        button.addEventListener("mousedown", (event) => {
          event.preventDefault();
          run(item);
        });
        element?.append(button);
        // jsdom has no layout, so no scrolling either.
        if (index === activeIndex) button.scrollIntoView?.({ block: "nearest" });
      });
      place();
    };

    const remove = () => {
      element?.remove();
      element = undefined;
      latest = undefined;
      shown = [];
    };

    return {
      onStart(props) {
        remove();
        latest = props;
        shown = props.items;
        activeIndex = 0;
        element = document.createElement("div");
        element.className = "note-suggest";
        element.setAttribute("role", "listbox");
        document.body.append(element);
        draw();
      },
      onUpdate(props) {
        if (element === undefined) return;
        latest = props;
        if (props.loading) {
          place();
          return;
        }
        shown = props.items;
        activeIndex = 0;
        draw();
      },
      onKeyDown({ event }: SuggestionKeyDownProps) {
        if (event.key === "Escape") return true;
        const items = shown;
        if (items.length === 0) return false;
        if (event.key === "ArrowDown" || event.key === "ArrowUp") {
          const step = event.key === "ArrowDown" ? 1 : -1;
          activeIndex = (activeIndex + step + items.length) % items.length;
          draw();
          return true;
        }
        if (event.key === "Enter" || event.key === "Tab") {
          run(items[activeIndex]);
          return true;
        }
        return false;
      },
      onExit() {
        remove();
      },
    };
  };
}
