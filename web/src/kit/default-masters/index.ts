export { DefaultMastersPanel } from './DefaultMastersPanel';
export {
  DEFAULT_MASTER_PARTS,
  addedText,
  backupFileName,
  backupSizeLabel,
  importQuestion,
  offeredParts,
} from './default-masters';
export type { DefaultMasterKey, DefaultMasterPart, DefaultMastersResult, DefaultMastersStatus } from './default-masters';
