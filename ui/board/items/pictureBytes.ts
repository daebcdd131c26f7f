// The bytes of a base64 data URL, shared by the page and its workers.

/** The bytes of a base64 data URL as a Blob; null for any other address. */
export function dataUrlBlob(src: string): Blob | null {
  const head = /^data:([^;,]*)((?:;[^;,]*)*);base64,/i.exec(src.slice(0, 256));
  if (!head) return null;
  const body = src.slice(head[0].length);
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  let bytes: Uint8Array;
  if (typeof fromBase64 === 'function') {
    bytes = fromBase64(body);
  } else {
    const binary = atob(body);
    bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  }
  return new Blob([bytes as BlobPart], { type: head[1] || 'application/octet-stream' });
}
