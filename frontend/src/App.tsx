import { useState } from "react";
import { invoke } from "./bridge/native";

export function App() {
  const [reply, setReply] = useState<string>("");

  const askVersion = async () => {
    try {
      setReply(`Version ${await invoke<string>("plugin:app|version")}`);
    } catch (error) {
      setReply(`Error: ${String(error)}`);
    }
  };

  return (
    <main className="app">
      <h1>Tessary</h1>
      <button id="ask-version" onClick={askVersion}>
        Show version
      </button>
      <p id="reply">{reply}</p>
    </main>
  );
}
