// Label printing: lines from a purchase, a category, a manufacturer, a rack, price changes or
// all stock; printed through the browser, saved as PDF, ZPL or TSPL, or sent raw to a label
// printer from the desktop app.
import { useEffect, useState } from 'react';
import type { ItemLookupHit } from '../../core/records';
import { getInvoke, printRaw } from '../../core/bridge';
import { saveBlob } from '../../core/download';
import { errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { Combobox, ItemSearch, PageHeader, printHtml, useShortcut, useToast } from '../../kit';
import {
  LabelSheet,
  appendNewLines,
  clampLabelQty,
  downloadLabelFile,
  fetchLabelJob,
  fetchLabelLines,
  labelActionProblem,
  labelsPerPage,
  printDesignedLabels,
  purchaseLineQty,
  totalLabels,
  useLabelTemplates,
  withPrintJob,
  type LabelLine,
  type LabelLinesRequest,
  type LabelSheetData,
} from '../../print';
import {
  barcodeCell,
  batchOptionText,
  chosenTemplate,
  expiryText,
  footerText,
  jobRequest,
  purchaseOption,
  rawPrinter,
  searchLine,
  withBatch,
} from './label-print';
import './labels.css';
import { DesignerLayoutField } from './DesignerLayout';

type Source = 'category' | 'manufacturer' | 'rack' | 'price_change' | 'stock';
const SOURCES: ReadonlyArray<[Source, string]> = [
  ['category', 'Category labels'],
  ['manufacturer', 'Manufacturer labels'],
  ['rack', 'Rack / shelf labels'],
  ['price_change', 'Price-change labels'],
  ['stock', 'All stock (every batch in stock)'],
];

function weekAgo(): string {
  const d = new Date(Date.now() - 7 * 86_400_000);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

type Purchase = { id: number; entry_no: string; invoice_no: string };

export default function LabelsScreen() {
  const { can, session } = useAuth();
  const settings = (session?.company?.settings ?? null) as Record<string, unknown> | null;
  const tab = useTab();
  const toast = useToast();
  const templates = useLabelTemplates().data?.data ?? [];
  const [templateId, setTemplateId] = useState<number | null>(null);
  const [designId, setDesignId] = useState<number | null>(null);
  const [barcode, setBarcode] = useState<'batch' | 'item'>('batch');
  const [mode, setMode] = useState<'pack' | 'unit'>('pack');
  const [skip, setSkip] = useState(0);
  const [lines, setLines] = useState<LabelLine[]>([]);
  const [purchase, setPurchase] = useState<Purchase | null>(null);
  const [source, setSource] = useState<Source>('category');
  const [pick, setPick] = useState<{ id: number; label: string } | null>(null);
  const [rack, setRack] = useState('');
  const [since, setSince] = useState(weekAgo);
  const [busy, setBusy] = useState<string | null>(null);
  const [preview, setPreview] = useState<LabelSheetData | null>(null);

  const template = chosenTemplate(templates, templateId);
  const sheet = template?.config.media === 'sheet';
  const per = template ? labelsPerPage(template.config) : 1;
  const total = totalLabels(lines);
  const desktop = getInvoke() !== undefined;

  // Opening: a purchase by its id, else items, else batches.
  const params = tab.params as Record<string, unknown>;
  const purchaseParam = Number(params.purchase_id);
  const itemIds = Array.isArray(params.item_ids) ? (params.item_ids as number[]) : [];
  const batchIds = Array.isArray(params.batch_ids) ? (params.batch_ids as number[]) : [];
  const opening = JSON.stringify([purchaseParam, itemIds, batchIds, tab.nonce]);
  useEffect(() => {
    const body: LabelLinesRequest | null = Number.isInteger(purchaseParam) && purchaseParam > 0
      ? { source: 'purchase', purchase_id: purchaseParam, mode }
      : itemIds.length
        ? { source: 'items', ids: itemIds }
        : batchIds.length
          ? { source: 'batches', ids: batchIds }
          : null;
    if (!body) return;
    if (body.source === 'purchase') {
      void loadPurchase(purchaseParam);
      return;
    }
    fetchLabelLines(body).then(
      (answer) => {
        setPreview(null);
        setLines((current) => appendNewLines(current, answer.lines));
      },
      (error: unknown) => toast.error(errorMessage(error)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opening]);

  // A purchase's lines replace the list, with the labels per pack or loose unit chosen now.
  async function loadPurchase(id: number) {
    try {
      const answer = await fetchLabelLines({ source: 'purchase', purchase_id: id, mode });
      setPreview(null);
      setLines(answer.lines);
      setPurchase(answer.purchase ?? { id, entry_no: `#${id}`, invoice_no: '' });
    } catch (error) {
      toast.error(errorMessage(error));
    }
  }

  const addSearched = (hit: ItemLookupHit) => changeLines([...lines, searchLine(hit, Date.now())]);

  const changeLines = (next: LabelLine[]) => {
    setLines(next);
    setPreview(null);
  };

  const switchMode = (next: 'pack' | 'unit') => {
    setMode(next);
    changeLines(
      lines.map((l) => (l.key.startsWith('p:') && l.received != null ? { ...l, qty: purchaseLineQty(l.received, l.conversion_factor, next) } : l)),
    );
  };

  const add = async () => {
    const body: LabelLinesRequest =
      source === 'category' || source === 'manufacturer'
        ? { source, ids: pick ? [pick.id] : [] }
        : source === 'rack'
          ? { source, rack }
          : source === 'price_change'
            ? { source, since }
            : { source: 'stock' };
    setBusy('add');
    try {
      const answer = await fetchLabelLines(body);
      changeLines(appendNewLines(lines, answer.lines));
      toast.success(`${answer.lines.length} line(s) added.`);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const check = (): boolean => {
    const problem = labelActionProblem(template !== null, total);
    if (problem) toast.error(problem);
    return problem === null;
  };

  const runPreview = async () => {
    if (!template || !check()) return;
    setBusy('preview');
    try {
      setPreview(await fetchLabelJob(jobRequest(lines, template, barcode, purchase?.id ?? null, mode, skip, true)));
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const print = async () => {
    if (!template || !check()) return;
    const body = jobRequest(lines, template, barcode, purchase?.id ?? null, mode, skip);
    setBusy('print');
    try {
      await withPrintJob(
        { kind: 'barcode', title: `${total} label(s)${purchase ? ` - ${purchase.entry_no}` : ''}`, total_units: total, payload: { body, design_id: designId, format: 'print' } },
        async () => {
          const sheetData = await fetchLabelJob(body);
          setPreview(sheetData);
          if (designId != null) return printDesignedLabels(designId, sheetData, { company: session?.company, branch: session?.branch });
          const c = sheetData.template.config;
          printHtml(<LabelSheet labels={sheetData.labels} config={c} skip={sheetData.skip} />, {
            pageSize: `${c.page_width}mm ${c.page_height}mm`,
            margin: '0',
          });
        },
      );
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const file = async (format: 'pdf' | 'zpl' | 'tspl' | 'thermal') => {
    if (!template || !check()) return;
    const thermal = format === 'thermal';
    const kind = thermal ? template.config.language : format;
    const printer = rawPrinter(template, settings);
    const body = jobRequest(lines, template, barcode, purchase?.id ?? null, mode, skip);
    setBusy(format);
    try {
      await withPrintJob(
        {
          kind: 'barcode',
          title: `${total} label(s) - ${kind.toUpperCase()}`,
          total_units: total,
          target: thermal ? 'direct' : 'file',
          printer: thermal ? printer : null,
          payload: { body, send: thermal, format: kind },
        },
        async () => {
          const got = await downloadLabelFile(body, kind);
          if (!thermal) {
            saveBlob(got.blob, got.filename);
            toast.success(`${got.count} label(s) - ${got.filename} downloaded`);
            return;
          }
          const sent = await printRaw(await got.blob.text(), got.filename, printer);
          toast.success(
            sent === 'sent'
              ? `${got.count} label(s) sent to ${printer || 'the default printer'}`
              : `${got.count} label(s) - ${got.filename} downloaded (send it raw to the printer)`,
          );
        },
      );
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const idle = busy === null && lines.length > 0;
  useShortcut('print', () => {
    if (!idle) return false;
    void print();
  });
  const pages = preview ? Math.ceil((preview.total + (preview.template.config.media === 'sheet' ? preview.skip : 0)) / labelsPerPage(preview.template.config)) : 0;

  return (
    <div className="page labels-screen">
      <PageHeader
        title="Label Printing"
        sub={purchase ? `Purchase ${purchase.entry_no}${purchase.invoice_no ? ` · Inv ${purchase.invoice_no}` : ''}` : 'Barcode / price labels for items and batches'}
        actions={
          <>
            {can('settings.manage') || can('masters.manage') ? (
              <button type="button" className="btn" title="Edit label sizes & fields" onClick={() => tab.open('label-templates')}>
                Templates
              </button>
            ) : null}
            <button
              type="button"
              className="btn"
              onClick={() => {
                changeLines([]);
                setPurchase(null);
              }}
            >
              Clear
            </button>
          </>
        }
      />
      <div className="labels-controls">
        <label className="field">
          <span className="field-label">Template</span>
          <select
            className="input"
            value={template?.id ?? ''}
            onChange={(e) => {
              setTemplateId(Number(e.target.value));
              setSkip(0);
              setPreview(null);
            }}
          >
            {templates.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
                {t.is_default ? ' (default)' : ''}
              </option>
            ))}
          </select>
        </label>
        <DesignerLayoutField value={designId} onChange={(id) => { setDesignId(id); setPreview(null); }} />
        <label className="field">
          <span className="field-label">Barcode on label</span>
          <select className="input" value={barcode} onChange={(e) => { setBarcode(e.target.value as 'batch' | 'item'); setPreview(null); }}>
            <option value="batch" title="Scanning picks this exact batch + expiry at the counter">Batch barcode</option>
            <option value="item" title="Manufacturer EAN or internal EAN-13">Item barcode</option>
          </select>
        </label>
        {purchase ? (
          <label className="field">
            <span className="field-label">Labels per</span>
            <select className="input" value={mode} onChange={(e) => switchMode(e.target.value as 'pack' | 'unit')}>
              <option value="pack">Strip / pack</option>
              <option value="unit" title="× units per pack (Item Master)">Loose unit</option>
            </select>
          </label>
        ) : null}
        {sheet ? (
          <label className="field" title="Start on a partly used sheet">
            <span className="field-label">Skip used labels</span>
            <input
              className="input"
              type="number"
              min={0}
              max={per - 1}
              value={skip}
              onChange={(e) => { setSkip(Math.min(per - 1, Math.max(0, Math.floor(Number(e.target.value)) || 0))); setPreview(null); }}
            />
          </label>
        ) : null}
        {can('purchase.view') ? (
          <label className="field labels-purchase">
            <span className="field-label">Load purchase / GRN</span>
            <Combobox
              aria-label="Load purchase / GRN"
              path="/purchases"
              params={{ sort: 'id', dir: 'desc' }}
              placeholder="Entry / invoice no…"
              value={purchase?.id ?? null}
              valueLabel={purchase ? `${purchase.entry_no}${purchase.invoice_no ? ` · ${purchase.invoice_no}` : ''}` : null}
              toOption={(row) => purchaseOption(row as Parameters<typeof purchaseOption>[0])}
              onChange={(id) => {
                if (id === null) setPurchase(null);
                else void loadPurchase(Number(id));
              }}
            />
          </label>
        ) : null}
      </div>
      <ItemSearch
        className="labels-search"
        placeholder="Add item - scan barcode / batch label or type name…"
        params={{ include_empty: 1 }}
        showRate={false}
        onPick={addSearched}
      />
      <div className="labels-add">
        <select className="input" aria-label="Add by" value={source} onChange={(e) => { setSource(e.target.value as Source); setPick(null); }}>
          {SOURCES.map(([key, label]) => (
            <option key={key} value={key}>{label}</option>
          ))}
        </select>
        {source === 'category' || source === 'manufacturer' ? (
          <Combobox
            key={source}
            className="labels-pick"
            aria-label={source === 'category' ? 'Category' : 'Manufacturer'}
            path={source === 'category' ? '/categories' : '/manufacturers'}
            placeholder={source === 'category' ? 'Category…' : 'Manufacturer…'}
            value={pick?.id ?? null}
            valueLabel={pick?.label ?? null}
            onChange={(id, option) => setPick(id === null || !option ? null : { id: Number(id), label: option.label })}
          />
        ) : null}
        {source === 'rack' ? <input className="input" aria-label="Rack" placeholder="Rack, e.g. A-12" value={rack} onChange={(e) => setRack(e.target.value)} /> : null}
        {source === 'price_change' ? (
          <label className="labels-since">
            changed since <input className="input" type="date" value={since} onChange={(e) => setSince(e.target.value)} />
          </label>
        ) : null}
        <button
          type="button"
          className="btn"
          disabled={busy !== null || ((source === 'category' || source === 'manufacturer') && !pick) || (source === 'rack' && !rack.trim())}
          onClick={() => void add()}
        >
          Add
        </button>
        {can('settings.manage') || can('masters.manage') ? (
          <button type="button" className="btn" onClick={() => tab.open('label-designer')}>Label Designer</button>
        ) : null}
      </div>
      <div className="labels-table-wrap">
        <table className="table labels-table">
          <thead>
            <tr>
              <th>#</th>
              <th>Item</th>
              <th>Batch</th>
              <th>Expiry</th>
              <th className="num">MRP</th>
              <th className="num">Rate</th>
              <th>Barcode</th>
              {purchase ? <th className="num">Received</th> : null}
              <th>Labels</th>
              <th aria-label="Remove" />
            </tr>
          </thead>
          <tbody>
            {lines.length === 0 ? (
              <tr>
                <td colSpan={purchase ? 10 : 9} className="muted">
                  Scan or search items above, or open this screen from a purchase, Item Master or Batches.
                </td>
              </tr>
            ) : (
              lines.map((l, i) => {
                const code = barcodeCell(l, barcode);
                return (
                  <tr key={l.key}>
                    <td>{i + 1}</td>
                    <td>
                      {l.item_name} <span className="muted">{l.pack}</span>
                    </td>
                    <td>
                      {l.batches && l.batches.length > 1 ? (
                        <select
                          className="input"
                          aria-label={`Batch of ${l.item_name}`}
                          value={l.batch_id ?? ''}
                          onChange={(e) => {
                            const batch = l.batches?.find((b) => b.id === Number(e.target.value)) ?? null;
                            changeLines(lines.map((x) => (x.key === l.key ? withBatch(x, batch) : x)));
                          }}
                        >
                          <option value="">No batch</option>
                          {l.batches.map((b) => (
                            <option key={b.id} value={b.id}>
                              {batchOptionText(b)}
                            </option>
                          ))}
                        </select>
                      ) : (
                        l.batch_no || '-'
                      )}
                    </td>
                    <td>{expiryText(l.expiry_date)}</td>
                    <td className="num">{l.mrp.toFixed(2)}</td>
                    <td className="num">{l.sale_rate.toFixed(2)}</td>
                    <td className={code.muted ? 'muted' : undefined}>{code.text}</td>
                    {purchase ? (
                      <td className="num">
                        {l.received ?? ''}
                        {l.conversion_factor > 1 ? ` ×${l.conversion_factor}` : ''}
                      </td>
                    ) : null}
                    <td>
                      <input
                        className="input labels-qty"
                        inputMode="numeric"
                        aria-label={`Labels of ${l.item_name}`}
                        value={String(l.qty)}
                        onChange={(e) => changeLines(lines.map((x) => (x.key === l.key ? { ...x, qty: clampLabelQty(e.target.value) } : x)))}
                      />
                    </td>
                    <td>
                      <button type="button" className="btn btn-ghost" title="Remove" onClick={() => changeLines(lines.filter((x) => x.key !== l.key))}>
                        ×
                      </button>
                    </td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </div>
      <div className="labels-footer">
        <span>{footerText(total, template, skip)}</span>
        <button type="button" className="btn" disabled={!idle} onClick={() => void runPreview()}>Preview</button>
        <button type="button" className="btn" disabled={!idle} onClick={() => void file('pdf')}>PDF</button>
        <button type="button" className="btn" disabled={!idle || sheet} title={sheet ? 'Needs a roll template' : 'Zebra ZPL file'} onClick={() => void file('zpl')}>ZPL</button>
        <button type="button" className="btn" disabled={!idle || sheet} title={sheet ? 'Needs a roll template' : 'TSC / Xprinter TSPL file'} onClick={() => void file('tspl')}>TSPL</button>
        {desktop && template && !sheet ? (
          <button
            type="button"
            className="btn"
            disabled={!idle}
            title={`Send ${template.config.language.toUpperCase()} raw to ${rawPrinter(template, settings) || 'the default printer'}`}
            onClick={() => void file('thermal')}
          >
            Thermal printer
          </button>
        ) : null}
        <button type="button" className="btn btn-primary" disabled={!idle} onClick={() => void print()}>
          {busy === 'print' ? 'Preparing…' : 'Print'}
        </button>
      </div>
      {preview ? (
        <section className="card labels-preview">
          <h3>
            Preview - {preview.template.name} · {preview.total} label(s)
            {pages > 3 ? (preview.template.config.media === 'sheet' ? ' (first 3 sheets)' : ' (first 3 rows)') : ''}
          </h3>
          <LabelSheet labels={preview.labels} config={preview.template.config} skip={preview.skip} maxPages={3} outline />
        </section>
      ) : null}
    </div>
  );
}
