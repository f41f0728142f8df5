export * from './label-types';
export * from './label-rules';
export { fetchLabelLines, fetchLabelJob, downloadLabelFile } from './label-api';
export type { LabelJobRequest, LabelLinesAnswer, LabelLinesRequest } from './label-api';
export { LabelSheet } from './LabelSheet';
export type { LabelSheetProps } from './LabelSheet';
export { useLabelPresets, useLabelTemplates } from './use-labels';
export { DesignedLabels, labelCopies, printDesignedLabels } from './DesignedLabels';
