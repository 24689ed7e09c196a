// A long operation on the large screen: the handheld rocking back and forth
// with the progress on its screen, and the time left under it. The speed is
// shown once there is one: before the first bytes it is empty.
import { lazy } from "react";
import { useTranslation } from "react-i18next";
import { Device } from "../Device";

const ProgressScreenMaterial = lazy(() => import("./ProgressScreenMaterial"));

type Props = { percent: number; message?: string | null; remainingTime?: string; speed?: string };

export function ProgressScreen({ percent, message, remainingTime, speed }: Props) {
  const { t } = useTranslation("progress");
  return (
    <div className="progress-screen">
      <Device
        className="progress-screen__device"
        colours="card"
        move="back-and-forth"
        screenMaterial={<ProgressScreenMaterial value={percent} message={message} />}
      />
      {remainingTime !== undefined && (
        <div className="progress-screen__info">
          <span>{t("remaining_time", { remainingTime })}</span>
          {speed && <span className="progress-screen__speed">{t("speed", { speed })}</span>}
        </div>
      )}
    </div>
  );
}
