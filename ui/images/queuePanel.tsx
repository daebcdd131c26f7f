// The inspiration queue's side panel: thumbnails of queued pictures, a click
// places one on the board; "Add" queues picture files.
import { useEffect, useRef, type ChangeEvent } from 'react';
import { SvgIcon } from '../board/icons';
import { prepareImage } from './prepareImage';
import { QUEUE_THUMBNAILS, addQueueImageUrl } from './queue';
import { useQueueStore } from './queueStore';
import { updateQueue } from './queueStorage';

export const QUEUE_ADDED = 'Added images to queue';
export const QUEUE_NOT_SAVED = 'Could not save images to queue';

export interface QueuePanelProps {
  isOpen: boolean;
  isLight: boolean;
  onClose: () => void;
  onAddImageToBoard: (url: string) => void;
  showToast: (text: string) => void;
}

/** Prepares the files and queues them in order (the last one ends up first); answers whether the queue was written. */
export async function queueImageFiles(files: File[]): Promise<boolean> {
  const prepared = await Promise.all(files.map((file) => prepareImage(file)));
  const { written } = await updateQueue((queue) => {
    let images = queue.images;
    for (const url of prepared) {
      if (!url) continue;
      const result = addQueueImageUrl(images, url);
      if (result.ok) images = result.images;
    }
    return { images: images === queue.images ? undefined : images, answer: undefined };
  });
  return written;
}

export function QueuePanel({ isOpen, isLight, onClose, onAddImageToBoard, showToast }: QueuePanelProps) {
  const images = useQueueStore((s) => s.images);
  const isLoading = useQueueStore((s) => s.isLoading);
  const load = useQueueStore((s) => s.load);
  const fileRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (isOpen) void load();
  }, [isOpen, load]);

  if (!isOpen) return null;

  const onFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const files = Array.from(input.files ?? []);
    input.value = '';
    if (files.length === 0) return;
    const written = await queueImageFiles(files);
    await load();
    showToast(written ? QUEUE_ADDED : QUEUE_NOT_SAVED);
  };

  const frame = isLight ? 'bg-white/95 border-black/10 text-[#18181b]' : 'bg-[#121218]/95 border-white/10 text-[#e4e4e7]';
  const divider = isLight ? 'border-black/10' : 'border-white/10';
  return (
    <aside
      aria-label="Queue panel"
      className={`fixed left-4 top-[68px] z-[900] flex max-h-[calc(100vh-160px)] w-[260px] flex-col rounded-2xl border p-3 shadow-2xl backdrop-blur-xl sm:max-h-[420px] ${frame}`}
    >
      <div className={`mb-2 flex items-center justify-between border-b pb-2 ${divider}`}>
        <span className="text-xs font-bold uppercase tracking-widest text-[#b289ef]">Queue</span>
        <div className="flex items-center gap-2">
          <button
            type="button"
            title="Add image file to queue"
            className="flex items-center gap-1 rounded-lg bg-[#b289ef]/15 px-2 py-1 text-[11px] font-semibold text-[#b289ef] hover:bg-[#b289ef]/25"
            onClick={() => fileRef.current?.click()}
          >
            <SvgIcon name="plus" size={12} />
            Add
          </button>
          <button
            type="button"
            aria-label="Close queue"
            className="flex h-6 w-6 items-center justify-center rounded-full opacity-60 hover:opacity-100"
            onClick={onClose}
          >
            <SvgIcon name="close" size={14} />
          </button>
        </div>
      </div>
      <input ref={fileRef} type="file" accept="image/*" multiple hidden data-testid="queue-file-input" onChange={onFiles} />
      <div className="grid grid-cols-2 gap-2 overflow-y-auto">
        {isLoading
          ? [0, 1, 2, 3].map((i) => <div key={i} className="h-16 animate-pulse rounded-xl bg-current/10" />)
          : images.slice(0, QUEUE_THUMBNAILS).map((url, i) => (
              <button
                key={`${i}:${url.length}:${url.slice(-32)}`}
                type="button"
                title="Click to add to board"
                className={`overflow-hidden rounded-xl border hover:border-[#b289ef] ${divider}`}
                onClick={() => onAddImageToBoard(url)}
              >
                <img src={url} alt="" loading="lazy" className="block h-16 w-full object-cover" />
              </button>
            ))}
      </div>
      {!isLoading && images.length === 0 && (
        <div className="py-4 text-center text-[11px] opacity-60">
          Queue is empty.
          <br />
          Paste images or drag files into canvas!
        </div>
      )}
    </aside>
  );
}
