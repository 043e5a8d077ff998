export { searches_time, today } from './helpers';
export { product_view_of } from './context';
