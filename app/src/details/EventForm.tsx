import { useState } from "react";
import type { Area, Event } from "../database/entities";
import type { Occurrence } from "../recurrence/expand";
import { deleteOccurrence, editOccurrence } from "../repeating/occurrenceEdits";
import { useSave } from "../sync/useSave";
import { Input } from "../ui/controls";
import { showErrorToast } from "../ui/toasts";
import { AreaSelect, DetailActions, DetailField, DetailTitle, RepeatSelect } from "./DetailFields";
import { eventFormValues, eventPatch, isEmptyPatch, isEventFormValid, storedZoneOf, type EventFormValues } from "./eventFormValues";

export interface EventFormProps {
  occurrence: Occurrence;
  events: readonly Event[];
  areas: readonly Area[];
  timeZone: string;
  /** Closes the panel once the edit is done with. */
  onClose(): void;
}

export function EventForm({ occurrence, events, areas, timeZone, onClose }: EventFormProps) {
  const save = useSave();
  // Captured once: the form works on the occurrence as it was selected.
  const [before] = useState(() => eventFormValues(occurrence.event, occurrence.timing, timeZone));
  const [values, setValues] = useState<EventFormValues>(before);
  const [isBusy, setBusy] = useState(false);
  const isValid = isEventFormValid(values, timeZone);
  const change = (partial: Partial<EventFormValues>) => setValues((current) => ({ ...current, ...partial }));

  // Cancelling the scope question keeps the panel and its edits; a failure says why and keeps them too.
  const run = async (action: () => Promise<"missing" | "cancelled" | "saved">) => {
    setBusy(true);
    try {
      if ((await action()) !== "cancelled") onClose();
    } catch (failure) {
      showErrorToast(failure);
    } finally {
      setBusy(false);
    }
  };
  const submit = () => {
    if (!isValid || isBusy) return;
    const patch = eventPatch(before, values, timeZone, storedZoneOf(occurrence.timing, timeZone));
    if (isEmptyPatch(patch)) {
      onClose();
      return;
    }
    void run(() => editOccurrence({ events, occurrence, patch, save }));
  };
  const remove = () => {
    if (!isBusy) void run(() => deleteOccurrence({ events, occurrence, save }));
  };

  return (
    <div className="detail-form">
      <DetailTitle value={values.title} onChange={(title) => change({ title })} onSave={submit} />
      <AreaSelect areas={areas} value={values.areaId} onChange={(areaId) => change({ areaId })} />
      <label className="detail-check">
        <input type="checkbox" checked={values.isAllDay} onChange={(event) => change({ isAllDay: event.target.checked })} />
        All-day
      </label>
      <DetailField label="Starts">
        <span className="detail-pair">
          <Input type="date" aria-label="Start date" value={values.startDate} onChange={(event) => change({ startDate: event.target.value })} />
          {!values.isAllDay && (
            <Input type="time" aria-label="Start time" value={values.startTime} onChange={(event) => change({ startTime: event.target.value })} />
          )}
        </span>
      </DetailField>
      <DetailField label="Ends">
        <span className="detail-pair">
          <Input type="date" aria-label="End date" value={values.endDate} onChange={(event) => change({ endDate: event.target.value })} />
          {!values.isAllDay && (
            <Input type="time" aria-label="End time" value={values.endTime} onChange={(event) => change({ endTime: event.target.value })} />
          )}
        </span>
      </DetailField>
      <RepeatSelect value={values.preset} onChange={(preset) => change({ preset })} />
      <DetailField label="Location">
        <Input value={values.location} onChange={(event) => change({ location: event.target.value })} />
      </DetailField>
      <DetailActions isBusy={isBusy} canSave={isValid} onDelete={remove} onSave={submit} />
    </div>
  );
}
