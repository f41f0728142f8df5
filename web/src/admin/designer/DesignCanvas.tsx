// The designer's canvas: the page at its size in mm times the zoom, drawn by the template
// renderer, with an outline per element above it to press, drag and resize.
import { useRef, type Dispatch, type PointerEvent } from 'react';
import { cls } from '../../kit';
import { TemplatePage, type TemplateContext } from '../../print';
import { MM_TO_PX, type DesignAction, type DesignState } from './design-rules';

interface CanvasProps {
  state: DesignState;
  dispatch: Dispatch<DesignAction>;
  zoom: number;
  ctx: TemplateContext;
  showBackground: boolean;
  canEdit: boolean;
}

export function DesignCanvas({ state, dispatch, zoom, ctx, showBackground, canEdit }: CanvasProps) {
  const { design, selected } = state;
  const origin = useRef<{ x: number; y: number; pointer: number } | null>(null);
  const W = Number(design.page_width_mm) || 50;
  const H = Number(design.page_height_mm) || 25;
  const offsetX = Number(design.options?.offset_x) || 0;
  const offsetY = Number(design.options?.offset_y) || 0;
  const perMm = zoom * MM_TO_PX;

  const press = (event: PointerEvent<HTMLElement>, id: string, mode: 'move' | 'resize') => {
    if (event.button !== 0) return;
    event.stopPropagation();
    // Keys go to the canvas now, not to the input typed in last.
    event.currentTarget.closest<HTMLElement>('.designer-backdrop')?.focus({ preventScroll: true });
    if (!canEdit) {
      dispatch({ type: 'select', id });
      return;
    }
    event.preventDefault();
    origin.current = { x: event.clientX, y: event.clientY, pointer: event.pointerId };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dispatch({ type: 'dragStart', id, mode });
  };
  const move = (event: PointerEvent<HTMLElement>) => {
    const from = origin.current;
    if (!from || from.pointer !== event.pointerId) return;
    dispatch({ type: 'dragMove', dx: (event.clientX - from.x) / perMm, dy: (event.clientY - from.y) / perMm });
  };
  const release = (event: PointerEvent<HTMLElement>) => {
    if (!origin.current || origin.current.pointer !== event.pointerId) return;
    origin.current = null;
    dispatch({ type: 'dragEnd' });
  };

  return (
    <div
      className="designer-backdrop"
      tabIndex={-1}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.focus({ preventScroll: true });
        dispatch({ type: 'select', id: null });
      }}
    >
      <div className="designer-page" style={{ width: `${W * perMm}px`, height: `${H * perMm}px` }} data-zoom={zoom}>
        <div className="designer-scaled" style={{ transform: `scale(${zoom})`, width: `${W}mm`, height: `${H}mm` }}>
          <TemplatePage template={design} ctx={ctx} showBackground={showBackground} />
          <div className="designer-overlay" style={{ transform: `translate(${offsetX}mm, ${offsetY}mm)` }}>
            {design.elements.map((el) => {
              const isSelected = el.id === selected;
              return (
                <div
                  key={el.id}
                  className={cls('designer-el', isSelected && 'is-selected', !canEdit && 'is-locked')}
                  data-id={el.id}
                  data-type={el.type}
                  style={{
                    left: `${Number(el.x) || 0}mm`,
                    top: `${Number(el.y) || 0}mm`,
                    width: `${Number(el.w) || 0}mm`,
                    height: `${Math.max(el.type === 'line' ? 1 : 0, Number(el.h) || 0)}mm`,
                    outlineWidth: `${(isSelected ? 1.5 : 1) / zoom}px`,
                  }}
                  onPointerDown={(event) => press(event, el.id, 'move')}
                  onPointerMove={move}
                  onPointerUp={release}
                  onPointerCancel={release}
                >
                  {isSelected && canEdit ? (
                    <span
                      className="designer-handle"
                      aria-label="Resize"
                      style={{ width: `${8 / zoom}px`, height: `${8 / zoom}px`, right: `${-4 / zoom}px`, bottom: `${-4 / zoom}px` }}
                      onPointerDown={(event) => press(event, el.id, 'resize')}
                      onPointerMove={move}
                      onPointerUp={release}
                      onPointerCancel={release}
                    />
                  ) : null}
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}
