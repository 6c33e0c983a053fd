// @vitest-environment jsdom
// The notes pages' saves on real SQLite, through a real sync engine that never goes online.
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Outlet,
  RouterProvider,
  useParams,
} from "@tanstack/react-router";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { migratedDatabases } from "../../tests/sync/databases";
import type { DatabaseAdapter } from "../database/types";
import type { Note } from "../database/entities";
import { createSyncEngine } from "../sync/engine";
import { createSave } from "../sync/save";
import { ServicesProvider, type Services } from "../sync/ServicesProvider";
import { writeLocal } from "../sync/writePath";
import { newNote } from "./newNote";
import { NotesPage } from "./NotesPage";
import { titleSaveDelayMs } from "./NotePage";
import { NoteView } from "./NoteView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The router restores scroll positions, which jsdom does not implement.
window.scrollTo = () => {};

const openDatabase = migratedDatabases("note-pages");
const roots: Root[] = [];

afterEach(async () => {
  for (const root of roots.splice(0)) await act(async () => root.unmount());
  document.body.replaceChildren();
});

function servicesOn(db: DatabaseAdapter): Services {
  let ids = 0;
  const sync = createSyncEngine({
    db,
    // Offline throughout: every write stays in the outbox.
    transport: {
      open: () => ({ send: () => {}, sendBinary: () => {}, close: () => {} }),
    },
    timers: {
      after: (milliseconds, run) => {
        const timer = setTimeout(run, milliseconds);
        return () => clearTimeout(timer);
      },
    },
    deviceId: "device-a",
    actor: "tester",
    schemaVersion: 1,
    now: () => Date.now(),
    newId: () => `id-${++ids}`,
    onRevoked: () => {},
  });
  return { db, sync };
}

async function render(services: Services, element: React.ReactNode): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  roots.push(root);
  await act(async () => root.render(<ServicesProvider services={services}>{element}</ServicesProvider>));
  return container;
}

const settle = (milliseconds = 20) => act(() => new Promise<void>((resolve) => setTimeout(resolve, milliseconds)));

async function until<T>(read: () => T | undefined | null | false, what: string, timeoutMs = 3000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await settle();
  }
}

/** The `Save` of another window on the same file. */
const otherWindow = (db: DatabaseAdapter) =>
  createSave(async (writes) => {
    await writeLocal(db, writes, { deviceId: "device-b", actor: "other window" });
  });

async function storedNote(db: DatabaseAdapter): Promise<Note> {
  const note = newNote({ title: "", now: 1 });
  await otherWindow(db).notes([note]);
  return note;
}

async function noteRow(db: DatabaseAdapter, id: string) {
  const [row] = await db.query("SELECT title, pinned, deleted_at FROM notes WHERE id = ?", [id]);
  return row;
}

function typeTitle(container: HTMLElement, title: string): void {
  const input = container.querySelector<HTMLInputElement>('input[aria-label="Note title"]')!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, title);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function press(container: HTMLElement, label: string): void {
  act(() => container.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!.click());
}

async function openedView(db: DatabaseAdapter, noteId: string, onTrashed = () => {}): Promise<HTMLElement> {
  const container = await render(servicesOn(db), <NoteView noteId={noteId} onTrashed={onTrashed} />);
  await until(() => container.querySelector('input[aria-label="Note title"]'), "the note page");
  return container;
}

describe("the note page's saves", () => {
  it("a title typed and trashed within 400 ms goes out with the trash, and nothing is saved after it", async () => {
    const db = await openDatabase();
    const { id: noteId } = await storedNote(db);
    const onTrashed = vi.fn();
    const container = await openedView(db, noteId, onTrashed);

    typeTitle(container, "Packing list");
    press(container, "Move note to Trash");
    await until(() => onTrashed.mock.calls.length === 1, "onTrashed");
    const trashed = await noteRow(db, noteId);
    expect(trashed).toMatchObject({ title: "Packing list", deleted_at: expect.any(Number) });

    const outbox = async () => (await db.query("SELECT count(*) AS n FROM outbox"))[0]!.n;
    const written = await outbox();
    await settle(titleSaveDelayMs + 100);
    expect(await outbox()).toBe(written);
    expect(await noteRow(db, noteId)).toEqual(trashed);
  });

  it("pin and a pending title both land, and a late title never brings back a note trashed elsewhere", async () => {
    const db = await openDatabase("pin");
    const note = await storedNote(db);
    const container = await openedView(db, note.id);

    typeTitle(container, "Recipes");
    press(container, "Pin note");
    await until(() => container.querySelector('button[aria-label="Unpin note"]'), "the pinned state");
    await settle(titleSaveDelayMs + 100);
    expect(await noteRow(db, note.id)).toEqual({ title: "Recipes", pinned: 1, deleted_at: null });

    // Another window trashes the note while a title is still waiting for its save.
    typeTitle(container, "Recipes, old");
    await otherWindow(await openDatabase("pin")).notes([{ edit: { ...note, deletedAt: 5, updatedAt: 5 }, changed: ["deletedAt", "updatedAt"] }]);
    await settle(titleSaveDelayMs + 100);
    expect(await noteRow(db, note.id)).toEqual({ title: "Recipes, old", pinned: 1, deleted_at: 5 });
  });
});

describe("the notes list", () => {
  it('"New note" twice in quick succession creates two notes and ends on the second', async () => {
    const db = await openDatabase();
    const rootRoute = createRootRoute({ component: Outlet });
    const notesRoute = createRoute({ getParentRoute: () => rootRoute, path: "/notes", component: NotesPage });
    const noteRoute = createRoute({
      getParentRoute: () => notesRoute,
      path: "$noteId",
      component: function OpenNote() {
        const { noteId } = useParams({ strict: false }) as { noteId: string };
        return <p className="open-note">{noteId}</p>;
      },
    });
    const router = createRouter({
      routeTree: rootRoute.addChildren([notesRoute.addChildren([noteRoute])]),
      history: createMemoryHistory({ initialEntries: ["/notes"] }),
    });
    const container = await render(servicesOn(db), <RouterProvider router={router} />);
    const button = await until(() => container.querySelector<HTMLButtonElement>('button[aria-label="New note"]'), "the list");

    act(() => {
      button.click();
      button.click();
    });
    const ids = await until(() => {
      const links = [...container.querySelectorAll(".notes-row")];
      return links.length === 2 ? links : null;
    }, "two rows");
    expect(ids).toHaveLength(2);
    const stored = await db.query("SELECT id FROM notes ORDER BY id");
    expect(stored).toHaveLength(2);
    // Ids are time-ordered, so the later one is the second note made.
    const second = stored[1]!.id as string;
    await until(() => router.state.location.pathname === `/notes/${second}`, "the second note's page");
    expect(container.querySelector(".open-note")?.textContent).toBe(second);
  });
});
