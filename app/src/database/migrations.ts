import type { DatabaseAdapter } from "./types";

// Each statement is stored and run exactly as written here: SQLite keeps the text as the schema.
// Never edit a released migration; append a new one.
export const migrations: readonly (readonly string[])[] = [
  [
    `CREATE TABLE \`areas\` (
\t\`id\` text PRIMARY KEY NOT NULL,
\t\`created_at\` integer DEFAULT 0 NOT NULL,
\t\`updated_at\` integer DEFAULT 0 NOT NULL,
\t\`deleted_at\` integer,
\t\`source\` text DEFAULT 'local' NOT NULL,
\t\`external_id\` text,
\t\`clock\` text DEFAULT '{}' NOT NULL,
\t\`name\` text DEFAULT '' NOT NULL,
\t\`color\` text DEFAULT 'gray' NOT NULL,
\t\`sort_key\` text DEFAULT '' NOT NULL
);`,
    `CREATE TABLE \`events\` (
\t\`id\` text PRIMARY KEY NOT NULL,
\t\`created_at\` integer DEFAULT 0 NOT NULL,
\t\`updated_at\` integer DEFAULT 0 NOT NULL,
\t\`deleted_at\` integer,
\t\`source\` text DEFAULT 'local' NOT NULL,
\t\`external_id\` text,
\t\`clock\` text DEFAULT '{}' NOT NULL,
\t\`area_id\` text,
\t\`title\` text DEFAULT '' NOT NULL,
\t\`location\` text,
\t\`all_day\` integer DEFAULT 0 NOT NULL,
\t\`start_at\` integer,
\t\`end_at\` integer,
\t\`start_date\` text,
\t\`end_date\` text,
\t\`tz\` text,
\t\`rrule\` text,
\t\`status\` text DEFAULT 'confirmed' NOT NULL,
\t\`reminders\` text DEFAULT '[]' NOT NULL,
\t\`series_id\` text,
\t\`recurrence_id\` text,
\t\`split_from_id\` text
);`,
    `CREATE INDEX \`events_start_at\` ON \`events\` (\`start_at\`);`,
    `CREATE INDEX \`events_start_date\` ON \`events\` (\`start_date\`);`,
    `CREATE INDEX \`events_series_id\` ON \`events\` (\`series_id\`);`,
    `CREATE TABLE \`links\` (
\t\`id\` text PRIMARY KEY NOT NULL,
\t\`created_at\` integer DEFAULT 0 NOT NULL,
\t\`updated_at\` integer DEFAULT 0 NOT NULL,
\t\`deleted_at\` integer,
\t\`source\` text DEFAULT 'local' NOT NULL,
\t\`external_id\` text,
\t\`clock\` text DEFAULT '{}' NOT NULL,
\t\`area_id\` text,
\t\`from_type\` text DEFAULT 'note' NOT NULL,
\t\`from_id\` text DEFAULT '' NOT NULL,
\t\`to_type\` text DEFAULT 'note' NOT NULL,
\t\`to_id\` text DEFAULT '' NOT NULL,
\t\`kind\` text DEFAULT 'attached' NOT NULL,
\t\`recurrence_id\` text
);`,
    `CREATE INDEX \`links_from\` ON \`links\` (\`from_type\`,\`from_id\`);`,
    `CREATE INDEX \`links_to\` ON \`links\` (\`to_type\`,\`to_id\`);`,
    `CREATE TABLE \`notes\` (
\t\`id\` text PRIMARY KEY NOT NULL,
\t\`created_at\` integer DEFAULT 0 NOT NULL,
\t\`updated_at\` integer DEFAULT 0 NOT NULL,
\t\`deleted_at\` integer,
\t\`source\` text DEFAULT 'local' NOT NULL,
\t\`external_id\` text,
\t\`clock\` text DEFAULT '{}' NOT NULL,
\t\`area_id\` text,
\t\`title\` text DEFAULT '' NOT NULL,
\t\`pinned\` integer DEFAULT 0 NOT NULL,
\t\`body_text\` text DEFAULT '' NOT NULL
);`,
    `CREATE INDEX \`notes_updated_at\` ON \`notes\` (\`updated_at\`);`,
    `CREATE TABLE \`outbox\` (
\t\`position\` integer PRIMARY KEY AUTOINCREMENT NOT NULL,
\t\`id\` text NOT NULL,
\t\`batch_id\` text NOT NULL,
\t\`change\` text NOT NULL
);`,
    `CREATE UNIQUE INDEX \`outbox_id_unique\` ON \`outbox\` (\`id\`);`,
    `CREATE TABLE \`sync_state\` (
\t\`key\` text PRIMARY KEY NOT NULL,
\t\`value\` text NOT NULL
);`,
    `CREATE TABLE \`tasks\` (
\t\`id\` text PRIMARY KEY NOT NULL,
\t\`created_at\` integer DEFAULT 0 NOT NULL,
\t\`updated_at\` integer DEFAULT 0 NOT NULL,
\t\`deleted_at\` integer,
\t\`source\` text DEFAULT 'local' NOT NULL,
\t\`external_id\` text,
\t\`clock\` text DEFAULT '{}' NOT NULL,
\t\`area_id\` text,
\t\`title\` text DEFAULT '' NOT NULL,
\t\`done_at\` integer,
\t\`due_date\` text,
\t\`due_at\` integer,
\t\`due_tz\` text,
\t\`sched_start_at\` integer,
\t\`sched_end_at\` integer,
\t\`sched_tz\` text,
\t\`rrule\` text,
\t\`repeat_from\` text DEFAULT 'due' NOT NULL,
\t\`series_id\` text,
\t\`sort_key\` text DEFAULT '' NOT NULL,
\t\`reminders\` text DEFAULT '[]' NOT NULL
);`,
    `CREATE INDEX \`tasks_due_date\` ON \`tasks\` (\`due_date\`);`,
    `CREATE INDEX \`tasks_sched_start_at\` ON \`tasks\` (\`sched_start_at\`);`,
    `CREATE INDEX \`tasks_area_done\` ON \`tasks\` (\`area_id\`,\`done_at\`);`,
  ],
  [
    `CREATE TABLE \`note_updates\` (
\t\`seq\` integer PRIMARY KEY AUTOINCREMENT NOT NULL,
\t\`note_id\` text NOT NULL,
\t\`data\` blob NOT NULL,
\t\`created_at\` integer DEFAULT 0 NOT NULL
);`,
    `CREATE INDEX \`note_updates_note_id\` ON \`note_updates\` (\`note_id\`,\`seq\`);`,
  ],
];

async function appliedVersion(reader: Pick<DatabaseAdapter, "query">): Promise<number> {
  const version = (await reader.query("PRAGMA user_version"))[0]?.["user_version"];
  return typeof version === "number" ? version : 0;
}

/**
 * Brings the schema to the current version in one transaction: a failure leaves the file as it
 * was. A file written by a newer version (higher user_version) is used as it is.
 */
export async function runMigrations(adapter: DatabaseAdapter): Promise<void> {
  // A file already current is only read: every window checks at once at start-up, and the write
  // lock made each wait for the others (two more round trips each, behind their scripts).
  if ((await appliedVersion(adapter)) >= migrations.length) return;
  await adapter.transaction(async (view) => {
    // Read again under the lock: another window may have migrated meanwhile.
    const applied = await appliedVersion(view);
    for (const [index, statements] of migrations.entries()) {
      if (index < applied) continue;
      for (const statement of statements) await view.exec(statement);
      await view.exec(`PRAGMA user_version = ${index + 1}`);
    }
  });
}
