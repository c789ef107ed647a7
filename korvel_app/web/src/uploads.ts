// Files picked, dropped or pasted in the window go to the client core piece by piece: the core
// checks the limits first (and shows the dialog that refuses them), then keeps its own copy. The
// page keeps only a preview of each image, by the attachment id the core gives it.
import { signal } from '@preact/signals';
import { act, actionError } from './client';

// The bytes of one action, before Base64: small enough to keep each message to the core modest.
export const PIECE_BYTES = 512 * 1024;

// Attachment id to a local preview address of the file.
export const previews = signal<ReadonlyMap<number, string>>(new Map());

function toBase64(bytes: Uint8Array): string {
  let text = '';
  // In slices: String.fromCharCode takes a bounded number of arguments.
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
}

async function bytesOf(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return new Uint8Array(await file.arrayBuffer());
  // Older engines read through a FileReader.
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

// Sends the file's bytes to its copy in the core, piece by piece.
async function copyIn(file: File, copyId: number): Promise<void> {
  for (let at = 0; at < file.size; at += PIECE_BYTES) {
    const piece = await bytesOf(file.slice(at, at + PIECE_BYTES));
    const taken = await act<{ ok: boolean }>('composer.fileChunk', { copyId, data: toBase64(piece) });
    if (!taken.ok) throw new Error(`${file.name} could not be copied`);
  }
}

function previewable(file: File): boolean {
  return /^(image\/(png|jpeg|gif|webp|avif)|video\/|audio\/)/.test(file.type);
}

// Hands the files to the composer of the channel, or, for an instant upload (a drop with Shift),
// sends them at once as a message of their own. Resolves once every accepted file is there.
export async function handOverFiles(channelId: string, files: File[], source: 'picker' | 'drop' | 'instant'): Promise<void> {
  if (files.length === 0) return;
  const begun = await act<{ ok: boolean; copies?: number[] }>('composer.beginFiles', {
    channelId,
    source,
    files: files.map((file) => ({ name: file.name || 'file', type: file.type, size: file.size })),
  });
  if (!begun.ok || !begun.copies) return;
  const copies = begun.copies;
  if (source === 'instant') {
    try {
      await Promise.all(files.map((file, index) => copyIn(file, copies[index])));
      await act('upload.sendInstant', { channelId, copyIds: copies });
    } catch (error) {
      await Promise.all(copies.map((copyId) => act('composer.cancelFile', { copyId }).catch(() => undefined)));
      actionError.value = error instanceof Error ? error.message : String(error);
    }
    return;
  }
  await Promise.all(files.map(async (file, index) => {
    const copyId = copies[index];
    try {
      await copyIn(file, copyId);
      const finished = await act<{ ok: boolean; attachmentId?: number }>('composer.finishFile', { copyId });
      if (!finished.ok || finished.attachmentId === undefined) throw new Error(`${file.name} could not be copied`);
      if (previewable(file) && typeof URL.createObjectURL === 'function') {
        const next = new Map(previews.value);
        next.set(finished.attachmentId, URL.createObjectURL(file));
        previews.value = next;
      }
    } catch (error) {
      await act('composer.cancelFile', { copyId }).catch(() => undefined);
      actionError.value = error instanceof Error ? error.message : String(error);
    }
  }));
}

// Lets go of the previews of attachments no longer shown.
export function releasePreviews(shown: ReadonlySet<number>): void {
  let changed = false;
  const next = new Map(previews.value);
  for (const [id, url] of previews.value) {
    if (shown.has(id)) continue;
    next.delete(id);
    if (typeof URL.revokeObjectURL === 'function') URL.revokeObjectURL(url);
    changed = true;
  }
  if (changed) previews.value = next;
}

// The files of a paste or a drop.
export function filesOf(transfer: DataTransfer | null): File[] {
  if (!transfer) return [];
  return Array.from(transfer.files ?? []);
}
