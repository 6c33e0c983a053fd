// Starts the local service from the command line.
import { readOptions, USAGE } from "./config.js";
import { DevService } from "./service.js";

async function main(): Promise<void> {
  let options;
  try {
    options = readOptions(process.argv.slice(2), process.env);
  } catch (error) {
    console.error(error instanceof Error ? error.message : String(error));
    console.error(USAGE);
    process.exit(2);
  }
  if (options === "help") {
    console.log(USAGE);
    return;
  }
  const service = new DevService(options);
  await service.start();
  console.log(`orbalune devservice listening on ${service.url} (data: ${options.dataPath})`);
  if (service.webAppServedAt) console.log(`web app on ${service.webAppServedAt} (from ${options.webAppDir})`);
  if (service.controlUrl) console.log(`test control API on ${service.controlUrl}`);
  const stop = (): void => {
    void service.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => {
  console.error(`devservice failed to start: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
