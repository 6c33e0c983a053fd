import { expect, test } from "vitest";
import type { Area, Task } from "../database/entities";
import { groupTasksByArea } from "./taskGroups";

function task(id: string, areaId?: string): Task {
  return { id, title: id, areaId, repeatFrom: "due", sortKey: "", reminders: [], createdAt: 1, updatedAt: 1, source: "local" };
}

function area(id: string, name: string): Area {
  return { id, name, color: "blue", sortKey: id, createdAt: 1, updatedAt: 1, source: "local" };
}

const work = area("w", "Work");
const home = area("h", "Home");

test.each([
  {
    name: "live areas in the order given, then No area; tasks in list order",
    tasks: [task("1", "h"), task("2"), task("3", "w"), task("4", "h")],
    areas: [work, home],
    expected: [["Work", ["3"]], ["Home", ["1", "4"]], ["No area", ["2"]]],
  },
  {
    name: "tasks of a deleted or unknown area go to No area",
    tasks: [task("1", "gone"), task("2", "h"), task("3")],
    areas: [work],
    expected: [["No area", ["1", "2", "3"]]],
  },
  { name: "no live areas gives one No area group", tasks: [task("1"), task("2")], areas: [], expected: [["No area", ["1", "2"]]] },
  { name: "no tasks gives no groups", tasks: [], areas: [work, home], expected: [] },
])("$name", ({ tasks, areas, expected }) => {
  expect(groupTasksByArea(tasks, areas).map((group) => [group.title, group.tasks.map((item) => item.id)])).toEqual(expected);
});

test("group keys are the area ids and none", () => {
  expect(groupTasksByArea([task("1", "w"), task("2")], [work]).map((group) => group.key)).toEqual(["w", "none"]);
});
