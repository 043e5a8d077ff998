// The engine answers the frame reads.
export type Id = number | string;

export type StoreApp = { id: Id; store: 'ios' | 'play' | string; key: string; name: string; developer?: string; icon?: string | null; category?: string | null };

export type Rival = { id: Id; name: string; ios: StoreApp | null; play: StoreApp | null };

export type Product = {
  id: Id;
  kind: 'app' | 'unreleased' | 'idea';
  name: string;
  tagline?: string;
  note?: string;
  folderId: Id | null;
  paused: boolean;
  countries: string[];
  keywords: number;
  ios: StoreApp | null;
  play: StoreApp | null;
  rivals: Rival[];
};

export type Folder = { id: Id; name: string };
export type Library = { products: Product[]; folders: Folder[] };

export type Status = {
  paused: boolean;
  online: boolean;
  onBattery: boolean;
  left: number | null;
  nextCheck: number | null;
  broken: string[];
  slowed: { source: string; until: number | null }[];
  progress: { total: number; done: number; running: boolean; finished: number | null; failed: number; waitingPages: number };
};

export type Country = { code: string; name: string; [k: string]: unknown };

export type AlertRule = { computer?: boolean; [k: string]: unknown };

export type Settings = {
  onboarded: boolean;
  sharedResults?: boolean;
  country?: string;
  keepRunning?: boolean;
  closeAsked?: boolean;
  alerts?: { rules?: AlertRule[]; [k: string]: unknown };
  [k: string]: unknown;
};

export type BootAnswer = {
  version: string;
  os: string;
  settings: Settings;
  library: Library;
  status: Status;
  countries: Country[];
  config: { minVersion?: string; notice?: { title: string; text: string; url?: string } } | null;
  dataPath: string;
};
