declare module 'virtual:velmora-icons' {
  export const ICONS: Record<string, string>;
  export const BRAND_PATHS: Record<string, string>;
}
