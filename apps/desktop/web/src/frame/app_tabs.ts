// The app page's nine tabs, by the id each has in the address ("/app/{id}/{tab}").
export const APP_TAB_IDS = ['tessary', 'summary', 'charts', 'ratings', 'reviews', 'competitors', 'keywords', 'discover', 'copy'] as const;
