// One screenshot, raw or upscaled to its core's video aspect, with its game,
// platform and core; the arrows step through the list.
import { useAtom, useAtomValue } from "jotai";
import { Suspense, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionError } from "../../components/ActionError";
import { BackButton, Controls, ControlsButton, ControlsCheckbox } from "../../components/Controls";
import { CoreTag } from "../../components/CoreTag";
import { FallbackBoundary } from "../../components/FallbackBoundary";
import { ChevronSideIcon } from "../../components/icons";
import { Loader } from "../../components/Loader";
import { useAction } from "../../components/useAction";
import { saveScreenshot, upscaleScreenshot } from "./screenshotActions";
import { coreIdOf, stepScreenshot, UPSCALE_MAX_SIDE, upscaledSize } from "./screenshotLogic";
import {
  imageModeAtom,
  SingleScreenshotImageSelectorFamily,
  SingleScreenshotSelectorFamily,
  sortedScreenshotsSelector,
  VideoJSONSelectorFamily,
} from "./screenshotSelectors";

type DetailProps = { fileName: string; onBack: () => void; onStep: (name: string) => void };

export function ScreenshotDetail({ fileName, onBack, onStep }: DetailProps) {
  const names = useAtomValue(sortedScreenshotsSelector);
  const step = (direction: 1 | -1) => {
    const next = stepScreenshot(names, fileName, direction);
    if (next) onStep(next);
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const typing = event.target instanceof Element && event.target.closest("input, textarea, select");
      if (document.querySelector(".modal") || typing) return;
      if (event.key === "ArrowRight") onStep(stepScreenshot(names, fileName, 1) ?? fileName);
      if (event.key === "ArrowLeft") onStep(stepScreenshot(names, fileName, -1) ?? fileName);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [names, fileName, onStep]);

  return (
    <div className="screenshot-info">
      <Suspense fallback={<DetailLoading onBack={onBack} />}>
        <DetailBody key={fileName} fileName={fileName} onBack={onBack} onPrevious={() => step(-1)} onNext={() => step(1)} />
      </Suspense>
    </div>
  );
}

function DetailLoading({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation("screenshot_info");
  return (
    <>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
      </Controls>
      <Loader className="screenshot-info__loading" />
    </>
  );
}

// The displayed picture: the file itself, or its upscaled PNG once made.
function useDisplayedImage(fileName: string, raw: boolean) {
  const record = useAtomValue(SingleScreenshotSelectorFamily(fileName));
  const picture = useAtomValue(SingleScreenshotImageSelectorFamily(fileName));
  const video = useAtomValue(VideoJSONSelectorFamily(coreIdOf(record)));
  const [upscaled, setUpscaled] = useState<{ blob: Blob; url: string } | null>(null);
  const [error, setError] = useState<unknown>(null);
  useEffect(() => {
    if (raw) return;
    let current = true;
    let made: string | null = null;
    upscaleScreenshot(video, picture, false).then(
      (blob) => {
        if (!current) return;
        made = URL.createObjectURL(blob);
        setUpscaled({ blob, url: made });
      },
      (failure: unknown) => current && setError(failure),
    );
    return () => {
      // A result for a mode or file no longer shown is dropped.
      current = false;
      if (made) URL.revokeObjectURL(made);
      setUpscaled(null);
    };
  }, [raw, video, picture]);
  if (error) throw error;
  const size = upscaledSize(video, picture.naturalWidth, picture.naturalHeight, raw);
  if (raw) return { record, size, url: record.url, blob: record.file as Blob };
  return { record, size, url: upscaled?.url ?? null, blob: upscaled?.blob ?? null };
}

type BodyProps = { fileName: string; onBack: () => void; onPrevious: () => void; onNext: () => void };

function DetailBody({ fileName, onBack, onPrevious, onNext }: BodyProps) {
  const { t } = useTranslation("screenshot_info");
  const [mode, setMode] = useAtom(imageModeAtom);
  const { record, size, url, blob } = useDisplayedImage(fileName, mode === "raw");
  const action = useAction();
  const shareFile = useMemo(() => (blob ? new File([blob], fileName, { type: "image/png" }) : null), [blob, fileName]);
  // The system share sheet, only where the platform has one for files.
  const canShare = !!shareFile && typeof navigator.canShare === "function" && navigator.canShare({ files: [shareFile] });

  return (
    <>
      <Controls>
        <BackButton onClick={onBack}>{t("controls.back")}</BackButton>
        <ControlsButton className="screenshot-info__save" onClick={() => blob && action.run(() => saveScreenshot(fileName, blob))}>
          {t("controls.save")}
        </ControlsButton>
        {canShare && (
          <ControlsButton className="screenshot-info__share" onClick={() => action.run(() => navigator.share({ files: [shareFile] }))}>
            {t("controls.share")}
          </ControlsButton>
        )}
        {action.busy && <Loader className="controls__busy" />}
        <ControlsCheckbox checked={mode === "upscaled"} onChange={(on) => setMode(on ? "upscaled" : "raw")}>
          {t("controls.upscaled")}
        </ControlsCheckbox>
      </Controls>
      <ActionError error={action.error} onDismiss={action.dismiss} />
      <div className="screenshot-info__stage">
        <button type="button" className="screenshot-info__arrow screenshot-info__arrow--previous" onClick={onPrevious} aria-label="←">
          <ChevronSideIcon right={false} size={22} />
        </button>
        <div className="screenshot-info__frame">
          {url ? (
            <img className="screenshot-info__image" src={url} alt={record.game} data-mode={mode} data-width={size.width} data-height={size.height} />
          ) : (
            <Loader className="screenshot-info__image-loading" />
          )}
        </div>
        <button type="button" className="screenshot-info__arrow screenshot-info__arrow--next" onClick={onNext} aria-label="→">
          <ChevronSideIcon right size={22} />
        </button>
      </div>
      <div className="screenshot-info__info">
        <h2 className="screenshot-info__game">
          {record.game}{" "}
          <span className="screenshot-info__size">
            ({size.width}px x {size.height}px)
          </span>
        </h2>
        {size.factor !== undefined && (
          <p className="screenshot-info__capped" role="note">
            {t("notices:upscale_capped", { factor: size.factor, limit: UPSCALE_MAX_SIDE })}
          </p>
        )}
        {record.platform && <div className="screenshot-info__platform">{record.platform}</div>}
        {record.author && record.core && (
          <FallbackBoundary fallback={<span className="screenshot-info__core">{coreIdOf(record)}</span>}>
            <Suspense fallback={<span className="core-tag core-tag--loading" />}>
              <CoreTag coreId={coreIdOf(record)} />
            </Suspense>
          </FallbackBoundary>
        )}
        <div className="screenshot-info__file">{record.file_name}</div>
      </div>
    </>
  );
}
