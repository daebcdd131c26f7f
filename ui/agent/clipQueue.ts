// The inspiration queue as the clip receiver writes to it: through the
// queue's one serialised writer, so a clip and the panel's picker never
// overwrite each other's additions, and with the queue's own refusals.
import { addQueueImageUrl, addQueueText } from '../images/queue';
import { updateQueue } from '../images/queueStorage';
import { useQueueStore } from '../images/queueStore';

export type QueueClip = { kind: 'image'; src: string } | { kind: 'text'; text: string; pageUrl: string };

/** Adds the clip to the inspiration queue; answers whether the queue took it and kept it. */
export async function addClipToQueue(clip: QueueClip): Promise<boolean> {
  const { written, answer } = await updateQueue((queue) => {
    if (clip.kind === 'image') {
      const result = addQueueImageUrl(queue.images, clip.src);
      return result.ok ? { images: result.images, answer: true } : { answer: false };
    }
    const result = addQueueText(queue.texts, clip.text, clip.pageUrl);
    return result.ok ? { texts: result.texts, answer: true } : { answer: false };
  });
  if (answer) void useQueueStore.getState().load();
  return answer && written;
}
