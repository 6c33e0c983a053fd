// The add rows of the list pages: a typed line always makes a task, in the quick-add language.
import type { Area } from "../database/entities";
import { createQuickAddItem } from "../quickAdd/createQuickAddItem";
import { parseQuickAdd } from "../quickAdd/parseQuickAdd";
import type { Save } from "../sync/save";
import { showErrorToast } from "../ui/toasts";

/**
 * Saves the task the line describes: in the area named after "#" when one matches, else in the
 * fallback. Anything that goes wrong, the parse included, writes nothing, shows the error and
 * rejects, so the add row keeps the text.
 */
export async function addTaskLine({
  text,
  areas,
  fallbackAreaId,
  timeZone,
  save,
}: {
  text: string;
  areas: readonly Area[];
  fallbackAreaId: string | undefined;
  timeZone: string;
  save: Save;
}): Promise<void> {
  try {
    const now = Date.now();
    const parsed = parseQuickAdd({ text: `/t ${text}`, now, timeZone });
    await createQuickAddItem({ parsed, areas, fallbackAreaId, now, save });
  } catch (failure) {
    showErrorToast(failure);
    throw failure;
  }
}
