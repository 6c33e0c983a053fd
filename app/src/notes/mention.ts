import { mergeAttributes, Node } from "@tiptap/core";

export const mentionEntityTypes = ["event", "task", "note"] as const;
export type MentionEntityType = (typeof mentionEntityTypes)[number];

export function isMentionEntityType(value: unknown): value is MentionEntityType {
  return typeof value === "string" && (mentionEntityTypes as readonly string[]).includes(value);
}

/** A reference to a note, task or event, edited as one unit and shown as "@label". */
export const mention = Node.create({
  name: "mention",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,

  addAttributes() {
    return {
      entityType: {
        default: null,
        parseHTML: (element) => {
          const value = element.getAttribute("data-entity-type");
          return isMentionEntityType(value) ? value : null;
        },
        renderHTML: (attributes) =>
          isMentionEntityType(attributes["entityType"]) ? { "data-entity-type": attributes["entityType"] } : {},
      },
      entityId: {
        default: null,
        parseHTML: (element) => element.getAttribute("data-entity-id"),
        renderHTML: (attributes) =>
          typeof attributes["entityId"] === "string" ? { "data-entity-id": attributes["entityId"] } : {},
      },
      label: {
        default: "",
        parseHTML: (element) => element.getAttribute("data-label") ?? (element.textContent ?? "").replace(/^@/, ""),
        renderHTML: (attributes) => ({ "data-label": typeof attributes["label"] === "string" ? attributes["label"] : "" }),
      },
    };
  },

  parseHTML() {
    return [{ tag: "span[data-mention]" }];
  },

  renderHTML({ node, HTMLAttributes }) {
    return ["span", mergeAttributes({ "data-mention": "", class: "note-mention" }, HTMLAttributes), `@${String(node.attrs["label"] ?? "")}`];
  },

  renderText({ node }) {
    return `@${String(node.attrs["label"] ?? "")}`;
  },
});
