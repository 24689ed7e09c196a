// The events the page hears and sends, by name, with their payloads.
import { emit, listen, type UnlistenFn } from "./native";
import type {
  InstallConfirmation,
  InstallInfo,
  InstallZipDownloadProgress,
  InstallZipEvent,
  InstallZipFinished,
  InstancePackagerEvent,
  HostMessage,
  MiSTerSaveInfo,
  PluginMessage,
  PocketFsEvent,
  PocketSaveInfo,
  ProgressEvent,
  ReplaceConfirmRequest,
  ReplaceConfirmResponse,
  SkipEvent,
  Transfer,
  UpdateEvent,
} from "./records";

// Events from the native side, with their payloads.
export type NativeEvents = {
  "pocket-connection": { connected?: boolean };
  "pocket-fs-event": PocketFsEvent;
  "pocket-fs-pause": boolean;
  "install_and_update_cores::update_event": UpdateEvent;
  "install-zip-event": InstallZipEvent;
  "install-zip-download-progress": InstallZipDownloadProgress;
  "replace-confirm-request": ReplaceConfirmRequest;
  "install-zip-finished": InstallZipFinished;
  "instance-packager-event-payload": InstancePackagerEvent;
  "mister-save-sync-platform-list": string[];
  "mister-save-sync-found-save": MiSTerSaveInfo;
  "mister-save-sync-moved-save": Transfer;
  "mister-save-sync-log": string;
  "plugin-plugin-message": PluginMessage;
  "plugin-log": string;
};

// Events the page sends, with their payloads.
export type PageEvents = {
  "pocket-connection": { connected: false };
  "install_and_update_cores::skip_event": SkipEvent;
  "install-core": InstallInfo;
  "install-confirmation": InstallConfirmation;
  "install-zip-cancel-download": { url: string };
  "replace-confirm-response": ReplaceConfirmResponse;
  "mister-save-sync-list-platforms": null;
  "mister-save-sync-find-save": PocketSaveInfo;
  "mister-save-sync-move-save-to-pocket": Transfer;
  "mister-save-sync-move-save-to-mister": Transfer;
  "mister-save-sync-heartbeat": null;
  "mister-save-sync-end": null;
  "plugin-host-message": HostMessage;
};

// Progress of an operation or a job: "progress-event::" and its name.
export const progressEvent = (name: string) => `progress-event::${name}`;

export function listenTo<E extends keyof NativeEvents>(event: E, handler: (payload: NativeEvents[E]) => void): Promise<UnlistenFn> {
  return listen<NativeEvents[E]>(event, (e) => handler(e.payload));
}

export function listenToProgress(name: string, handler: (payload: ProgressEvent) => void): Promise<UnlistenFn> {
  return listen<ProgressEvent>(progressEvent(name), (e) => handler(e.payload));
}

export function send<E extends keyof PageEvents>(event: E, payload: PageEvents[E]): Promise<void> {
  return emit(event, payload);
}
