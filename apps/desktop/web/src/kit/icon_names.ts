// The line icons the UI draws, by name; the build reads their glyphs from the icon package.
export const ICON_NAMES = [
  'apple-logo', 'arrow-counter-clockwise', 'arrow-down', 'arrow-elbow-down-left', 'arrow-left', 'arrow-right',
  'arrow-square-out', 'arrow-up', 'arrows-clockwise', 'arrows-down-up', 'arrows-left-right', 'battery-charging',
  'battery-full', 'battery-high', 'bell', 'bell-ringing', 'binoculars', 'bookmark-simple', 'calendar-blank',
  'caret-down', 'caret-left', 'caret-right', 'caret-up-down', 'chart-line-up', 'chat-circle', 'chat-circle-text',
  'chats-circle', 'check', 'clock', 'clock-counter-clockwise', 'cloud', 'cloud-arrow-up', 'cloud-slash', 'columns',
  'copy', 'credit-card', 'cursor-click', 'database', 'desktop', 'device-mobile', 'device-tablet', 'dots-six-vertical',
  'dots-three', 'download-simple', 'envelope-simple', 'export', 'eye', 'eye-slash', 'eyeglasses', 'file-arrow-up',
  'file-csv', 'floppy-disk', 'folder', 'folder-open', 'folder-plus', 'folder-simple-plus', 'funnel', 'funnel-simple',
  'gauge', 'gear-six', 'globe-simple', 'hand', 'hash', 'hourglass', 'house', 'identification-card', 'image', 'info',
  'key', 'keyboard', 'laptop', 'lifebuoy', 'lightbulb', 'link', 'list', 'list-numbers', 'lock-simple',
  'magnifying-glass', 'magnifying-glass-plus', 'monitor', 'moon', 'moon-stars', 'note-pencil', 'paper-plane-tilt',
  'paperclip', 'pause', 'pencil-simple', 'play', 'plug', 'plugs-connected', 'plus', 'power', 'prohibit', 'push-pin',
  'question', 'receipt', 'rows', 'seal-check', 'share-network', 'shield-check', 'sidebar-simple', 'sign-out',
  'sliders-horizontal', 'sparkle', 'speedometer', 'squares-four', 'stack', 'star', 'star-fill', 'storefront', 'sun',
  'swap', 'tag', 'telegram-logo', 'terminal-window', 'translate', 'trash', 'trend-down', 'trend-up', 'trophy',
  'upload-simple', 'users-three', 'warning-circle', 'wifi-high', 'wifi-slash', 'windows-logo', 'x', 'x-square',
] as const;

export type IconName = (typeof ICON_NAMES)[number];

// Brand logos that the icon package draws well enough; the others are drawn in brand_icons.tsx.
export const BRAND_GLYPHS: Record<string, string> = {
  'app-store': 'app-store-logo',
  apple: 'apple-logo',
  'google-play': 'google-play-logo',
  meta: 'meta-logo',
  tiktok: 'tiktok-logo',
  windows: 'windows-logo',
  cursor: 'cursor',
};
