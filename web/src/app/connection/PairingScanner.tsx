import { useEffect, useRef, useState } from 'react';
import { Modal } from '../../kit';

export const CANNOT_SCAN_TEXT =
  'This device cannot scan here - paste the pairing text shown under the QR code instead.';
export const CAMERA_REFUSED_TEXT = 'Camera permission was refused - paste the pairing text instead.';

interface DetectedCode {
  rawValue: string;
}
interface QrDetector {
  detect(source: HTMLVideoElement): Promise<DetectedCode[]>;
}
type QrDetectorClass = new (options: { formats: string[] }) => QrDetector;

function detectorClass(): QrDetectorClass | null {
  const candidate = (globalThis as { BarcodeDetector?: QrDetectorClass }).BarcodeDetector;
  return typeof candidate === 'function' ? candidate : null;
}

function canUseCamera(): boolean {
  return typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getUserMedia === 'function';
}

/** Reads the shop's pairing QR code with the rear camera; the first code found is handed on. */
export function PairingScanner({ onText, onClose }: { onText: (text: string) => void; onClose: () => void }) {
  const supported = !!detectorClass() && canUseCamera();
  const [refused, setRefused] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const handOn = useRef(onText);
  handOn.current = onText;

  useEffect(() => {
    const Detector = detectorClass();
    if (!Detector || !canUseCamera()) return;
    let stopped = false;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const detector = new Detector({ formats: ['qr_code'] });

    const look = async () => {
      if (stopped) return;
      const element = video.current;
      if (element) {
        try {
          const codes = await detector.detect(element);
          if (!stopped && codes.length > 0) {
            stopped = true;
            handOn.current(codes[0].rawValue);
            return;
          }
        } catch {
          /* a failed attempt is ignored; the next picture is tried */
        }
      }
      if (!stopped) timer = setTimeout(() => void look(), 300);
    };

    navigator.mediaDevices
      .getUserMedia({ video: { facingMode: 'environment' }, audio: false })
      .then((media) => {
        if (stopped) {
          media.getTracks().forEach((track) => track.stop());
          return;
        }
        stream = media;
        const element = video.current;
        if (element) {
          element.srcObject = media;
          try {
            void element.play()?.catch(() => {});
          } catch {
            /* autoplay refused: the muted inline picture still shows on most devices */
          }
        }
        void look();
      })
      .catch(() => {
        if (!stopped) setRefused(true);
      });

    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      stream?.getTracks().forEach((track) => track.stop());
    };
  }, []);

  return (
    <Modal open onClose={onClose} title="Scan pairing QR" size="sm">
      {!supported ? (
        <p className="muted">{CANNOT_SCAN_TEXT}</p>
      ) : refused ? (
        <p className="muted">{CAMERA_REFUSED_TEXT}</p>
      ) : (
        <video ref={video} className="pair-video" playsInline muted autoPlay />
      )}
    </Modal>
  );
}
