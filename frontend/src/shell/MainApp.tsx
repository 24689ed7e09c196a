// The route "/": the connect screen or the main layout, the connection
// listener and, in the window "main", the update loop.
import { useAtomValue } from "jotai";
import { useEffect, useRef } from "react";
import { listenTo } from "../bridge/events";
import { currentWindowLabel } from "../bridge/services";
import { pocketPathAtom } from "../state/card";
import { ConnectScreen } from "./ConnectScreen";
import { onPocketConnection, reconnectAtStart } from "./connection";
import { Layout } from "./Layout";
import { UpdateLoop } from "./UpdateLoop";

function RootView() {
  return useAtomValue(pocketPathAtom) ? <Layout /> : <ConnectScreen />;
}

function ConnectionListener() {
  useEffect(() => {
    let live = true;
    const stopping = listenTo("pocket-connection", (payload) => void (live && onPocketConnection(payload)));
    return () => {
      live = false;
      void stopping.then((stop) => stop());
    };
  }, []);
  return null;
}

export function MainApp() {
  // Once per showing of the route, not again after a disconnect.
  const reconnected = useRef(false);
  useEffect(() => {
    if (reconnected.current) return;
    reconnected.current = true;
    void reconnectAtStart();
  }, []);
  return (
    <>
      <RootView />
      <ConnectionListener />
      {currentWindowLabel() === "main" && <UpdateLoop />}
    </>
  );
}
