// The label templates and presets of the Shop Server.
import { useList } from '../../core/data';
import type { LabelPreset, LabelTemplate } from './label-types';

export function useLabelTemplates() {
  return useList<{ data?: LabelTemplate[] }>('/labels/templates');
}

export function useLabelPresets() {
  return useList<{ data?: LabelPreset[] }>('/labels/presets', null, { staleTime: 3_600_000 });
}
