import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { currentWindowLabel, invoke, isDesktop } from "./shell/native";

function SpineCheck() {
  const [reply, setReply] = useState<string>("…");
  useEffect(() => {
    if (!isDesktop()) {
      setReply("browser");
      return;
    }
    invoke("plugin:app|version")
      .then((version) => setReply(`shell ${String(version)} in window ${currentWindowLabel() ?? "?"}`))
      .catch((error: unknown) => setReply(`error: ${String(error)}`));
  }, []);
  return (
    <main>
      <h1>Orbalune</h1>
      <p data-testid="spine-reply">{reply}</p>
    </main>
  );
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <SpineCheck />
    </StrictMode>,
  );
}
