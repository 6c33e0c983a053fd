import { useState } from "react";
import type { Area, Task } from "../database/entities";
import { useSave } from "../sync/useSave";
import { Input } from "../ui/controls";
import { showErrorToast } from "../ui/toasts";
import { AreaSelect, DetailActions, DetailField, DetailTitle, RepeatSelect } from "./DetailFields";
import { changedTaskFields, taskFormValues, taskFromForm, type TaskFormValues } from "./taskFormValues";

export interface TaskFormProps {
  task: Task;
  areas: readonly Area[];
  timeZone: string;
  /** Closes the panel once the edit is done with. */
  onClose(): void;
}

export function TaskForm({ task, areas, timeZone, onClose }: TaskFormProps) {
  const save = useSave();
  const [values, setValues] = useState<TaskFormValues>(() => taskFormValues(task, timeZone));
  const [isBusy, setBusy] = useState(false);
  const canSave = values.title.trim() !== "";
  const change = (partial: Partial<TaskFormValues>) => setValues((current) => ({ ...current, ...partial }));

  // A failed write says why and keeps the panel with its edits.
  const run = async (write: () => Promise<void>) => {
    setBusy(true);
    try {
      await write();
      onClose();
    } catch (failure) {
      showErrorToast(failure);
    } finally {
      setBusy(false);
    }
  };
  const submit = () => {
    if (!canSave || isBusy) return;
    void run(async () => {
      const edited = taskFromForm(task, values, timeZone, Date.now());
      const changed = changedTaskFields(task, edited);
      if (changed.length > 0) await save.tasks([{ edit: edited, changed }]);
    });
  };
  const remove = () => {
    if (isBusy) return;
    void run(async () => {
      const now = Date.now();
      await save.tasks([{ edit: { ...task, deletedAt: now, updatedAt: now }, changed: ["deletedAt", "updatedAt"] }]);
    });
  };

  return (
    <div className="detail-form">
      <DetailTitle value={values.title} onChange={(title) => change({ title })} onSave={submit} />
      <AreaSelect areas={areas} value={values.areaId} onChange={(areaId) => change({ areaId })} />
      <DetailField label="Due">
        <span className="detail-pair">
          <Input type="date" aria-label="Due date" value={values.dueDate} onChange={(event) => change({ dueDate: event.target.value })} />
          <Input type="time" aria-label="Due time" value={values.dueTime} onChange={(event) => change({ dueTime: event.target.value })} />
        </span>
      </DetailField>
      <DetailField label="Schedule">
        <span className="detail-pair detail-pair-stacked">
          <Input
            type="date"
            aria-label="Schedule date"
            value={values.scheduleDate}
            onChange={(event) => change({ scheduleDate: event.target.value })}
          />
          <span className="detail-pair">
            <Input
              type="time"
              aria-label="Schedule start"
              value={values.scheduleStart}
              onChange={(event) => change({ scheduleStart: event.target.value })}
            />
            <Input
              type="time"
              aria-label="Schedule end"
              value={values.scheduleEnd}
              onChange={(event) => change({ scheduleEnd: event.target.value })}
            />
          </span>
        </span>
      </DetailField>
      <RepeatSelect value={values.preset} onChange={(preset) => change({ preset })} />
      <DetailActions isBusy={isBusy} canSave={canSave} onDelete={remove} onSave={submit} />
    </div>
  );
}
