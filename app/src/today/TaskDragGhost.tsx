import { useDragGhost } from "./taskDrag";
import "./taskDrag.css";

const ghostOffsetX = 12;
const ghostOffsetY = 8;

/** Drawn once by the layout; it lets the pointer through so it never hides a drop target. */
export function TaskDragGhost() {
  const { title, x, y } = useDragGhost();
  if (title === undefined) return null;
  return (
    <div className="task-drag-ghost" style={{ left: x + ghostOffsetX, top: y + ghostOffsetY }}>
      {title}
    </div>
  );
}
