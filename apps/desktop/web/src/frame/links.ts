// The maker's pages the app links to.
export const DOWNLOAD_PAGE = 'https://velmora.app/download';
export const STORE_REFUSALS_HELP = 'https://velmora.app/help/store-refusals';
export const SENSOR_TOWER = 'https://app.sensortower.com';
