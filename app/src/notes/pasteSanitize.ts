import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { isAllowedLink } from "./linkPolicy";

const droppedElements = "script, style, iframe, object, embed, link, meta, base, form, noscript, template, svg, math";
const linkAttributes = ["href", "src", "action", "formaction", "xlink:href"];

/**
 * Pasted HTML without active content. DOMParser builds an inert document: nothing in it loads or
 * runs, unlike markup set on a live element.
 */
export function sanitizePastedHtml(html: string): string {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  for (const element of Array.from(parsed.body.querySelectorAll(droppedElements))) element.remove();
  for (const element of Array.from(parsed.body.querySelectorAll("*"))) {
    for (const { name, value } of Array.from(element.attributes)) {
      const lowered = name.toLowerCase();
      const isHandlerOrStyle = lowered.startsWith("on") || lowered === "style";
      const isRefusedLink = linkAttributes.includes(lowered) && !isAllowedLink(value);
      if (isHandlerOrStyle || isRefusedLink) element.removeAttribute(name);
    }
  }
  return parsed.body.innerHTML;
}

export const pasteSanitize = Extension.create({
  name: "pasteSanitize",

  addProseMirrorPlugins() {
    return [new Plugin({ key: new PluginKey("pasteSanitize"), props: { transformPastedHTML: sanitizePastedHtml } })];
  },
});
