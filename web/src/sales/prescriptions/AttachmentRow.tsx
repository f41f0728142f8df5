// One scanned file of a prescription: Preview (images), Open in a window, Download.
import { FileText } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorMessage, fetchBlob } from '../../core/http';
import { Spinner, saveBlob, useToast } from '../../kit';
import { sizeText, type PrescriptionAttachment } from '../prescription/prescription';
import { OPEN_URL_MS, canPreview, previewType, viewType } from './register-rules';

const LOAD_FAILED = 'Could not load the file';

interface Loaded {
  blob: Blob;
  name: string;
}

export function AttachmentRow({ file }: { file: PrescriptionAttachment }) {
  const toast = useToast();
  const [loading, setLoading] = useState(false);
  const [preview, setPreview] = useState<string | null>(null);
  const previewRef = useRef<string | null>(null);

  // The preview's address lives while it is shown: replaced or closed, it is released.
  const showPreview = (url: string | null) => {
    if (previewRef.current) URL.revokeObjectURL(previewRef.current);
    previewRef.current = url;
    setPreview(url);
  };
  useEffect(() => () => {
    if (previewRef.current) URL.revokeObjectURL(previewRef.current);
  }, []);

  const load = async (): Promise<Loaded | null> => {
    setLoading(true);
    try {
      const answer = await fetchBlob(`/attachments/${file.id}/download`);
      return { blob: answer.blob, name: answer.filename || file.original_name };
    } catch (error) {
      toast.error(errorMessage(error, LOAD_FAILED));
      return null;
    } finally {
      setLoading(false);
    }
  };

  const download = async () => {
    const loaded = await load();
    if (loaded) saveBlob(loaded.blob, loaded.name);
  };

  const open = async () => {
    // The window opens before the file loads, or the browser would block it; it gets no
    // handle back to this page.
    const win = window.open('', '_blank');
    if (win) win.opener = null;
    const loaded = await load();
    if (!loaded) {
      win?.close();
      return;
    }
    const type = viewType(loaded.blob.type, file.mime);
    if (!type || !win) {
      win?.close();
      saveBlob(loaded.blob, loaded.name);
      return;
    }
    const url = URL.createObjectURL(new Blob([loaded.blob], { type }));
    win.location.href = url;
    setTimeout(() => URL.revokeObjectURL(url), OPEN_URL_MS);
  };

  const showImage = async () => {
    const loaded = await load();
    if (!loaded) return;
    const type = previewType(loaded.blob.type, file.mime);
    if (!type) {
      saveBlob(loaded.blob, loaded.name);
      return;
    }
    showPreview(URL.createObjectURL(new Blob([loaded.blob], { type })));
  };

  return (
    <li className="rxr-file">
      <div className="rxr-file-row">
        <FileText size={16} aria-hidden />
        <span className="rxr-file-name">{file.original_name}</span>
        <small className="muted">{sizeText(Number(file.size) || 0)}</small>
        {loading ? <Spinner /> : null}
        <span className="rxr-file-actions">
          {canPreview(file.mime) && !preview ? (
            <button type="button" className="btn btn-sm" disabled={loading} onClick={() => void showImage()}>
              Preview
            </button>
          ) : null}
          <button type="button" className="btn btn-sm" disabled={loading} onClick={() => void open()}>
            Open
          </button>
          <button type="button" className="btn btn-sm" disabled={loading} onClick={() => void download()}>
            Download
          </button>
        </span>
      </div>
      {preview ? <img className="rxr-preview" src={preview} alt={file.original_name} /> : null}
    </li>
  );
}
