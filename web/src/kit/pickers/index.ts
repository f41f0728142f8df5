// Pickers: the remote record picker and the item search with catalogue adoption.
export { Combobox, defaultOption } from './Combobox';
export type { ComboId, ComboOption, ComboboxHandle, ComboboxProps } from './Combobox';
export { ItemSearch, ITEM_SEARCH_PLACEHOLDER, LOOKUP_FAILED_TEXT, lookupRows } from './ItemSearch';
export type { ItemPickInfo, ItemSearchHandle, ItemSearchProps } from './ItemSearch';
export {
  ADOPT_FAILED_TEXT,
  adoptCatalogItem,
  catalogLookupHit,
  catalogSourceColumn,
  isCatalogHit,
  isCatalogRow,
  isExactHit,
  useAdoptCatalogRow,
} from './catalog';
