// Every shared component on one page, for the end-to-end screenshots of the
// design system in light and dark. Reachable only in the automated window.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  BackButton,
  Controls,
  ControlsButton,
  ControlsCheckbox,
  ControlsSelect,
  SearchBox,
} from "../components/Controls";
import { Details } from "../components/Details";
import { loadDeviceFont } from "../components/deviceFont";
import { Grid } from "../components/Grid";
import { Link } from "../components/Link";
import { Loader } from "../components/Loader";
import { Modal } from "../components/Modal";
import { Tip } from "../components/Tip";
import { RichText } from "../i18n/RichText";
import "./gallery.css";

const cores = ["agg23.GameAndWatch", "budude2.GBC", "Spiritualized.GBA", "ericlewis.Arduboy", "jotego.jtcps1", "mazamars312.NeoGeo"];

function Tile({ name }: { name: string }) {
  const [author, core] = name.split(".");
  return (
    <div className="surface gallery__tile">
      <div className="gallery__banner" />
      <strong>{core}</strong>
      <span className="gallery__muted">{author}</span>
    </div>
  );
}

export default function Gallery() {
  const { t } = useTranslation("cores");
  const [search, setSearch] = useState("");
  const [updatable, setUpdatable] = useState(true);
  const [sort, setSort] = useState<"name" | "last_update">("name");
  const [modal, setModal] = useState(window.location.search.includes("modal"));
  const [fontReady, setFontReady] = useState(false);
  useEffect(() => {
    void loadDeviceFont().then(() => setFontReady(true));
  }, []);
  return (
    <div className="gallery">
      <Controls>
        <BackButton onClick={() => undefined}>{t("core_info:controls.back")}</BackButton>
        <SearchBox value={search} placeholder={t("controls.search")} onChange={setSearch} />
        <ControlsSelect options={["name", "last_update"] as const} selected={sort} onChange={setSort} textPrefix="cores:controls.sort_options">
          {t("controls.sort")}
        </ControlsSelect>
        <ControlsCheckbox checked={updatable} onChange={setUpdatable}>
          {t("controls.updatable")}
        </ControlsCheckbox>
        <ControlsButton onClick={() => setModal(true)}>{t("controls.update_all")}</ControlsButton>
      </Controls>

      <section className="gallery__section">
        <h2>{t("installed", { count: cores.length })}</h2>
        <Grid itemHeight={150}>
          {cores.map((name) => (
            <Tile key={name} name={name} />
          ))}
        </Grid>
      </section>

      <section className="gallery__section gallery__columns">
        <div className="gallery__stack">
          <Tip>{t("install_tip")}</Tip>
          <Tip warning>
            <RichText i18nKey="settings:alternate_skip.ramble_2" />
          </Tip>
          <p>
            <RichText
              i18nKey="core_info:replaced"
              values={{ replacementCore: "Spiritualized.GBA" }}
              components={{ 1: <Link href="https://example.org" /> }}
            />
          </p>
          <div className="gallery__row">
            <button className="button--primary">{t("core_info:controls.install")}</button>
            <button>{t("core_info:controls.required_files")}</button>
            <button className="button--danger">{t("core_info:controls.uninstall")}</button>
            <button disabled>{t("core_info:controls.update")}</button>
          </div>
          <div className="gallery__row">
            <input type="text" defaultValue="https://archive.example/download/roms" aria-label="archive" />
            <progress max={100} value={42} />
          </div>
        </div>
        <div className="gallery__stack">
          <Details title={t("core_info:display_modes_title")} openByDefault>
            <p>{t("core_info:display_modes.crt_trinitron")}</p>
          </Details>
          <Details title={t("core_info:releases.release_history")} sticky>
            <p>v1.0</p>
          </Details>
          <div className="gallery__screen" data-font-ready={fontReady}>
            42%
          </div>
          <Loader title="loading" height={64} />
        </div>
      </section>

      {modal && (
        <Modal>
          <h3 className="modal__title">{t("uninstall_core:confirm_title")}</h3>
          <p>{t("uninstall_core:confirm_text")}</p>
          <div className="modal__buttons">
            <button onClick={() => setModal(false)}>{t("zip_install:cancel_button")}</button>
            <button className="button--primary" onClick={() => setModal(false)}>
              {t("zip_install:confirm_button")}
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
