// Shown while no card is open: the turning handheld and the button that
// asks for the card's folder.
import { useAtomValue } from "jotai";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { openPocket } from "../bridge/commands";
import { Device } from "../components/Device";
import { Tip } from "../components/Tip";
import { connectByHand, failedConnectAttemptsAtom } from "./connection";

export function ConnectScreen() {
  const { t } = useTranslation("app");
  const failed = useAtomValue(failedConnectAttemptsAtom);
  const [asking, setAsking] = useState(false);

  const connect = async () => {
    setAsking(true);
    try {
      await connectByHand(openPocket);
    } finally {
      setAsking(false);
    }
  };

  return (
    <div className="connect">
      <div className="connect__panel">
        <h1 className="connect__title">{t("app_name")}</h1>
        <Device className="connect__device" colours="random" move="spin" />
        {failed > 0 && (
          <div className="connect__tip">
            <Tip warning>{t("not_pocket_tip")}</Tip>
          </div>
        )}
        <button type="button" className="connect__button button--primary" disabled={asking} onClick={() => void connect()}>
          {t("connect_button")}
        </button>
      </div>
    </div>
  );
}
