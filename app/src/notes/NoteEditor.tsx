import type { EditorOptions } from "@tiptap/core";
import { useEditor, type Editor } from "@tiptap/react";
import { useEffect, useLayoutEffect, useRef } from "react";
import type * as Y from "yjs";
import { forwardingHooks, type NoteEditorHooks } from "./noteEditorHooks";
import { noteExtensions } from "./noteExtensions";
import { selectionBlocksLaidOut, skipsOffscreenBlocks } from "./offscreenBlocks";

/** The editor on one document; `hooks` is read at each call, so callbacks may change freely. */
export function noteEditorOptions({ doc, hooks }: { doc: Y.Doc; hooks: () => NoteEditorHooks }): Partial<EditorOptions> {
  let isPaused = false;
  const extensions = noteExtensions({ doc, hooks: () => forwardingHooks(hooks) });
  const skipping = skipsOffscreenBlocks();
  return {
    enableContentCheck: true,
    // notes.css carries the editor's base rules.
    injectCSS: false,
    extensions: skipping ? [...extensions, selectionBlocksLaidOut] : extensions,
    editorProps: { attributes: { class: skipping ? "note-editor note-editor-skipping" : "note-editor", "aria-label": "Note body", role: "textbox", "aria-multiline": "true" } },
    // The shared document is never repaired nor dropped: a newer client still needs its content.
    // Read-only stays until the page is opened again.
    // The first report can come while the editor is still being built, before it has a view.
    onContentError: ({ editor }) => {
      if (isPaused) return;
      isPaused = true;
      editor.setEditable(false);
      hooks().unknownContent();
    },
  };
}

const retiredEditors = new WeakSet<Editor>();

export function NoteEditor({
  doc,
  hooks,
  onEditor,
}: {
  doc: Y.Doc;
  hooks: NoteEditorHooks;
  onEditor?: (editor: Editor | undefined) => void;
}) {
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  const onEditorRef = useRef(onEditor);
  onEditorRef.current = onEditor;

  const hostRef = useRef<HTMLDivElement>(null);

  const editor = useEditor(
    {
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      // Mounted once, straight into the host: the stock content component re-renders every block
      // for its node views and reconfigures the plugins, which on a long note costs seconds.
      element: null,
      ...noteEditorOptions({ doc, hooks: () => hooksRef.current }),
    },
    [doc],
  );

  useLayoutEffect(() => {
    const host = hostRef.current;
    if (host === null || retiredEditors.has(editor)) return;
    editor.mount(host);
    return () => {
      // An unmounted editor counts as destroyed to useEditor, which would then never destroy it:
      // it is destroyed here, and useEditor makes a new one should this component stay.
      retiredEditors.add(editor);
      editor.destroy();
    };
  }, [editor]);

  useEffect(() => {
    onEditorRef.current?.(editor);
    return () => onEditorRef.current?.(undefined);
  }, [editor]);

  return <div ref={hostRef} className="note-editor-host" />;
}
