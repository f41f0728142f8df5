// The bill and label designer: one screen that draws print templates in millimetres, as the
// bill designer or the label designer by the tab's module key. Elements are placed, dragged
// and resized on the page, styled in the properties panel and saved on the Shop Server.
import { useQueryClient } from '@tanstack/react-query';
import { Magnet, Minus, Plus, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useReducer, useRef, useState, type ChangeEvent } from 'react';
import { isNativeApp } from '../../core/bridge';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { PageHeader, cls, printHtml, useDialogs, useShortcut, useToast } from '../../kit';
import {
  SAMPLE_BILL,
  SAMPLE_LABEL,
  TemplatePage,
  clearTemplateCache,
  fileToDataUrl,
  resolveBillFormat,
  shopBlock,
  templatePageCss,
  type ElementType,
  type PrintTemplate,
  type TemplateContext,
  type TemplateKind,
} from '../../print';
import { DesignCanvas } from './DesignCanvas';
import { DesignerTools } from './DesignerTools';
import {
  KINDS,
  copyBody,
  designReducer,
  designerKey,
  initialState,
  isTypingTarget,
  newElement,
  saveBody,
  sizeEntry,
  stepZoom,
  type DesignAction,
  type ElementPatch,
} from './design-rules';
import { ElementProperties } from './ElementProperties';
import { NumberEntry } from './NumberEntry';
import './designer.css';

const DISCARD = { title: 'Discard changes?', confirmText: 'Discard' };
const DISCARD_TEXT = 'The current design has unsaved changes.';

interface SavedRow {
  id: number;
  name: string;
  is_default?: boolean;
}

export function DesignerScreen({ kind }: { kind: TemplateKind }) {
  const setup = KINDS[kind];
  const { session, can } = useAuth();
  const canEdit = can('settings.manage');
  const tab = useTab();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const [state, dispatch] = useReducer(designReducer, undefined, () => initialState(setup.fresh()));
  const [zoom, setZoom] = useState(setup.startZoom);
  const [showBackground, setShowBackground] = useState(true);
  const [saving, setSaving] = useState(false);
  const list = useList<{ data?: SavedRow[] }>('/print-templates', { kind });
  const saved = list.data?.data ?? [];
  const { design, selected, dirty } = state;
  const element = design.elements.find((el) => el.id === selected) ?? null;

  const settings = (session?.company?.settings ?? null) as Record<string, unknown> | null;
  const fmt = useMemo(() => resolveBillFormat(settings), [settings]);
  const shop = useMemo(() => shopBlock(session?.company, session?.branch, fmt), [session?.company, session?.branch, fmt]);
  const context = (sample: boolean): TemplateContext => ({
    doc: SAMPLE_BILL,
    shop,
    fmt,
    label: kind === 'label' ? SAMPLE_LABEL : null,
    sample,
  });

  // Keys on the canvas; Ctrl+D also through the shortcut engine, which holds it for "duplicate line".
  const latest = useRef({ selected, canEdit });
  latest.current = { selected, canEdit };
  useEffect(() => {
    if (!tab.active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || (event.target as Element | null)?.closest?.('[role="dialog"]')) return;
      const action = designerKey(event, { typing: isTypingTarget(event.target), ...latest.current });
      if (!action) return;
      event.preventDefault();
      dispatch(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [tab.active]);
  useShortcut(
    'duplicateLine',
    (event) => {
      const action = designerKey({ key: 'd', ctrlKey: true }, { typing: isTypingTarget(event.target), ...latest.current });
      if (!action) return false;
      dispatch(action);
      return true;
    },
    { enabled: tab.active && canEdit },
  );

  const change = (action: DesignAction) => {
    if (canEdit) dispatch(action);
  };
  const patch = (p: ElementPatch) => {
    if (element) change({ type: 'patch', id: element.id, patch: p });
  };
  const add = (type: ElementType) => change({ type: 'add', element: newElement(type, design) });

  const mayDiscard = async () => !dirty || (await dialogs.confirm(DISCARD_TEXT, DISCARD));

  const open = async (id: number) => {
    if (!(await mayDiscard())) return;
    try {
      const answer = await apiClient.get<{ data: PrintTemplate }>(`/print-templates/${id}`);
      dispatch({ type: 'open', design: answer.data.data });
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const fromPreset = async (index: number) => {
    const preset = setup.presets[index];
    if (!preset || !(await mayDiscard())) return;
    dispatch({ type: 'fresh', design: { ...setup.fresh(preset.w, preset.h), page_css: preset.css }, dirty: true });
  };

  const afterWrite = async () => {
    clearTemplateCache();
    await invalidatePrefixes(client, '/print-templates');
  };

  const save = async (asCopy: boolean) => {
    if (!canEdit) return;
    setSaving(true);
    try {
      const answer =
        design.id != null && !asCopy
          ? await apiClient.put<{ data: PrintTemplate }>(`/print-templates/${design.id}`, saveBody(design))
          : await apiClient.post<{ data: PrintTemplate }>('/print-templates', asCopy ? copyBody(design) : saveBody(design));
      dispatch({ type: 'saved', design: answer.data.data });
      await afterWrite();
      toast.success(setup.saved);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (design.id == null || !canEdit) return;
    if (!(await dialogs.confirm(`"${design.name}" will be deleted.`, { title: 'Delete design?', confirmText: 'Delete', danger: true }))) return;
    try {
      await apiClient.delete(`/print-templates/${design.id}`);
      await afterWrite();
      dispatch({ type: 'fresh', design: setup.fresh(), dirty: false });
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const testPrint = () => {
    printHtml(<TemplatePage template={design} ctx={context(false)} showBackground={design.print_background === true} />, {
      pageSize: templatePageCss(design),
      margin: '0',
    });
  };

  const placeBackground = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file || !canEdit) return;
    try {
      const background = await fileToDataUrl(file, 2200, 'image/jpeg');
      dispatch({ type: 'change', change: (d) => ({ ...d, background }) });
      setShowBackground(true);
      toast.info('Background placed. Drag fields over the matching spots, then use Offset to fine-tune the printout.');
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  };

  const quiet = (f: (d: PrintTemplate) => PrintTemplate) => change({ type: 'quiet', change: f });
  const isSaved = design.id != null;

  return (
    <div className={cls('page designer', `designer-${kind}`)}>
      <PageHeader
        title={setup.title}
        sub={setup.sub}
        actions={
          <>
            <button type="button" className="btn" onClick={testPrint}>
              Test print
            </button>
            {isSaved ? (
              <button type="button" className="btn" disabled={!canEdit || saving} onClick={() => void save(true)}>
                Save as copy
              </button>
            ) : null}
            <button type="button" className="btn btn-primary" disabled={!canEdit || saving} onClick={() => void save(false)}>
              {dirty ? 'Save *' : 'Save'}
            </button>
          </>
        }
      />
      <div className="designer-bar">
        <select
          aria-label="Saved designs"
          className="input designer-list"
          value={isSaved ? String(design.id) : ''}
          onChange={(e) => {
            if (e.target.value !== '') void open(Number(e.target.value));
          }}
        >
          <option value="">{isSaved ? '-' : 'Unsaved design'}</option>
          {saved.map((row) => (
            <option key={row.id} value={String(row.id)}>
              {row.name}
              {row.is_default ? ' ★' : ''}
            </option>
          ))}
        </select>
        <input
          aria-label="Design name"
          className="input designer-name"
          value={design.name}
          readOnly={!canEdit}
          onChange={(e) => quiet((d) => ({ ...d, name: e.target.value }))}
        />
        <select
          className="input"
          aria-label="New from page size…"
          value=""
          disabled={!canEdit}
          onChange={(e) => {
            if (e.target.value !== '') void fromPreset(Number(e.target.value));
          }}
        >
          <option value="">New from page size…</option>
          {setup.presets.map((preset, index) => (
            <option key={preset.label} value={String(index)}>
              {preset.label}
            </option>
          ))}
        </select>
        <label className="designer-size">
          W
          <NumberEntry
            label="W"
            min={1}
            value={design.page_width_mm}
            disabled={!canEdit}
            onChange={(text) => quiet((d) => ({ ...d, page_width_mm: sizeEntry(text, d.page_width_mm) }))}
          />
        </label>
        <label className="designer-size">
          H
          <NumberEntry
            label="H"
            min={1}
            value={design.page_height_mm}
            disabled={!canEdit}
            onChange={(text) => quiet((d) => ({ ...d, page_height_mm: sizeEntry(text, d.page_height_mm) }))}
          />
        </label>
        <label className="designer-paper" title="Printer page size, e.g. A4 portrait / A5 landscape / 254mm 152mm">
          Paper
          <input
            className="input"
            aria-label="Paper"
            value={design.page_css}
            readOnly={!canEdit}
            onChange={(e) => quiet((d) => ({ ...d, page_css: e.target.value }))}
          />
        </label>
        <span className="designer-zoom">
          <button type="button" className="btn btn-ghost btn-sm" title="Zoom out" aria-label="Zoom out" onClick={() => setZoom((z) => stepZoom(z, -1))}>
            <Minus size={14} />
          </button>
          <span aria-label="Zoom">{Math.round(zoom * 100)}%</span>
          <button type="button" className="btn btn-ghost btn-sm" title="Zoom in" aria-label="Zoom in" onClick={() => setZoom((z) => stepZoom(z, 1))}>
            <Plus size={14} />
          </button>
        </span>
        <button
          type="button"
          className={cls('btn btn-ghost btn-sm', state.snap && 'is-on')}
          title="Snap to 0.5 mm"
          aria-pressed={state.snap}
          onClick={() => dispatch({ type: 'snap', on: !state.snap })}
        >
          <Magnet size={14} />
        </button>
        {isSaved ? (
          <button type="button" className="btn btn-ghost btn-sm" title="Delete design" aria-label="Delete design" disabled={!canEdit} onClick={() => void remove()}>
            <Trash2 size={14} />
          </button>
        ) : null}
      </div>
      <div className="designer-body">
        <DesignerTools
          kind={kind}
          design={design}
          selected={selected}
          canEdit={canEdit}
          showBackground={showBackground}
          setShowBackground={setShowBackground}
          dispatch={change}
          onAdd={add}
          onBackground={(event) => void placeBackground(event)}
        />
        <div className="designer-canvas-column">
          <DesignCanvas state={state} dispatch={dispatch} zoom={zoom} ctx={context(true)} showBackground={showBackground} canEdit={canEdit} />
          {isNativeApp() ? null : (
            <p className="muted designer-hint">
              Drag to move · drag the corner to resize · arrows nudge 0.5 mm (Shift = 2 mm, Alt = resize) · Del removes · Ctrl+D duplicates · Ctrl+Z undo
            </p>
          )}
        </div>
        <aside className="designer-properties">
          <ElementProperties
            element={element}
            fields={setup.fields}
            canEdit={canEdit}
            patch={patch}
            onForward={() => change({ type: 'reorder', direction: 1 })}
            onBackward={() => change({ type: 'reorder', direction: -1 })}
            onRemove={() => change({ type: 'remove' })}
            onError={(text) => toast.error(text)}
          />
        </aside>
      </div>
    </div>
  );
}

/** The screen under `bill-designer` and `label-designer`: its kind from the tab's module key. */
export default function DesignerTab() {
  const { moduleKey } = useTab();
  return <DesignerScreen kind={moduleKey === 'bill-designer' ? 'bill' : 'label'} />;
}
