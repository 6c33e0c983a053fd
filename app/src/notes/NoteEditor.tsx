import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import { useEffect, useRef } from "react";
import type * as Y from "yjs";
import { forwardingHooks, type NoteEditorHooks } from "./noteEditorHooks";
import { noteExtensions } from "./noteExtensions";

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

  const editor = useEditor(
    {
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      enableContentCheck: true,
      extensions: noteExtensions({ doc, hooks: () => forwardingHooks(() => hooksRef.current) }),
      editorProps: { attributes: { class: "note-editor", "aria-label": "Note body", role: "textbox", "aria-multiline": "true" } },
      // The shared document is never repaired nor dropped: a newer client still needs its content.
      onContentError: ({ editor: failed }) => {
        if (!failed.isEditable) return;
        failed.setEditable(false);
        hooksRef.current.unknownContent();
      },
    },
    [doc],
  );

  useEffect(() => {
    onEditorRef.current?.(editor);
    return () => onEditorRef.current?.(undefined);
  }, [editor]);

  return <EditorContent editor={editor} className="note-editor-host" />;
}
