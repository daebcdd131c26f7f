// QueueStore: the page's view of the stored inspiration queue, refreshed by `load`.
import { create } from 'zustand';
import { QUEUE_IMAGES_SHOWN, type QueueText } from './queue';
import { getQueue } from './queueStorage';

export interface QueueStore {
  images: string[];
  texts: QueueText[];
  isLoading: boolean;
  load: () => Promise<void>;
}

export const useQueueStore = create<QueueStore>((set) => ({
  images: [],
  texts: [],
  isLoading: false,
  load: async () => {
    set({ isLoading: true });
    try {
      const queue = await getQueue();
      set({ images: queue.images.slice(0, QUEUE_IMAGES_SHOWN), texts: queue.texts, isLoading: false });
    } catch {
      set({ isLoading: false });
    }
  },
}));
